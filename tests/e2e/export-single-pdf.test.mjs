// "Guardar el lote como un solo PDF" in the real program: a batch of a JPEG,
// a page of a text PDF and a HEIC saved as one A4 document through the real
// download button, dialog seam and output transport. Read back with
// poppler-utils and ImageMagick: pages in batch order, placed where the
// one-page PDF places them, the strip on each, the PDF page's words still
// text, and each page close to the archive's raster page for the same item.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeHeic, makeJpeg, makePdf, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch, chooseStrip } from './input-helpers.mjs';
import {
  JANUARY_2_2025,
  MARCH_5_2024,
  ensureDir,
  extractZip,
  pageImageAreas as pagePlacements,
  pdfInfo,
  pressDownload,
  removeIfExists,
  takeSaved,
  untilNothingStaged,
  zipEntries,
} from './lib/export-fixtures.mjs';

// A page of the one PDF rendered by poppler at one pixel per composition
// pixel, cropped to the composition, differs from the raster path's
// composition of the same item (PNG output) by at most this mean (0..1 over
// all channels): measured 0.0002 for the JPEG, 0.0019 for the PDF page (its
// text drawn from vectors against the page loader's raster) and 0.0001 for
// the HEIC. A strip left out or a page shifted by a few pixels gives 0.05 and more.
const MEAN_DIFFERENCE_BOUND = 0.01;

let app;
let dir;
let out;

const near = (a, b) => Math.abs(a - b) < 0.01;
const hasArea = (areas, want) => areas.some((a) => ['x', 'y', 'width', 'height'].every((k) => near(a[k], want[k])));

/** Page `page` of a PDF rendered by poppler at `dpi` into a PNG. */
function render(pdf, page, dpi, name) {
  const base = join(dir, name);
  execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-png', '-singlefile', pdf, base]);
  return `${base}.png`;
}

/** Mean absolute difference of two same-sized images, 0..1. */
function mae(a, b) {
  try {
    execFileSync('compare', ['-metric', 'MAE', a, b, 'null:'], { stdio: ['ignore', 'pipe', 'pipe'] });
    return 0;
  } catch (e) {
    // compare exits 1 when the images differ; the figure is on stderr: "123.4 (0.00188)".
    const m = /\(([\d.e-]+)\)/.exec(e.stderr.toString());
    if (!m) throw e;
    return Number(m[1]);
  }
}

/** The colour at (x, y) points of a page rendered at 72 dpi. */
function pixelAt(png, x, y) {
  return [...execFileSync('convert', [png, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'rgb:-'])];
}

before(async () => {
  dir = makeFixtureDir('rtv-single-pdf-save-');
  out = join(ensureDir(join(dir, 'chosen')), 'elegido');
  app = await launch({ saveAnswer: out });
  // An orange strip, so it is easy to find on a rendered page.
  execFileSync('convert', ['-size', '1600x200', 'xc:rgb(250,120,0)', join(dir, 'strip.png')]);
  await chooseStrip(app, join(dir, 'strip.png'));
  await app.click('#out-pdf');
});

after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

async function setSingle(on) {
  const checked = await app.exec(() => document.getElementById('pdf-single-checkbox').checked);
  if (checked !== on) await app.click('#pdf-single-checkbox');
}

describe('one PDF for a batch', () => {
  it('a JPEG, a page of a text PDF and a HEIC: three A4 pages in order, placed, with the strip, the words still text', async () => {
    const files = [
      makeJpeg(join(dir, 'foto.jpg'), { width: 800, height: 600, rgb: [30, 60, 200], dateTimeOriginal: MARCH_5_2024 }),
      makePdf(join(dir, 'informe.pdf'), { pages: [{ color: [1, 1, 1], text: 'Informe zanahoria remolacha', marker: false }] }),
      makeHeic(join(dir, 'movil.heic'), { width: 640, height: 480, rgbs: [[40, 170, 60]], dateTimeOriginal: MARCH_5_2024 }),
    ];
    await chooseBatch(app, files);
    await setSingle(true);
    removeIfExists(out);
    const run = takeSaved(await pressDownload(app), out);
    assert.equal(run.status, 'Archivo guardado: elegido.pdf');
    assert.equal(run.statusClass, 'app-success');
    assert.deepEqual(run.texts.slice(0, 4), ['Procesando archivos...', 'Procesando 1/3...', 'Procesando 2/3...', 'Procesando 3/3...']);
    assert.deepEqual(await app.exec(() => window.__rtvSinglePdfPages), ['raster', 'vector', 'raster']);

    assert.deepEqual(pdfInfo(out), { pages: 3, width: 595.28, height: 841.89 });
    // Every page: the 1440 x 1080 composition's shadowed image where the one-page PDF puts it.
    const placements = pagePlacements(out);
    assert.equal(placements.length, 3);
    for (const [i, areas] of placements.entries()) {
      assert.ok(hasArea(areas, { x: 20, y: 206.25, width: 555.28, height: 429.4 }), `page ${i + 1}: ${JSON.stringify(areas)}`);
    }
    // The PDF page's words are text on page 2 only.
    const words = (page) => execFileSync('pdftotext', ['-f', String(page), '-l', String(page), out, '-']).toString();
    assert.match(words(2), /Informe zanahoria remolacha/);
    assert.doesNotMatch(words(1) + words(3), /zanahoria/);

    // The strip (1440 x 180 at the composition's bottom) on each page, and each item's own colour above it.
    const s = 555.28 / 1588;
    const stripY = 206.25 + (74 + 1080 - 90) * s;
    const photoY = 206.25 + (74 + 400) * s;
    const x = 20 + (74 + 720) * s;
    const want = [[30, 60, 200], [255, 255, 255], [40, 170, 60]];
    for (let page = 1; page <= 3; page++) {
      const png = render(out, page, 72, `one-${page}`);
      const strip = pixelAt(png, x, stripY);
      assert.ok(strip.every((v, k) => Math.abs(v - [250, 120, 0][k]) <= 16), `page ${page} strip: ${strip}`);
      const photo = pixelAt(png, x, photoY);
      assert.ok(photo.every((v, k) => Math.abs(v - want[page - 1][k]) <= 16), `page ${page} photo: ${photo}`);
    }

    const single = join(dir, 'uno.pdf');
    copyFileSync(out, single);
    // The raster path's compositions of the same items (a PNG archive):
    // each page, rendered at one pixel per composition pixel, close to them.
    await setSingle(false);
    await app.click('#out-png');
    removeIfExists(out);
    const archive = takeSaved(await pressDownload(app), out);
    await app.click('#out-pdf');
    assert.equal(archive.status, 'Archivo guardado: elegido.zip');
    const folder = extractZip(out, join(dir, 'archive'));
    const names = zipEntries(out).map((e) => e.name);
    const dpi = (72 * 1588) / 555.28;
    const left = Math.round((20 * dpi) / 72) + 74;
    const top = Math.round((206.25 * dpi) / 72) + 74;
    const differences = names.map((name, i) => {
      const page = render(single, i + 1, dpi, `full-${i + 1}`);
      const crop = join(dir, `crop-${i + 1}.png`);
      execFileSync('convert', [page, '-crop', `1440x1080+${left}+${top}`, '+repage', crop]);
      return mae(crop, join(folder, name));
    });
    console.log(`mean difference per page, one PDF against the raster compositions: ${differences.map((d) => d.toFixed(4)).join(', ')}`);
    for (const [i, d] of differences.entries()) assert.ok(d <= MEAN_DIFFERENCE_BOUND, `page ${i + 1}: ${d}`);
    rmSync(folder, { recursive: true, force: true });
  });

  it('a page whose drawing fails goes out as its raster and the document still saves', async () => {
    const files = [
      makePdf(join(dir, 'roto.pdf'), { pages: [{ damaged: true }, { color: [1, 1, 1], text: 'Pagina sana', marker: false }] }),
      makeJpeg(join(dir, 'otra.jpg'), { width: 800, height: 600, rgb: [200, 60, 40], dateTimeOriginal: MARCH_5_2024 }),
    ];
    await chooseBatch(app, files);
    await setSingle(true);
    removeIfExists(out);
    const run = takeSaved(await pressDownload(app), out);
    assert.match(run.status, /^Archivo guardado: elegido\.pdf$/);
    assert.deepEqual(await app.exec(() => window.__rtvSinglePdfPages), ['raster', 'vector', 'raster']);
    assert.equal(pdfInfo(out).pages, 3);
    assert.match(execFileSync('pdftotext', ['-f', '2', '-l', '2', out, '-']).toString(), /Pagina sana/);
  });
});

describe('a failing item', () => {
  it('saves nothing, leaves no temporary file and shows the failure', async () => {
    const files = Array.from({ length: 5 }, (_, i) => {
      if (i === 2) {
        const bad = join(dir, 'falla-3.jpg');
        writeFileSync(bad, 'esto no es una foto\n');
        return bad;
      }
      return makeJpeg(join(dir, `falla-${i + 1}.jpg`), { width: 64, height: 48, dateTimeOriginal: MARCH_5_2024 });
    });
    await chooseBatch(app, files);
    await setSingle(true);
    removeIfExists(out);
    const run = takeSaved(await pressDownload(app), out);
    assert.equal(run.status, 'No se pudo convertir el archivo en imagen.');
    assert.equal(run.statusClass, 'app-error');
    assert.equal(run.texts.filter((t) => t.startsWith('Procesando ')).at(-1), 'Procesando 2/5...');
    // The output was staged in the program's folder; the abandon has no answer, so wait for it to go.
    await untilNothingStaged(app);
    assert.deepEqual(readdirSync(join(out, '..')), [], 'nothing at or beside the target');
  });
});

describe('a PDF page saved alone as PDF', () => {
  it('keeps its words as text, placed as the one-page PDF places it; a damaged page goes out as its raster', async () => {
    const sola = makePdf(join(dir, 'sola.pdf'), { pages: [{ color: [1, 1, 1], text: 'Pagina sola', marker: false }], mtime: JANUARY_2_2025 });
    await chooseBackground(app, sola);
    removeIfExists(out);
    let run = takeSaved(await pressDownload(app), out);
    assert.equal(run.status, 'Archivo guardado: elegido.pdf');
    assert.deepEqual(await app.exec(() => window.__rtvSinglePdfPages), ['vector']);
    assert.deepEqual(pdfInfo(out), { pages: 1, width: 595.28, height: 841.89 });
    assert.ok(hasArea(pagePlacements(out)[0], { x: 20, y: 206.25, width: 555.28, height: 429.4 }));
    assert.match(execFileSync('pdftotext', [out, '-']).toString(), /Pagina sola/);

    await chooseBackground(app, makePdf(join(dir, 'rota.pdf'), { pages: [{ damaged: true }] }));
    removeIfExists(out);
    run = takeSaved(await pressDownload(app), out);
    assert.match(run.status, /^Archivo guardado: /);
    assert.deepEqual(await app.exec(() => window.__rtvSinglePdfPages), ['raster']);
    assert.equal(pdfInfo(out).pages, 1);
  });
});

describe('a PDF page as an archive entry', () => {
  it('is written by the engine into the archive output, its words still text', async () => {
    const pdf = makePdf(join(dir, 'entrada.pdf'), { pages: [{ color: [1, 1, 1], text: 'Entrada del archivo', marker: false }] });
    removeIfExists(out);
    const result = await app.exec(
      async (b64, path) => {
        const m = window.__rtvMedia;
        const call = (start) => new Promise((resolve, reject) => start((e, r) => (e === null ? resolve(r) : reject(new Error(e)))));
        await window.__rtvChannel.request('choose_output_path', { filename: 'x.zip' });
        const output = await call((d) => m.outputOpen({ archive: true }, d));
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer;
        const source = await call((d) => m.pdfOpen({ bytes }, d));
        const size = await call((d) => m.pdfPageSize({ pdf: source.id, page: 1 }, d));
        // A document in an archive needs an entry name, and an entry an archive.
        const refused = await new Promise((resolve) =>
          m.pdfDocBegin({ output, entry: null, strip: null, header: false, vectorPages: true }, (e) => resolve(e)),
        );
        const doc = await call((d) => m.pdfDocBegin({ output, entry: '02-01-25(1).pdf', strip: null, header: false, vectorPages: true }, d));
        const photo = { rasterWidth: size.width, rasterHeight: size.height, sx: 0, sy: 0, sw: size.width, sh: size.height, dx: 0, dy: 0, dw: 1440, dh: 1080 };
        const vector = { pdf: source.id, page: 1, photo, strip: null };
        const page = await call((d) => m.pdfDocAddPage({ doc, composition: null, width: 1440, height: 1080, edge: 'bottom', vector, layers: null }, d));
        await call((d) => m.pdfDocFinish({ doc }, d));
        await call((d) => m.outputCommit({ output, path }, d));
        m.release({ id: source.id });
        return { page, refused };
      },
      readFileSync(pdf).toString('base64'),
      // The name the dialog granted, with its extension added.
      `${out}.zip`,
    );
    renameSync(`${out}.zip`, out);
    assert.deepEqual(result.page, { written: true, vector: true });
    assert.equal(result.refused, 'Llamada no válida al motor de imágenes.');
    assert.deepEqual(zipEntries(out).map((e) => e.name), ['02-01-25(1).pdf']);
    const folder = extractZip(out, join(dir, 'entry'));
    const entry = join(folder, '02-01-25(1).pdf');
    assert.deepEqual(pdfInfo(entry), { pages: 1, width: 595.28, height: 841.89 });
    assert.ok(hasArea(pagePlacements(entry)[0], { x: 20, y: 206.25, width: 555.28, height: 429.4 }));
    assert.match(execFileSync('pdftotext', [entry, '-']).toString(), /Entrada del archivo/);
  });
});

describe('a PDF archive holding a PDF page', () => {
  it('keeps that page vectors in its entry; the photo entry stays a raster page', async () => {
    const files = [
      makePdf(join(dir, 'archivo.pdf'), { pages: [{ color: [1, 1, 1], text: 'Pagina del lote', marker: false }], mtime: JANUARY_2_2025 }),
      makeJpeg(join(dir, 'archivo.jpg'), { width: 800, height: 600, rgb: [30, 60, 200], dateTimeOriginal: MARCH_5_2024 }),
    ];
    await chooseBatch(app, files);
    await setSingle(false);
    removeIfExists(out);
    const run = takeSaved(await pressDownload(app), out);
    assert.equal(run.status, 'Archivo guardado: elegido.zip');
    assert.deepEqual(run.texts.filter((t) => t.startsWith('Procesando ')), ['Procesando archivos...', 'Procesando 1/2...', 'Procesando 2/2...']);
    const names = zipEntries(out).map((e) => e.name);
    assert.deepEqual(names, ['02-01-25(1).pdf', '05-03-24(1).pdf']);
    const folder = extractZip(out, join(dir, 'lote'));
    const [vector, raster] = names.map((n) => join(folder, n));
    for (const entry of [vector, raster]) assert.deepEqual(pdfInfo(entry), { pages: 1, width: 595.28, height: 841.89 });
    assert.match(execFileSync('pdftotext', [vector, '-']).toString(), /Pagina del lote/);
    assert.ok(hasArea(pagePlacements(vector)[0], { x: 20, y: 206.25, width: 555.28, height: 429.4 }));
    assert.equal(execFileSync('pdftotext', [raster, '-']).toString().trim(), '');
  });
});
