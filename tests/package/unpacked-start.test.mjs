// The package unpacked anywhere (dpkg -x) runs from there: without a display
// it ends with status 101 and the failure line; under Xvfb it shows the page
// in a window carrying the program's icon.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startXvfb } from '../e2e/lib/program.mjs';
import { PACKAGE, unpack } from './lib.mjs';

let tree;
let dataHome;
const cleanup = [];
before(() => {
  tree = unpack();
  dataHome = mkdtempSync(join(tmpdir(), 'rtv-deb-data-'));
});
after(async () => {
  for (const p of cleanup.reverse()) {
    if (p.exitCode === null && p.signalCode === null) {
      p.kill('SIGTERM');
      await new Promise((r) => p.once('exit', r));
    }
  }
  tree?.remove();
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
});

const program = () => tree.at(`usr/bin/${PACKAGE}`);

test('without a display it ends with status 101 and the failure line', () => {
  const r = spawnSync(program(), [], {
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', XDG_DATA_HOME: dataHome },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.equal(r.status, 101, r.stderr);
  assert.match(r.stderr, /^No se pudo iniciar Rerar TALVEA Vovi: .+/m);
});

/** Counts the window's pixels of each colour in `colours` (exact RGB). */
function countColours(display, window, colours) {
  const shot = spawnSync('import', ['-window', window, '-depth', '8', 'rgb:-'], {
    env: { ...process.env, DISPLAY: display },
    maxBuffer: 64 * 1024 * 1024,
  });
  const counts = colours.map(() => 0);
  const px = shot.stdout ?? Buffer.alloc(0);
  for (let i = 0; i + 2 < px.length; i += 3) {
    colours.forEach(([r, g, b], k) => {
      if (px[i] === r && px[i + 1] === g && px[i + 2] === b) counts[k]++;
    });
  }
  return counts;
}

test('under Xvfb it opens its window and shows the page', async () => {
  const xvfb = await startXvfb();
  cleanup.push(xvfb.process);
  const env = { ...process.env, DISPLAY: xvfb.display, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: '1' };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const app = spawn(program(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  app.stderr.on('data', (d) => (stderr += d));
  cleanup.push(app);

  // xdotool returns as soon as the window is mapped.
  const found = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Rerar TALVEA Vovi$'], {
    env,
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.equal(found.status, 0, `no window; the program said: ${stderr}`);
  const window = found.stdout.trim().split('\n')[0];

  const icon = spawnSync('xprop', ['-id', window, '_NET_WM_ICON'], { env, encoding: 'utf8' }).stdout;
  for (const s of [16, 32, 48]) assert.ok(icon.includes(`Icon (${s} x ${s})`), `window icon ${s} px`);

  // The page's background and its blue (title, buttons) fill much of the window once it is drawn.
  const PAGE = [246, 247, 251];
  const BLUE = [69, 104, 185];
  const deadline = Date.now() + 60000;
  let counts = [0, 0];
  while (Date.now() < deadline) {
    counts = countColours(xvfb.display, window, [PAGE, BLUE]);
    if (counts[0] > 50000 && counts[1] > 10000) break;
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.ok(counts[0] > 50000 && counts[1] > 10000, `page not drawn: ${counts}; the program said: ${stderr}`);
  assert.equal(app.exitCode, null, 'still running');
});
