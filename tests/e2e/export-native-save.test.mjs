// Saving through the media engine in the desktop program: the engine encodes
// and writes, the page never holds the result, and nothing is lost: a failed
// batch, a failure over an existing file and a web process killed mid-save all
// leave the chosen folder as it was and no staged file in the program's folder.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeHeic, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch } from './input-helpers.mjs';
import { MARCH_5_2024, ensureDir, extractZip, imageInfo, pixelRgb, pressDownload, testZip, zipEntries } from './lib/export-fixtures.mjs';

let dir;
const apps = [];

before(() => {
  dir = makeFixtureDir('rtv-native-save-');
});

after(async () => {
  for (const app of apps) await app.close().catch(() => undefined);
  if (dir) removeFixtureDir(dir);
});

/** Files the engine staged in the program's folder (removed on commit or abandon). */
const staged = (app) => readdirSync(app.localData).filter((n) => n.startsWith('.output.'));

async function until(what, condition, timeout = 30000) {
  for (const end = Date.now() + timeout; !condition(); ) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function photos(prefix, count, options = {}) {
  return Array.from({ length: count }, (_, i) =>
    makeJpeg(join(dir, `${prefix}-${i + 1}.jpg`), { width: 64, height: 48, dateTimeOriginal: MARCH_5_2024, ...options }),
  );
}

describe('with the engine', () => {
  let app;
  let out;
  let target;

  before(async () => {
    out = ensureDir(join(dir, 'chosen'));
    target = join(out, 'lote.zip');
    app = await launch({ saveAnswer: target });
    apps.push(app);
  });

  it('a batch goes through the engine: PNG entries in order, nothing staged afterwards', async () => {
    await chooseBatch(app, photos('ok', 3));
    await app.click('#out-png');
    const before = await app.exec(() => ({ ...(window.__rtvNativeEncodes ?? { png: 0, jpg: 0, pdf: 0 }) }));
    const run = await pressDownload(app);
    assert.equal(run.status, 'Archivo guardado: lote.zip');
    const after = await app.exec(() => window.__rtvNativeEncodes);
    assert.equal(after.png - before.png, 3, 'every item was encoded by the engine');
    testZip(target);
    assert.deepEqual(
      zipEntries(target).map((e) => e.name),
      ['05-03-24(1).png', '05-03-24(2).png', '05-03-24(3).png'],
    );
    assert.deepEqual(readdirSync(out), ['lote.zip']);
    assert.deepEqual(staged(app), []);
  });

  // The engine decodes HEIC on its own threads: with two cores the next item decodes beside this one.
  const heicRows = [
    { name: "the engine's limit", cap: undefined, ahead: (cores) => (cores >= 2 ? [1, 2, 3] : []) },
    { name: 'one decode at a time', cap: 1, ahead: () => [] },
  ];
  for (const row of heicRows) {
    it(`a HEIC batch, ${row.name}: decoded ahead as the cores allow, entries in order with their own photos`, async () => {
      const colours = [[200, 30, 30], [30, 160, 40], [40, 60, 190], [220, 200, 40]];
      const files = colours.map((rgb, i) => makeHeic(join(dir, `heic-${i + 1}.heic`), { width: 320, height: 240, rgbs: [rgb], quality: 95 }));
      await app.exec((cap) => {
        if (cap == null) delete window.__rtvHeicWorkerLimit;
        else window.__rtvHeicWorkerLimit = cap;
      }, row.cap);
      await chooseBatch(app, files);
      await app.click('#out-png');
      const run = await pressDownload(app);
      assert.equal(run.status, 'Archivo guardado: lote.zip');
      const cores = await app.exec(() => window.__rtvMedia.cores);
      assert.ok(Number.isInteger(cores) && cores >= 1, `engine cores ${cores}`);
      assert.deepEqual(await app.exec(() => window.__rtvDecodedAhead), row.ahead(cores));
      testZip(target);
      const entries = zipEntries(target);
      assert.equal(entries.length, colours.length);
      const folder = extractZip(target, join(dir, `heic-${row.cap ?? 'engine'}`));
      entries.forEach((e, i) => {
        assert.match(e.name, new RegExp(`\\(${i + 1}\\)\\.png$`));
        const info = imageInfo(join(folder, e.name));
        const rgb = pixelRgb(join(folder, e.name), Math.floor(info.width / 2), Math.floor(info.height / 2));
        assert.ok(rgb.every((v, k) => Math.abs(v - colours[i][k]) <= 12), `${e.name}: ${rgb} is not ${colours[i]}`);
      });
      await app.exec(() => delete window.__rtvHeicWorkerLimit);
    });
  }

  it('a batch whose seventh item fails over an existing file keeps its old bytes and leaves no temporary file', async () => {
    writeFileSync(target, 'OLD BYTES');
    const files = photos('bad', 20);
    writeFileSync(files[6], 'esto no es una foto\n');
    await chooseBatch(app, files);
    const run = await pressDownload(app);
    assert.equal(run.status, 'No se pudo convertir el archivo en imagen.');
    assert.equal(run.statusClass, 'app-error');
    assert.equal(run.texts.filter((t) => t.startsWith('Procesando ')).at(-1), 'Procesando 6/20...');
    assert.equal(readFileSync(target, 'utf8'), 'OLD BYTES');
    assert.deepEqual(readdirSync(out), ['lote.zip'], 'no temporary file beside the target');
    await until('the staged file to go', () => staged(app).length === 0);
  });

  it('a failing commit (the chosen folder is gone) shows the fallback message and leaves nothing', async () => {
    const gone = join(dir, 'gone');
    const other = await launch({ saveAnswer: join(gone, 'x.png') });
    apps.push(other);
    await chooseBackground(other, photos('single', 1)[0]);
    const run = await pressDownload(other);
    assert.equal(run.status, 'No se pudo guardar el resultado.');
    assert.equal(run.statusClass, 'app-error');
    assert.ok((await other.exec(() => window.__rtvNativeEncodes.png)) >= 1, 'the engine made the file');
    await until('the staged file to go', () => staged(other).length === 0);
  });

  it('a web process killed mid-save leaves no staged file', async () => {
    const big = Array.from({ length: 6 }, (_, i) =>
      makeJpeg(join(dir, `big-${i}.jpg`), { width: 3000, height: 2250, photo: true, dateTimeOriginal: MARCH_5_2024 }),
    );
    await chooseBatch(app, big);
    await app.click('#out-pdf');
    await app.exec(() => {
      document.getElementById('download-btn').click();
      return true;
    });
    await app.waitFor(() => /^Procesando [1-5]\//.test(document.getElementById('download-btn').textContent), { timeout: 120000 });
    assert.equal(staged(app).length, 1, 'the save is under way');
    const pid = await app.programPid();
    const web = spawnSync('pgrep', ['-P', String(pid), 'WebKitWebProces'], { encoding: 'utf8' }).stdout.trim().split('\n')[0];
    assert.ok(web, 'found the web process');
    process.kill(Number(web), 'SIGKILL');
    await until('the staged file to go', () => staged(app).length === 0);
    assert.equal(readFileSync(target, 'utf8'), 'OLD BYTES');
  });
});

describe('without the engine', () => {
  it('the page-side path saves as before', async () => {
    const target = join(ensureDir(join(dir, 'plain')), 'x.png');
    const app = await launch({ saveAnswer: target, noMediaEngine: true });
    apps.push(app);
    await chooseBackground(app, photos('plain', 1)[0]);
    const run = await pressDownload(app);
    assert.equal(run.status, 'Archivo guardado: x.png');
    assert.equal(imageInfo(target).format, 'PNG');
    assert.equal(await app.exec(() => window.__rtvNativeEncodes ?? null), null);
  });
});
