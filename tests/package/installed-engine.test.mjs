// The installed program decodes HEIC with its own media engine: the tree
// `cmake --install` makes and the unpacked package each start under Xvfb with
// a HEIC on the command line (as "Abrir con" starts it, no test options). Its
// web process must have mapped librtv-media.so from that tree, and the window
// must show the photo's colours as only the engine gives them: the file
// describes BT.2020 primaries by nclx alone, which the engine converts to sRGB
// and the page's fallback decoder leaves as they are.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { startSessionBus, startXvfb, stopSessionBus } from '../e2e/lib/program.mjs';
import { childProcesses } from '../e2e/lib/processes.mjs';
import { FULL_RANGE_SRGB, codeTile, flatTile, writeHeif } from '../fixtures/heif-writer.mjs';
import { PACKAGE, deb, unpack } from './lib.mjs';

const buildDir = process.env.RTV_BUILD_DIR ?? dirname(deb);
const ENGINE = 'librtv-media.so';
const SOURCE_RGB = [180, 120, 90];
const BT2020 = { ...FULL_RANGE_SRGB, primaries: 9 };

const cleanup = [];
let work;
let heic;
let raw;
let native;
before(() => {
  work = mkdtempSync(join(tmpdir(), 'rtv-installed-'));
  heic = join(work, 'amplia.heic');
  writeFileSync(heic, writeHeif({ tiles: [codeTile(flatTile(work, 512, 512, SOURCE_RGB), { quality: 95 })], nclx: BT2020 }));
  raw = libheifPixel(heic);
  native = bt2020ToSrgb(raw);
});
after(async () => {
  // Every step runs even when one fails, or a display or bus left running keeps the test alive.
  const failures = [];
  for (const stop of cleanup.reverse()) await Promise.resolve().then(stop).catch((e) => failures.push(e));
  if (work) rmSync(work, { recursive: true, force: true });
  if (failures.length) throw failures[0];
});

/** libheif's own decoding of the middle pixel (no primaries applied): what the fallback decoder shows. */
function libheifPixel(path) {
  const png = `${path}.png`;
  execFileSync('heif-convert', [path, png], { stdio: 'ignore' });
  const fx = ['r', 'g', 'b'].map((c) => `%[fx:int(255*p{256,256}.${c}+0.5)]`).join(',');
  return execFileSync('convert', [png, '-format', fx, 'info:'], { encoding: 'utf8' }).split(',').map(Number);
}

/** sRGB-coded BT.2020 to sRGB: linear light through the primaries' matrix (same D65 white). */
function bt2020ToSrgb(rgb) {
  const toLinear = (v) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const fromLinear = (v) => {
    v = Math.min(1, Math.max(0, v));
    return Math.round(255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055));
  };
  const m = [
    [1.6605, -0.5876, -0.0728],
    [-0.1246, 1.1329, -0.0083],
    [-0.0182, -0.1006, 1.1187],
  ];
  const lin = rgb.map(toLinear);
  return m.map((row) => fromLinear(row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2]));
}

/** Pixels of the window within `tolerance` of each colour in `colours`. */
function countNear(display, window, colours, tolerance = 4) {
  const shot = spawnSync('import', ['-window', window, '-depth', '8', 'rgb:-'], {
    env: { ...process.env, DISPLAY: display },
    maxBuffer: 64 * 1024 * 1024,
  });
  const px = shot.stdout ?? Buffer.alloc(0);
  const counts = colours.map(() => 0);
  for (let i = 0; i + 2 < px.length; i += 3) {
    colours.forEach((c, k) => {
      if (Math.abs(px[i] - c[0]) <= tolerance && Math.abs(px[i + 1] - c[1]) <= tolerance && Math.abs(px[i + 2] - c[2]) <= tolerance) counts[k]++;
    });
  }
  return counts;
}

/** The shared objects a process has mapped (paths only). */
const mappedFiles = (pid) =>
  new Set(
    readFileSync(`/proc/${pid}/maps`, 'utf8')
      .split('\n')
      .map((l) => l.split(/\s+/).slice(5).join(' '))
      .filter((p) => p.startsWith('/')),
  );

async function stopProcess(p) {
  if (p.exitCode !== null || p.signalCode !== null) return;
  const exited = new Promise((r) => p.once('exit', r));
  p.kill('SIGTERM');
  await exited;
}

/** Ends the program, then waits for its web and network processes, which write into its data folder until they go. */
async function stopProgram(p) {
  const helpers = childProcesses(p.pid).map((c) => c.pid);
  await stopProcess(p);
  for (const end = Date.now() + 30000; helpers.some((pid) => existsSync(`/proc/${pid}`)) && Date.now() < end; ) {
    await new Promise((r) => setTimeout(r, 50));
  }
}

function installTree() {
  const prefix = mkdtempSync(join(tmpdir(), 'rtv-prefix-'));
  cleanup.push(() => rmSync(prefix, { recursive: true, force: true }));
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'ignore' });
  return prefix;
}

function packageTree() {
  const tree = unpack();
  cleanup.push(() => tree.remove());
  return tree.at('usr');
}

const trees = [
  { name: 'cmake --install', prefix: installTree },
  { name: 'the unpacked package', prefix: packageTree },
];

for (const tree of trees) {
  test(`${tree.name}: the web process maps the installed engine and the photo shows its converted colours`, async () => {
    const prefix = realpathSync(tree.prefix());
    const engine = join(prefix, 'lib', PACKAGE, ENGINE);
    // The check can only tell the two decoders apart when their colours differ clearly.
    assert.ok(Math.max(...raw.map((v, i) => Math.abs(v - native[i]))) >= 15, `raw ${raw} against converted ${native}`);

    const xvfb = await startXvfb();
    cleanup.push(() => stopProcess(xvfb.process));
    const bus = await startSessionBus();
    cleanup.push(() => stopSessionBus(bus));
    const dataHome = mkdtempSync(join(tmpdir(), 'rtv-installed-data-'));
    cleanup.push(() => rmSync(dataHome, { recursive: true, force: true }));
    const env = { ...process.env, DISPLAY: xvfb.display, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address };
    const app = spawn(join(prefix, 'bin', PACKAGE), [heic], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    app.stderr.on('data', (d) => (stderr += d));
    cleanup.push(() => stopProgram(app));

    const found = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Rerar TALVEA Vovi$'], {
      env,
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(found.status, 0, `no window; the program said: ${stderr}`);
    const window = found.stdout.trim().split('\n')[0];

    // The page opens the file by itself; wait until the preview shows it.
    let counts = [0, 0];
    for (const end = Date.now() + 60000; Date.now() < end; ) {
      counts = countNear(xvfb.display, window, [native, raw]);
      if (counts[0] > 20000 || counts[1] > 20000) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    console.log(`${tree.name}: converted ${native}: ${counts[0]} px, unconverted ${raw}: ${counts[1]} px`);
    assert.ok(counts[0] > 20000, `the photo never showed in its converted colours; the program said: ${stderr}`);
    assert.ok(counts[1] < counts[0] / 100, `the unconverted colours show too: ${counts}`);

    const web = childProcesses(app.pid).filter((c) => c.name.startsWith('WebKitWebProces'));
    assert.equal(web.length, 1, `one web process: ${JSON.stringify(childProcesses(app.pid))}`);
    const mapped = [...mappedFiles(web[0].pid)];
    assert.ok(mapped.includes(engine), `${engine} mapped; engines mapped: ${mapped.filter((p) => p.endsWith(ENGINE))}`);
    assert.deepEqual(
      mapped.filter((p) => p.endsWith(`/${ENGINE}`) && p !== engine),
      [],
      'no other copy of the engine',
    );
    assert.equal(app.exitCode, null, 'still running');
  });
}
