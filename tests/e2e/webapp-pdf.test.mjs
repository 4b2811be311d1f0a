// PDF documents the web app writes itself, in real headless Chromium:
// "Guardar el lote como un solo PDF" offered and ticked, a batch of a JPEG, a
// page of a text PDF and a HEIC saved through the browser's save dialog (a
// stand-in answering with a file of the origin's private file system), read
// back with poppler-utils: three A4 pages in order, placed where the one-page
// PDF places them, one strip image for the whole document, the PDF page's
// words still text on page 2; a PDF page saved alone keeps its words; a page
// whose drawing cannot be read goes out as its raster.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { makeFixtureDir, makeHeic, makeJpeg, makePdf, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { MARCH_5_2024, pdfImages, pdfInfo, pdfPlacements } from './lib/export-fixtures.mjs';
import { assertLightPage } from './lib/light-pdf.mjs';
import { SAVE_STAND_INS, saveThroughPicker } from './lib/webapp-save.mjs';

const STRIP = [250, 120, 0];
// A 1440 x 1080 composition with its 74 px shadow margin, under a 1600 x 200
// strip header and without one, in points from the page's top-left corner.
const HEADER = { x: 20, y: 20, width: 555.28, height: 69.41 };
const IMAGE = { x: 20, y: 249.951, width: 555.28, height: 429.398 };
const IMAGE_ALONE = { x: 20, y: 206.246, width: 555.28, height: 429.398 };

const near = (a, b) => Math.abs(a - b) < 0.01;
const sameRect = (a, b) => ['x', 'y', 'width', 'height'].every((k) => near(a[k], b[k]));

describe('PDF documents written by the web app in Chromium', () => {
  let server;
  let browser;
  let dir;

  const download = () => saveThroughPicker(browser, dir);

  /** Chooses the batch files; a PDF brings one item per page. */
  async function chooseBatch(files, items = files.length) {
    await browser.setFiles('#batch-input', files);
    await browser.waitFor((n) => document.getElementById('imagenes-cargadas').textContent === `Se han cargado ${n} elementos.`, {
      timeout: 60000,
      args: [items],
    });
    // The count shows while the first item is still being shown; the options take clicks once that is over.
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
  }

  const words = (path, page) => execFileSync('pdftotext', ['-f', String(page), '-l', String(page), path, '-']).toString();

  before(async () => {
    dir = makeFixtureDir('rtv-webapp-pdf-');
    server = await serveStatic(webDir);
    browser = await launchChromium({ downloadDir: join(dir, 'descargas') });
    await browser.addStartScript(SAVE_STAND_INS);
    await browser.navigate(server.url);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (dir) removeFixtureDir(dir);
  });

  beforeEach(async () => {
    await browser.exec(async () => {
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name);
    });
    await browser.reload();
    await browser.setFiles('#logo-input', [makePng(join(dir, 'faldon.png'), { width: 1600, height: 200, rgb: STRIP })]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'Faldón de logos cargado y guardado.', { timeout: 60000 });
    await browser.click('#out-pdf');
  });

  it('a JPEG, a page of a text PDF and a HEIC as one PDF: three pages in order, placed, one strip image, the words on page 2', async () => {
    await chooseBatch([
      makeJpeg(join(dir, 'foto.jpg'), { width: 800, height: 600, rgb: [30, 60, 200], dateTimeOriginal: MARCH_5_2024 }),
      makePdf(join(dir, 'informe.pdf'), { pages: [{ color: [1, 1, 1], text: 'Informe zanahoria remolacha', marker: false }] }),
      makeHeic(join(dir, 'movil.heic'), { width: 640, height: 480, rgbs: [[40, 170, 60]], dateTimeOriginal: MARCH_5_2024 }),
    ]);
    const offered = await browser.exec(() => [document.getElementById('pdf-single-option').style.display, document.getElementById('download-btn').textContent]);
    assert.deepEqual(offered, ['flex', 'Descargar el lote en formato ZIP']);
    await browser.click('#pdf-single-checkbox');
    await browser.click('#pdf-header-checkbox');
    assert.equal(await browser.exec(() => document.getElementById('download-btn').textContent), 'Descargar el lote en un solo PDF');

    const saved = await download();
    assert.equal(saved.status, 'Archivo guardado: 05-03-24 (lote de archivos).pdf');
    assert.equal(saved.name, '05-03-24 (lote de archivos).pdf');
    assert.deepEqual(saved.types, [{ description: 'PDF', accept: { 'application/pdf': ['.pdf'] } }]);
    assert.deepEqual(saved.pages, ['raster', 'vector', 'raster']);
    assert.deepEqual(pdfInfo(saved.path), { pages: 3, width: 595.28, height: 841.89 });
    // Written into a spool of the origin's private storage as it grew, streamed from there into the chosen file.
    const spooled = await browser.exec(() => window.__filesAtPicker);
    assert.equal(spooled.length, 1, JSON.stringify(spooled));
    assert.match(spooled[0].name, /^rtv-spool-/);
    assert.equal(spooled[0].size, statSync(saved.path).size, 'the whole document was in the spool when the dialog opened');
    assert.deepEqual((await browser.exec(() => window.opfsFiles())).map((f) => f.name), [saved.name], 'no spool left');

    // Each page: the header and the shadowed composition where the one-page PDF puts them.
    const placements = pdfPlacements(saved.path);
    assert.equal(placements.filter((p) => sameRect(p, HEADER)).length, 3, JSON.stringify(placements));
    assert.equal(placements.filter((p) => sameRect(p, IMAGE)).length, 3, JSON.stringify(placements));

    // The strip is one image object (header of every page, and the vector page's own strip).
    const strips = execFileSync('pdfimages', ['-list', saved.path]).toString().split('\n').slice(2).filter(Boolean)
      .map((l) => l.trim().split(/\s+/)).filter((c) => c[2] === 'image' && c[3] === '1600' && c[4] === '200');
    assert.ok(strips.length >= 3, 'the strip is drawn on every page');
    assert.equal(new Set(strips.map((c) => c[10])).size, 1, 'one strip image object');
    assert.ok(pdfImages(saved.path).length > 0);

    assert.match(words(saved.path, 2), /Informe zanahoria remolacha/);
    assert.doesNotMatch(words(saved.path, 1) + words(saved.path, 3), /zanahoria/);

    // Each item's own colour in its composition, the strip along its bottom.
    const s = IMAGE.width / 1588;
    const png = join(dir, 'uno');
    for (const [page, photo] of [[1, [30, 60, 200]], [2, [255, 255, 255]], [3, [40, 170, 60]]]) {
      execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), '-png', '-singlefile', saved.path, png]);
      const at = (x, y) => [...execFileSync('convert', [`${png}.png`, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'rgb:-'])];
      const x = IMAGE.x + (74 + 720) * s;
      const strip = at(x, IMAGE.y + (74 + 1080 - 90) * s);
      const inside = at(x, IMAGE.y + (74 + 400) * s);
      assert.ok(strip.every((v, k) => Math.abs(v - STRIP[k]) <= 16), `page ${page} strip: ${strip}`);
      assert.ok(inside.every((v, k) => Math.abs(v - photo[k]) <= 16), `page ${page} photo: ${inside}`);
    }
  });

  it('a page whose drawing cannot be read goes out as its raster, in its place', async () => {
    await chooseBatch([
      makePdf(join(dir, 'roto.pdf'), { pages: [{ damaged: true }, { color: [1, 1, 1], text: 'Pagina sana', marker: false }] }),
      makeJpeg(join(dir, 'otra.jpg'), { width: 800, height: 600, rgb: [200, 60, 40], dateTimeOriginal: MARCH_5_2024 }),
    ], 3);
    await browser.click('#pdf-single-checkbox');
    const saved = await download();
    assert.match(saved.status, /^Archivo guardado: .* \(lote de archivos\)\.pdf$/);
    assert.deepEqual(saved.pages, ['raster', 'vector', 'raster']);
    assert.equal(pdfInfo(saved.path).pages, 3);
    assert.match(words(saved.path, 2), /Pagina sana/);
    assert.doesNotMatch(words(saved.path, 1), /\w/);
  });

  it('Cancel stops a one-PDF save mid-way: the bar shown, nothing asked or written, and the next save works', async () => {
    const files = [1, 2, 3].map((i) =>
      makeJpeg(join(dir, `cancelar-${i}.jpg`), { width: 640, height: 480, rgb: [90, 90, 90], dateTimeOriginal: MARCH_5_2024 }),
    );
    await chooseBatch([...files, makePdf(join(dir, 'cancelar.pdf'), { pages: [{ color: [1, 1, 1], text: 'Cancelada', marker: false }] })]);
    await browser.click('#pdf-single-checkbox');
    // The save is held before its third item (a gate the pipeline awaits in test builds), so Cancel lands mid-save.
    await browser.exec(() => {
      window.__pickerCalls = [];
      window.__gate = -1;
      window.__rtvSaveGate = (i) => {
        window.__gate = i;
        if (i >= 2) return new Promise(() => undefined);
      };
    });
    await browser.click('#download-btn');
    await browser.waitFor(() => window.__gate === 2, { timeout: 60000 });
    const during = await browser.exec(() => {
      const bar = document.getElementById('save-progress');
      return { cancel: !document.getElementById('cancel-btn').hidden, bar: [bar.hidden, bar.max] };
    });
    assert.deepEqual(during, { cancel: true, bar: [false, 4] });
    await browser.click('#cancel-btn');
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 10000 });
    const after = await browser.exec(async () => {
      const names = [];
      for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
      return {
        status: document.getElementById('app-status').textContent,
        cancelHidden: document.getElementById('cancel-btn').hidden,
        barHidden: document.getElementById('save-progress').hidden,
        calls: window.__pickerCalls.length,
        names,
      };
    });
    assert.deepEqual(after, { status: 'Guardado cancelado.', cancelHidden: true, barHidden: true, calls: 0, names: [] });
    await browser.exec(() => (window.__rtvSaveGate = undefined));
    const saved = await download();
    assert.equal(saved.status, 'Archivo guardado: 05-03-24 (lote de archivos).pdf');
    assert.deepEqual(saved.pages, ['raster', 'raster', 'raster', 'vector']);
    assert.equal(pdfInfo(saved.path).pages, 4);
  });

  it('a PDF page saved alone as PDF keeps its words, placed as the one-page PDF places it', async () => {
    await browser.setFiles('#base-input', [makePdf(join(dir, 'sola.pdf'), { pages: [{ color: [1, 1, 1], text: 'Pagina sola', marker: false }] })]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'sola.pdf cargado.', { timeout: 60000 });
    const saved = await download();
    assert.match(saved.status, /^Archivo guardado: \d\d-\d\d-\d\d\.pdf$/);
    assert.deepEqual(saved.pages, ['vector']);
    assert.deepEqual(pdfInfo(saved.path), { pages: 1, width: 595.28, height: 841.89 });
    assert.match(execFileSync('pdftotext', [saved.path, '-']).toString(), /Pagina sola/);
    // No header was asked for: the shadowed composition alone, where the one-page PDF puts it.
    assert.ok(pdfPlacements(saved.path).some((p) => sameRect(p, IMAGE_ALONE)), JSON.stringify(pdfPlacements(saved.path)));
  });

  it('"Reducir el tamaño del PDF": a photo goes in as a JPEG under the lossless strip and stamp, placed as without it', async () => {
    await browser.setFiles('#base-input', [makeJpeg(join(dir, 'ligera.jpg'), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 })]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'ligera.jpg cargado.', { timeout: 60000 });
    await browser.click('#ts-yes');
    const shown = await browser.exec(() => [document.getElementById('pdf-compact-option').style.display, document.getElementById('pdf-compact-checkbox').checked]);
    assert.deepEqual(shown, ['flex', false]);
    const lossless = await download();
    const kept = join(dir, 'sin-reducir.pdf');
    copyFileSync(lossless.path, kept);
    await browser.exec(async () => {
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name);
    });
    await browser.click('#pdf-compact-checkbox');
    const light = await download();
    assert.equal(light.status, 'Archivo guardado: 05-03-24.pdf');
    assert.deepEqual(light.pages, ['light']);
    assertLightPage(dir, light.path, kept, 1, 'web app photo');
    assert.ok(statSync(light.path).size < statSync(kept).size / 2);
  });
});
