// HEIC photos as phones write them, decoded by the page's own HEIC decoder in
// the real web view: colours against libheif's own decoding of the same file
// (heif-convert), the ICC profile applied, wide-gamut nclx converted as the
// desktop engine converts it, a tile grid turned by irot upright at its turned
// size, the capture date from the Exif item, the decoder loaded only on first
// use, and a batch decoded by two workers sharing one compiled decoder.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { basePixel, chooseBackground, chooseBatch, previewPixel } from './input-helpers.mjs';
import { pressDownload } from './lib/export-fixtures.mjs';
import { assertArchiveInOrder, makeHeicBatch } from './lib/heic-batch.mjs';
import { WIDE_GAMUT_NCLX } from './lib/heic-colours.mjs';

let app;
let dir;
const at = (name) => join(dir, name);

before(async () => {
  dir = fx.makeFixtureDir();
  // The page's own decoder, as in a browser; the native engine has its own colour table.
  app = await launch({ noMediaEngine: true, saveAnswer: at('lote.zip') });
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

const TOLERANCE = 3;
const close = (actual, expected) => expected.every((v, i) => Math.abs(actual[i] - v) <= TOLERANCE);

// The decoder's worker script and the decoder are resources of their own,
// fetched when the worker starts.
const decoderFetched = () =>
  app.exec(() => window.__rtvHeicWorkersStarted() > 0);

it('the HEIC decoder is not fetched before the first HEIC file', async () => {
  assert.equal(await decoderFetched(), false);
});

describe('colours of flat HEICs: the preview within ±3 of libheif, with the profile or the nclx colour applied', () => {
  // `truth` is the colour the pixels stand for; libheif's decoding of the
  // coded picture is the reference, `truth` only guards the reference itself.
  const rows = [
    { name: 'full range with nclx, red', file: 'rojo.heic', rgb: [240, 40, 35], nclx: true },
    { name: 'full range with nclx, yellow', file: 'amarillo.heic', rgb: [240, 240, 44], nclx: true },
    { name: 'full range without nclx', file: 'sin-nclx.heic', rgb: [201, 40, 30], nclx: false },
    { name: 'ICC profile (Adobe RGB) is honoured', file: 'adobe.heic', rgb: [201, 40, 30], nclx: true, icc: 'adobe' },
    // nclx only: the desktop engine's colours.
    ...WIDE_GAMUT_NCLX,
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const path = fx.makePhoneHeic(at(row.file), { rgbs: [row.rgb], tile: [640, 480], nclx: row.nclx, icc: row.icc });
      const [libheif] = fx.filePixels(fx.heifConvert(path), [[320, 240]]);
      assert.ok(libheif.every((v, i) => Math.abs(v - row.rgb[i]) <= 3), `libheif's own decoding ${libheif}`);
      const expected = row.want ?? (row.icc ? fx.profileToSrgb(fx.writeAdobeRgbProfile(at('adobe.icc')), libheif) : libheif);

      const s = await chooseBackground(app, path);
      assert.equal(s.status, `${row.file} cargado.`);
      assert.deepEqual(s.image, [640, 480]);
      const image = await basePixel(app, 320, 240);
      const preview = await app.exec(() => {
        const c = document.getElementById('canvas');
        return [Math.floor(c.width / 2), Math.floor(c.height / 2)];
      });
      const shown = await previewPixel(app, ...preview);
      assert.ok(close(image, expected), `decoded ${image}, expected ${expected} (libheif ${libheif})`);
      assert.ok(close(shown, expected), `preview ${shown}, expected ${expected}`);
      console.log(`# ${row.name}: stored ${row.rgb}, libheif ${libheif}, expected ${expected}, page ${image.slice(0, 3)}, preview ${shown.slice(0, 3)}`);
    });
  }

  it('the profile row is a real test: the web view shows a JPEG with that profile the same way', async () => {
    const profile = fx.writeAdobeRgbProfile(at('adobe-jpeg.icc'));
    const jpeg = fx.makeJpeg(at('adobe.jpg'), { width: 64, height: 48, rgb: [201, 40, 30], quality: 100 });
    // A file without a profile gets this one embedded, its pixels unchanged.
    execFileSync('convert', [jpeg, '-profile', profile, '-quality', '100', jpeg]);
    await chooseBackground(app, jpeg);
    const shown = await basePixel(app, 32, 24);
    const expected = fx.profileToSrgb(profile, fx.filePixels(jpeg, [[32, 24]])[0]);
    assert.ok(close(shown, expected), `JPEG shown as ${shown}, expected ${expected}`);
  });
});

describe('a 4 x 3 grid of 512 px tiles turned by irot, with an Exif date', () => {
  // Twelve tiles of twelve colours, row by row, so every cell shows where it went.
  const palette = [
    [230, 30, 30], [30, 200, 40], [40, 60, 220], [240, 230, 40],
    [30, 220, 220], [220, 40, 220], [250, 250, 250], [20, 20, 20],
    [128, 128, 128], [250, 140, 20], [130, 30, 240], [20, 120, 40],
  ];
  const cases = [
    { name: 'a quarter turn anticlockwise', file: 'rejilla.heic', rotation: 1, mirror: undefined, topLeft: 3 },
    // libheif reads imir axis 0 as a flip from top to bottom, after the turn.
    { name: 'three quarter turns and a mirror', file: 'rejilla-espejo.heic', rotation: 3, mirror: 0, topLeft: 11 },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const path = fx.makePhoneHeic(at(c.file), {
        rgbs: palette, columns: 4, rows: 3, rotation: c.rotation, mirror: c.mirror, dateTimeOriginal: '2023:07:01 23:30:00',
      });
      const s = await chooseBackground(app, path);
      assert.equal(s.status, `${c.file} cargado.`);
      assert.deepEqual(s.image, [1536, 2048], 'upright at the turned size');
      assert.deepEqual(s.date, [2023, 7, 1, 23, 30, 0], 'capture date from the Exif item');

      // The centre of every 512 px cell of the turned picture, against libheif.
      const points = [];
      for (let y = 0; y < 4; y++) for (let x = 0; x < 3; x++) points.push([x * 512 + 256, y * 512 + 256]);
      const reference = fx.filePixels(fx.heifConvert(path), points);
      assert.ok(close(reference[0], palette[c.topLeft]), `libheif's top-left cell ${reference[0]}`);
      for (const [i, [x, y]] of points.entries()) {
        const shown = await basePixel(app, x, y);
        assert.ok(close(shown, reference[i]), `cell at ${x},${y}: ${shown}, libheif ${reference[i]}`);
      }
    });
  }

  it('the decoder was fetched on demand, one worker for one photo at a time', async () => {
    assert.equal(await app.exec(() => window.__rtvHeicWorkersStarted()), 1);
  });
});

it('a batch of HEIC photos: two decoder workers, the decoder compiled once, the archive in the batch order', async () => {
  const batch = makeHeicBatch(dir);
  const s = await chooseBatch(app, batch.map((b) => b.file));
  assert.equal(s.status, `${batch.length} elementos preparados.`);
  await app.click('#out-png');
  const run = await pressDownload(app);
  assert.equal(run.status, 'Archivo guardado: lote.zip');
  assertArchiveInOrder(at('lote.zip'), batch, dir);
  assert.deepEqual(await app.exec(() => [window.__rtvHeicWorkersStarted(), window.__rtvHeicCompiles()]), [2, 1], 'workers started, decoder compilations');
});

describe('bad HEIC files keep the message', () => {
  const rows = [
    {
      name: 'a grid cut off inside its tiles',
      make: (p) => {
        const bytes = readFileSync(fx.makePhoneHeic(p, { rgbs: [[10, 20, 30], [200, 100, 0]], columns: 2, rows: 1, tile: [256, 256] }));
        writeFileSync(p, bytes.subarray(0, bytes.length - 60));
        return p;
      },
    },
    {
      name: 'only the header of a HEIC',
      make: (p) => {
        writeFileSync(p, readFileSync(fx.makePhoneHeic(p, { tile: [64, 64] })).subarray(0, 40));
        return p;
      },
    },
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const name = 'rota.heic';
      const s = await chooseBackground(app, row.make(at(name)));
      assert.equal(s.baseError, `No se pudo convertir el archivo HEIC/HEIF: ${name}`);
    });
  }
});
