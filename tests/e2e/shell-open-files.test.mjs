// Files given on the command line (what the desktop's "Abrir con" runs) open
// as if the user had chosen them, and a later start in the same session hands
// its files to the running window.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { APP_ID, launch, sourceDir, testableProgram } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { basePixel, clearMessages, near, settle, snapshot } from './input-helpers.mjs';

let dir;
const at = (name) => join(dir, name);

before(() => {
  dir = fx.makeFixtureDir();
  fx.makeJpeg(at('roja.jpg'), { width: 320, height: 240, rgb: [210, 30, 30] });
  fx.makePng(at('verde.png'), { width: 300, height: 200, rgb: [40, 160, 90] });
  fx.makeJpeg(at('azul.jpg'), { width: 320, height: 240, rgb: [30, 60, 200] });
  fx.makePdf(at('dos.pdf'), { pages: 2 });
});
after(() => {
  if (dir) fx.removeFixtureDir(dir);
});

/** Starts the program with `files` and waits until the page has finished with them. */
async function startWith(files, options = {}) {
  const app = await launch({ ...options, extraArgs: [...(options.extraArgs ?? []), ...files] });
  await settle(app);
  return app;
}

describe('files on the command line', () => {
  it('one photo becomes the background', async () => {
    const app = await startWith([at('roja.jpg')]);
    try {
      const s = await snapshot(app);
      assert.equal(s.status, 'roja.jpg cargado.');
      assert.equal(s.statusClass, 'app-success');
      assert.equal(s.displayName, 'roja.jpg');
      assert.deepEqual(s.image, [320, 240]);
      assert.equal(s.batchCount, 0);
      assert.equal(s.baseThumb?.shown, true);
      assert.ok(near(await basePixel(app, 160, 120), [210, 30, 30, 255], 14));
      assert.equal(s.downloadDisabled, false);
    } finally {
      await app.close();
    }
  });

  it('three files become a batch of three, a PDF counting its pages', async () => {
    const app = await startWith([at('verde.png'), at('dos.pdf'), at('azul.jpg')]);
    try {
      const s = await snapshot(app);
      assert.equal(s.status, '4 elementos preparados.');
      assert.equal(s.countText, 'Se han cargado 4 elementos.');
      assert.deepEqual(s.batchNames, ['verde.png', 'dos.pdf · página 1', 'dos.pdf · página 2', 'azul.jpg']);
      assert.equal(s.displayName, 'verde.png');
      assert.equal(s.downloadText, 'Descargar el lote en formato ZIP');
      assert.equal(s.batchError, '');
    } finally {
      await app.close();
    }
  });

  it('a file that is not there is named; the others still open', async () => {
    const app = await startWith([at('nada.jpg'), at('roja.jpg'), dir]);
    try {
      const s = await snapshot(app);
      assert.equal(s.batchError, 'No se encontró el archivo nada.jpg.');
      assert.deepEqual(s.batchNames, ['roja.jpg']);
      assert.equal(s.status, '1 elemento preparado.');
    } finally {
      await app.close();
    }
  });
});

describe('a second start while the program runs (private session bus)', () => {
  let app;
  before(async () => {
    app = await launch({ sessionBus: true, extraArgs: ['--single-instance'] });
  });
  after(async () => {
    await app?.close();
  });

  /** Runs the program again as the desktop would, from `cwd`; resolves with its exit. */
  function secondStart(args, cwd) {
    return new Promise((res, rej) => {
      const p = spawn(testableProgram, ['--single-instance', ...args], { cwd, env: app.env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      p.stderr.on('data', (d) => (stderr += d));
      const timer = setTimeout(() => {
        p.kill('SIGKILL');
        rej(new Error('the second start did not hand over and end'));
      }, 30000);
      p.on('exit', (code) => {
        clearTimeout(timer);
        res({ code, stderr });
      });
    });
  }

  const windows = () =>
    spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Rerar TALVEA Vovi$'], {
      env: { ...process.env, DISPLAY: app.xvfb.display },
      encoding: 'utf8',
    })
      .stdout.trim()
      .split('\n')
      .filter(Boolean);

  it('hands one file, named relative to its own folder, to the running window and ends', async () => {
    await clearMessages(app);
    const r = await secondStart(['azul.jpg'], dir);
    assert.equal(r.code, 0, r.stderr);
    await settle(app);
    const s = await snapshot(app);
    assert.equal(s.status, 'azul.jpg cargado.');
    assert.ok(near(await basePixel(app, 160, 120), [30, 60, 200, 255], 14));
    assert.equal(windows().length, 1, 'still one window');
  });

  it('several files arrive as a batch in the same window', async () => {
    await clearMessages(app);
    const r = await secondStart([at('roja.jpg'), at('verde.png')], '/');
    assert.equal(r.code, 0, r.stderr);
    await settle(app);
    const s = await snapshot(app);
    assert.equal(s.status, '2 elementos preparados.');
    assert.deepEqual(s.batchNames, ['roja.jpg', 'verde.png']);
    assert.equal(windows().length, 1);
  });

  it("the window's class is the desktop entry's StartupWMClass, so the dock groups it under the icon", () => {
    const entry = readFileSync(join(sourceDir, 'packaging', `${APP_ID}.desktop`), 'utf8');
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)?.[1];
    assert.equal(wmClass, APP_ID);
    const [win] = windows();
    const xprop = spawnSync('xprop', ['-id', win, 'WM_CLASS'], {
      env: { ...process.env, DISPLAY: app.xvfb.display },
      encoding: 'utf8',
    });
    assert.equal(xprop.stdout.trim(), `WM_CLASS(STRING) = "${APP_ID}", "${wmClass}"`);
  });
});
