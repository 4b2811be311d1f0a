// Saving through the real download button, the real save command (its dialog
// answered by the test seam) and the shell's file write; the written files are
// read back with ImageMagick, poppler-utils and unzip.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, makePdf, makePng, makePngAlpha, removeFixtureDir, setFileTime } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch, chooseStrip } from './input-helpers.mjs';
import {
  JANUARY_2_2025,
  MARCH_5_2024,
  alphaAt,
  ensureDir,
  existsSync,
  TURNED_PHOTO,
  assertTurnedEntriesUpright,
  extractZip,
  imageInfo,
  near,
  pdfImages,
  pdfInfo,
  pdfPixel,
  pixelRgb,
  pdfPlacements,
  pressDownload,
  takeSaved,
  removeIfExists,
  testZip,
  zipEntries,
} from './lib/export-fixtures.mjs';

let app;
let dir;
let out;

const IDLE_SINGLE = 'Descargar imagen resultante';
const IDLE_BATCH = 'Descargar el lote en formato ZIP';

function photo(name, options = {}) {
  return makeJpeg(join(dir, name), { width: 800, height: 600, dateTimeOriginal: MARCH_5_2024, ...options });
}

async function save(outputButton) {
  if (outputButton) await app.click(outputButton);
  removeIfExists(out);
  return takeSaved(await pressDownload(app), out);
}

/** Saved under the name typed in the dialog, with the extension of the suggested `filename`. */
function assertSaved(run, filename) {
  assert.equal(run.status, `Archivo guardado: renamed-by-user${filename.slice(filename.lastIndexOf('.'))}`);
  assert.equal(run.statusClass, 'app-success');
  assert.equal(run.texts[0], 'Procesando archivos...');
  assert.ok(existsSync(out), 'the chosen path holds the file');
}

function assertPlacement(got, want, label) {
  for (const k of ['x', 'y', 'width', 'height']) {
    assert.ok(near(got[k], want[k]), `${label} ${k}: ${got[k]} is not ${want[k]}`);
  }
}

before(async () => {
  dir = makeFixtureDir('rtv-export-');
  // The dialog answers a name unlike the suggested one: the status line must
  // still report the suggested name.
  out = join(ensureDir(join(dir, 'chosen')), 'renamed-by-user');
  app = await launch({ saveAnswer: out });
});

after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

describe('a single result', () => {
  it('PNG of a photo taken on 5 March 2024 is 05-03-24.png at the composition size', async () => {
    await chooseBackground(app, photo('march.jpg'));
    const run = await save('#out-png');
    assertSaved(run, '05-03-24.png');
    assert.deepEqual(run.texts.slice(-1), [IDLE_SINGLE]);
    const info = imageInfo(out);
    assert.deepEqual([info.format, info.width, info.height], ['PNG', 1440, 1080]);
  });

  it('JPG of the same photo is 05-03-24.jpg at the composition size', async () => {
    const run = await save('#out-jpg');
    assertSaved(run, '05-03-24.jpg');
    const info = imageInfo(out);
    assert.deepEqual([info.format, info.width, info.height], ['JPEG', 1440, 1080]);
    // The flat-coloured photo fills the composition: the encoded pixels hold its colour.
    const rgb = pixelRgb(out, 720, 540);
    assert.ok(rgb.every((v, i) => Math.abs(v - [200, 60, 40][i]) <= 12), `JPEG pixel ${rgb}`);
  });

  it('PNG keeps the transparent pixels of the photo', async () => {
    const file = makePngAlpha(join(dir, 'alpha.png'), { width: 400, height: 200 });
    setFileTime(file, JANUARY_2_2025);
    await chooseBackground(app, file);
    await app.click('#format-original');
    const run = await save('#out-png');
    assertSaved(run, '02-01-25.png');
    const info = imageInfo(out);
    assert.deepEqual([info.width, info.height, info.channels], [400, 200, 'srgba']);
    assert.equal(alphaAt(out, 50, 100), 255, 'opaque half');
    assert.equal(alphaAt(out, 350, 100), 0, 'transparent half');
    await app.click('#format-4by3');
  });

  // The raster page's layout, from a photo: a PDF page saved as PDF stays
  // vectors instead (export-single-pdf.test.mjs).
  it('PDF of a photo modified on 2 January 2025 is 02-01-25.pdf: one A4 page, 4:3 image at its place', async () => {
    await chooseBackground(app, makeJpeg(join(dir, 'january.jpg'), { width: 800, height: 600, rgb: [230, 25, 25], mtime: JANUARY_2_2025 }));
    const run = await save('#out-pdf');
    assertSaved(run, '02-01-25.pdf');
    const info = pdfInfo(out);
    assert.deepEqual(info, { pages: 1, width: 595.28, height: 841.89 });
    // Full pixel size with the 74 px shadow margin, colour plus soft mask.
    assert.deepEqual(pdfImages(out), [
      ['image', 1588, 1228, 'rgb'],
      ['smask', 1588, 1228, 'gray'],
    ]);
    const [placement, ...rest] = pdfPlacements(out);
    assert.equal(rest.length, 0);
    assertPlacement(placement, { x: 20, y: 206.25, width: 555.28, height: 429.4 }, '4:3');
    // The shadow's transparent margin blends into the white page instead of turning black.
    assert.deepEqual(pdfPixel(out, 21, 207), [255, 255, 255], 'margin above the shadow');
    const corner = pdfPixel(out, 574, 634);
    assert.ok(corner.every((v) => v >= 245), `far corner of the margin, under the shadow's fading edge: ${corner}`);
    // The photo is red.
    const middle = pdfPixel(out, 297, 420);
    assert.ok(Math.abs(middle[0] - 230) < 20 && middle[1] < 50 && middle[2] < 50, `red composition in the middle: ${middle}`);
  });

  it('a vertical composition is limited by the page height', async () => {
    await app.click('#format-vertical');
    const run = await save('#out-pdf');
    assertSaved(run, '02-01-25.pdf');
    assert.deepEqual(pdfImages(out)[0], ['image', 1228, 2068, 'rgb']);
    assertPlacement(pdfPlacements(out)[0], { x: 59.55, y: 20, width: 476.17, height: 801.89 }, 'vertical');
    await app.click('#format-4by3');
  });

  it('the strip as header: 2000 x 300 strip at the top, the image below it', async () => {
    await chooseStrip(app, makePng(join(dir, 'strip.png'), { width: 2000, height: 300, rgb: [10, 60, 160] }));
    await app.click('#out-pdf');
    await app.click('#pdf-header-checkbox');
    assert.equal(await app.exec(() => window.__rtvTestState.includePdfHeader), true);
    const run = await save();
    assertSaved(run, '02-01-25.pdf');
    const [header, image] = pdfPlacements(out);
    assertPlacement(header, { x: 20, y: 20, width: 555.28, height: 83.29 }, 'header');
    assertPlacement(image, { x: 20, y: 256.89, width: 555.28, height: 429.4 }, 'image under the header');
    assert.deepEqual(pdfImages(out)[0], ['image', 2000, 300, 'rgb']);
    await app.click('#pdf-header-checkbox');
  });
});

describe('batches', () => {
  it('three photos of 5 March 2024 as JPG: one archive, numbered entries, progress per item', async () => {
    const files = [1, 2, 3].map((n) => photo(`three-${n}.jpg`, { rgb: [60 * n, 40, 90] }));
    await chooseBatch(app, files);
    const run = await save('#out-jpg');
    assertSaved(run, '05-03-24 (lote de archivos).zip');
    assert.deepEqual(run.texts, ['Procesando archivos...', 'Procesando 1/3...', 'Procesando 2/3...', 'Procesando 3/3...', IDLE_BATCH]);
    // The web view decodes off the page's thread: each next photo began decoding while the one before was composed.
    assert.deepEqual(await app.exec(() => window.__rtvDecodedAhead), [1, 2]);
    testZip(out);
    const entries = zipEntries(out);
    assert.deepEqual(entries.map((e) => e.name), ['05-03-24(1).jpg', '05-03-24(2).jpg', '05-03-24(3).jpg']);
    for (const e of entries) assert.match(e.method, /^Defl/, `${e.name} is deflated`);
    const folder = extractZip(out, join(dir, 'three'));
    entries.forEach((e, i) => {
      const file = join(folder, e.name);
      const info = imageInfo(file);
      assert.deepEqual([info.format, info.width, info.height], ['JPEG', 1440, 1080]);
      // Each entry shows its own photo, in batch order.
      const rgb = pixelRgb(file, 720, 540);
      const want = [60 * (i + 1), 40, 90];
      assert.ok(rgb.every((v, k) => Math.abs(v - want[k]) <= 12), `${e.name}: ${rgb} is not ${want}`);
    });
  });

  it('photos a phone saved turned (EXIF orientation) are saved upright, as the preview shows them', async () => {
    const files = [1, 2].map((n) => photo(`turned-${n}.jpg`, TURNED_PHOTO));
    await chooseBatch(app, files);
    await app.click('#format-original');
    const run = await save('#out-png');
    assertSaved(run, '05-03-24 (lote de archivos).zip');
    assertTurnedEntriesUpright(out, join(dir, 'turned'), 2);
    await app.click('#format-4by3');
  });

  it('a three-page PDF of 2 January 2025 and two photos of 5 March 2024 as PDF', async () => {
    const files = [
      makePdf(join(dir, 'three-pages.pdf'), { pages: 3, mtime: JANUARY_2_2025 }),
      photo('later-1.jpg'),
      photo('later-2.jpg'),
    ];
    await chooseBatch(app, files);
    const run = await save('#out-pdf');
    assertSaved(run, '02-01-25 (lote de archivos).zip');
    assert.equal(run.texts.at(-2), 'Procesando 5/5...');
    testZip(out);
    const names = zipEntries(out).map((e) => e.name);
    assert.deepEqual(names, ['02-01-25(1).pdf', '02-01-25(2).pdf', '02-01-25(3).pdf', '05-03-24(1).pdf', '05-03-24(2).pdf']);
    const folder = extractZip(out, join(dir, 'mixed'));
    for (const name of names) {
      assert.deepEqual(pdfInfo(join(folder, name)), { pages: 1, width: 595.28, height: 841.89 }, name);
      const images = pdfImages(join(folder, name)).filter((i) => i[0] === 'image').map((i) => `${i[1]}x${i[2]}`);
      // No header. A PDF page stays vectors: its shadow and the strip over it are images of their own.
      const want = name.startsWith('02-01-25') ? ['1588x1228', '2000x300'] : ['1588x1228'];
      assert.deepEqual(images, want, `${name}: ${images}`);
    }
  });

  it('a batch of one item is saved as a single file', async () => {
    await chooseBatch(app, [photo('alone.jpg')]);
    const run = await save('#out-png');
    assertSaved(run, '05-03-24.png');
    assert.ok(!run.texts.some((t) => /\d+\/\d+/.test(t)), 'no per-item progress for a single file');
    assert.equal(imageInfo(out).format, 'PNG');
  });

  it('a batch whose seventh of twenty items fails saves nothing and shows the failure', async () => {
    const files = Array.from({ length: 20 }, (_, i) => {
      if (i === 6) {
        const bad = join(dir, 'item-07.jpg');
        writeFileSync(bad, 'esto no es una foto\n');
        return bad;
      }
      return makeJpeg(join(dir, `item-${String(i + 1).padStart(2, '0')}.jpg`), { width: 64, height: 48, dateTimeOriginal: MARCH_5_2024 });
    });
    await chooseBatch(app, files);
    const run = await save('#out-png');
    assert.equal(run.status, 'No se pudo convertir el archivo en imagen.');
    assert.equal(run.statusClass, 'app-error');
    assert.equal(run.texts.filter((t) => t.startsWith('Procesando ')).at(-1), 'Procesando 6/20...');
    assert.equal(run.buttonText, IDLE_BATCH);
    assert.ok(!existsSync(out), 'nothing was written');
  });
});
