// "Reducir el tamaño del PDF" in the real program, once with its engine
// writing the PDFs and once without it (the page writes them): the photo goes
// in as a JPEG, the strip and the date stamp stay lossless over it, placed
// exactly as without the option. Read back with poppler-utils and
// ImageMagick against the lossless output of the same item.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeHeic, makeJpeg, makePdf, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch, chooseStrip } from './input-helpers.mjs';
import { MARCH_5_2024, ensureDir, extractZip, pdfImageList as images, pdfInfo, pressDownload, removeIfExists } from './lib/export-fixtures.mjs';
import { assertLightPage } from './lib/light-pdf.mjs';

for (const setup of [
  { name: 'the engine', options: {}, vectorEntries: true },
  { name: "the page's own writer", options: { noMediaEngine: true }, vectorEntries: false },
]) {
  describe(`light PDFs written by ${setup.name}`, () => {
    let app;
    let dir;
    let out;

    before(async () => {
      dir = makeFixtureDir('rtv-light-pdf-');
      out = join(ensureDir(join(dir, 'elegido')), 'salida');
      app = await launch({ saveAnswer: out, ...setup.options });
      // Orange with dark lettering: lossy coding would blur its edges.
      execFileSync('convert', ['-size', '1600x200', 'xc:rgb(250,120,0)', '-fill', 'rgb(20,20,90)', '-pointsize', '120', '-gravity', 'center', '-annotate', '0', 'TALVEA', join(dir, 'strip.png')]);
      await chooseStrip(app, join(dir, 'strip.png'));
      await app.click('#out-pdf');
      await app.click('#ts-yes');
    });

    after(async () => {
      await app?.close();
      if (dir) removeFixtureDir(dir);
    });

    async function setChecked(id, on) {
      if ((await app.exec((i) => document.getElementById(i).checked, id)) !== on) await app.click(`#${id}`);
    }

    async function save(name) {
      const chosen = join(dir, 'elegido');
      for (const file of readdirSync(chosen)) removeIfExists(join(chosen, file));
      const run = await pressDownload(app);
      assert.match(run.status, /^Archivo guardado: /);
      // The dialog completes the typed name with the output's extension: the one file written.
      const written = readdirSync(chosen);
      assert.equal(written.length, 1, `${written}`);
      assert.equal(run.status, `Archivo guardado: ${written[0]}`);
      const path = join(dir, name);
      copyFileSync(join(chosen, written[0]), path);
      return { path, pages: await app.exec(() => window.__rtvSinglePdfPages ?? null) };
    }

    it('a photo alone: a JPEG photo under the lossless strip and stamp, placed as without the option', async () => {
      await chooseBackground(app, makeJpeg(join(dir, 'foto.jpg'), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 }));
      await setChecked('pdf-compact-checkbox', false);
      const lossless = await save('sin-reducir.pdf');
      assert.equal(images(lossless.path).filter((i) => i.enc === 'jpeg').length, 0, 'without the option nothing is JPEG');
      await setChecked('pdf-compact-checkbox', true);
      const light = await save('reducido.pdf');
      assert.deepEqual(light.pages, ['light']);
      assert.deepEqual(pdfInfo(light.path), { pages: 1, width: 595.28, height: 841.89 });
      assertLightPage(dir, light.path, lossless.path, 1, 'photo');
      // The stamp is its own lossless layer over the photo.
      assert.ok(images(light.path).some((i) => i.type === 'image' && i.enc !== 'jpeg' && i.width < 1440 && i.height < 1080 && i.width !== 1588));
      const sizes = [statSync(lossless.path).size, statSync(light.path).size];
      console.log(`one-page PDF: ${sizes[0]} bytes lossless, ${sizes[1]} bytes light`);
      assert.ok(sizes[1] < sizes[0] / 2, `light ${sizes[1]} vs ${sizes[0]}`);
    });

    it('a batch as one PDF and as PDF entries of an archive: every photo page light, the PDF page as without the option', async () => {
      const files = [
        makeJpeg(join(dir, 'a.jpg'), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 }),
        makePdf(join(dir, 'informe.pdf'), { pages: [{ color: [1, 1, 1], text: 'Informe zanahoria', marker: false }] }),
        makeHeic(join(dir, 'b.heic'), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 }),
      ];
      await chooseBatch(app, files);
      await setChecked('pdf-single-checkbox', true);
      await setChecked('pdf-compact-checkbox', false);
      const lossless = await save('lote.pdf');
      await setChecked('pdf-compact-checkbox', true);
      const light = await save('lote-reducido.pdf');
      assert.deepEqual(lossless.pages, ['raster', 'vector', 'raster']);
      assert.deepEqual(light.pages, ['light', 'vector', 'light']);
      assert.equal(pdfInfo(light.path).pages, 3);
      assertLightPage(dir, light.path, lossless.path, 1, 'one PDF, page 1');
      assertLightPage(dir, light.path, lossless.path, 3, 'one PDF, page 3');
      assert.match(execFileSync('pdftotext', ['-f', '2', '-l', '2', light.path, '-']).toString(), /Informe zanahoria/);
      // One strip object for the whole document.
      const strips = images(light.path).filter((i) => i.width === 1600 && i.height === 200);
      assert.ok(strips.length >= 3);
      assert.equal(new Set(strips.map((s) => s.object)).size, 1, 'one strip image object');

      // The same items as PDF entries of an archive.
      await setChecked('pdf-single-checkbox', false);
      const archives = {};
      for (const compact of [false, true]) {
        await setChecked('pdf-compact-checkbox', compact);
        const saved = await save(compact ? 'lote-reducido.zip' : 'lote.zip');
        archives[compact] = extractZip(saved.path, join(dir, compact ? 'zip-reducido' : 'zip'));
      }
      const entries = readdirSync(archives[true]).sort();
      assert.deepEqual(entries, readdirSync(archives[false]).sort());
      assert.equal(entries.length, 3);
      const photos = entries.filter((name) => images(join(archives[true], name)).some((i) => i.enc === 'jpeg'));
      assert.equal(photos.length, 2, `the photo entries are light: ${entries}`);
      for (const name of photos) assertLightPage(dir, join(archives[true], name), join(archives[false], name), 1, `entry ${name}`);
      const pdfEntry = entries.find((name) => !photos.includes(name));
      assert.match(execFileSync('pdftotext', [join(archives[true], pdfEntry), '-']).toString(), setup.vectorEntries ? /Informe zanahoria/ : /[\s\S]*/);
      assert.ok(readFileSync(join(archives[true], pdfEntry)).length > 0);
    });
  });
}

describe('the option', () => {
  let app;
  let dir;

  before(async () => {
    dir = makeFixtureDir('rtv-light-option-');
    app = await launch();
  });

  after(async () => {
    await app?.close();
    if (dir) removeFixtureDir(dir);
  });

  const option = () =>
    app.exec(() => {
      const box = document.getElementById('pdf-compact-checkbox');
      const row = document.getElementById('pdf-compact-option');
      return { shown: row.style.display !== 'none', hidden: row.getAttribute('aria-hidden'), checked: box.checked, disabled: box.disabled };
    });

  it('is shown for PDF only and is off when hidden, disabled while saving, off after a reset', async () => {
    await chooseBackground(app, makeJpeg(join(dir, 'foto.jpg'), { width: 640, height: 480 }));
    assert.deepEqual(await option(), { shown: false, hidden: 'true', checked: false, disabled: false });
    await app.click('#out-pdf');
    assert.deepEqual(await option(), { shown: true, hidden: 'false', checked: false, disabled: false });
    assert.equal(await app.exec(() => getComputedStyle(document.getElementById('pdf-compact-option')).display), 'flex');
    await app.click('#pdf-compact-checkbox');
    assert.equal((await option()).checked, true);
    // Another format hides it and turns it off; back to PDF it is still off.
    await app.click('#out-jpg');
    assert.deepEqual(await option(), { shown: false, hidden: 'true', checked: false, disabled: false });
    await app.click('#out-pdf');
    assert.equal((await option()).checked, false);

    // Busy: the option cannot change under a running save (held by the test gate).
    await app.click('#pdf-compact-checkbox');
    await app.exec(() => {
      window.__release = null;
      window.__rtvSaveGate = () => new Promise((resolve) => (window.__release = resolve));
    });
    await app.click('#download-btn');
    await app.waitFor(() => window.__release !== null, { timeout: 30000 });
    assert.deepEqual(await option(), { shown: true, hidden: 'false', checked: true, disabled: true });
    await app.click('#cancel-btn');
    await app.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 30000 });
    assert.equal((await option()).disabled, false);

    // The reset reloads the page: the option comes back off.
    await app.click('#boton-reiniciar');
    await app.waitFor(() => document.readyState === 'complete' && document.getElementById('pdf-compact-checkbox') !== null, { timeout: 30000 });
    await app.click('#out-pdf');
    assert.equal((await option()).checked, false);
  });
});
