// The page's HEIC decoder in the web app build, in real headless Chromium:
// the same colour table as in the program's web view (colours against
// libheif's own decoding, the ICC profile applied, wide-gamut nclx converted as
// the desktop engine converts it), a tile grid turned by irot upright at its
// turned size with the capture date from its Exif item, one decoder worker for
// one photo at a time and two for a batch, sharing one compiled decoder.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import * as fx from './lib/fixtures.mjs';
import { pressDownload } from './lib/export-fixtures.mjs';
import { assertArchiveInOrder, makeHeicBatch } from './lib/heic-batch.mjs';
import { chooseBatch } from './input-helpers.mjs';
import { WIDE_GAMUT_NCLX } from './lib/heic-colours.mjs';

const TOLERANCE = 3;
const close = (actual, expected) => expected.every((v, i) => Math.abs(actual[i] - v) <= TOLERANCE);

// Before the page's scripts: the page then exposes its state to the tests,
// as the testable program's page does, and a stand-in for the browser's save
// dialog answers with a file of the origin's private file system.
const EXPOSE_STATE = `
  window.__RTV_TESTABLE__ = true;
  window.showSaveFilePicker = async (options) => {
    const root = await navigator.storage.getDirectory();
    return root.getFileHandle(options.suggestedName, { create: true });
  };`;

describe('HEIC in the web app in Chromium', () => {
  let server;
  let browser;
  let dir;
  const at = (name) => join(dir, name);

  before(async () => {
    dir = fx.makeFixtureDir();
    server = await serveStatic(webDir);
    browser = await launchChromium();
    await browser.addStartScript(EXPOSE_STATE);
    await browser.navigate(server.url);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
    if (dir) fx.removeFixtureDir(dir);
  });

  /** Chooses a background and waits for its status or its error. */
  async function load(path) {
    await browser.exec(() => {
      document.getElementById('app-status').textContent = '';
      for (const slot of document.querySelectorAll('.error-message')) slot.textContent = '';
    });
    await browser.setFiles('#base-input', [path]);
    return browser.waitFor(
      () => {
        const s = window.__rtvTestState;
        const status = document.getElementById('app-status').textContent;
        const error = document.querySelector('#base-drop .error-message').textContent;
        if (!s || s.busy || !(status || error)) return null;
        const d = s.baseDate;
        return {
          status,
          error,
          image: s.baseImage ? [s.baseImage.naturalWidth ?? s.baseImage.width, s.baseImage.naturalHeight ?? s.baseImage.height] : null,
          date: d ? [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()] : null,
        };
      },
      { timeout: 60000 },
    );
  }

  const basePixel = (x, y) =>
    browser.exec(
      (px, py) => {
        const c = document.createElement('canvas');
        c.width = 1;
        c.height = 1;
        const g = c.getContext('2d');
        g.drawImage(window.__rtvTestState.baseImage, px, py, 1, 1, 0, 0, 1, 1);
        return [...g.getImageData(0, 0, 1, 1).data];
      },
      x,
      y,
    );

  it('the decoder is not started before the first HEIC file', async () => {
    assert.equal(await browser.exec(() => window.__rtvHeicWorkersStarted()), 0);
  });

  const rows = [
    { name: 'full range with nclx, red', file: 'rojo.heic', rgb: [240, 40, 35], nclx: true },
    { name: 'full range with nclx, yellow', file: 'amarillo.heic', rgb: [240, 240, 44], nclx: true },
    { name: 'full range without nclx', file: 'sin-nclx.heic', rgb: [201, 40, 30], nclx: false },
    { name: 'ICC profile (Adobe RGB) is honoured', file: 'adobe.heic', rgb: [201, 40, 30], nclx: true, icc: 'adobe' },
    // nclx only: the desktop engine's colours.
    ...WIDE_GAMUT_NCLX,
  ];
  for (const row of rows) {
    it(`colours: ${row.name}`, async () => {
      const path = fx.makePhoneHeic(at(row.file), { rgbs: [row.rgb], tile: [640, 480], nclx: row.nclx, icc: row.icc });
      const [libheif] = fx.filePixels(fx.heifConvert(path), [[320, 240]]);
      const expected = row.want ?? (row.icc ? fx.profileToSrgb(fx.writeAdobeRgbProfile(at('adobe.icc')), libheif) : libheif);
      const s = await load(path);
      assert.equal(s.error, '');
      assert.equal(s.status, `${row.file} cargado.`);
      assert.deepEqual(s.image, [640, 480]);
      const shown = await basePixel(320, 240);
      const preview = await browser.exec(() => {
        const c = document.getElementById('canvas');
        return [...c.getContext('2d').getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data];
      });
      assert.ok(close(shown, expected), `decoded ${shown}, expected ${expected} (libheif ${libheif})`);
      assert.ok(close(preview, expected), `preview ${preview}, expected ${expected}`);
      console.log(`# Chromium, ${row.name}: stored ${row.rgb}, libheif ${libheif}, expected ${expected}, page ${shown.slice(0, 3)}, preview ${preview.slice(0, 3)}`);
    });
  }

  it('a 4 x 3 grid of 512 px tiles turned by irot: upright at the turned size, Exif date read', async () => {
    const palette = [
      [230, 30, 30], [30, 200, 40], [40, 60, 220], [240, 230, 40],
      [30, 220, 220], [220, 40, 220], [250, 250, 250], [20, 20, 20],
      [128, 128, 128], [250, 140, 20], [130, 30, 240], [20, 120, 40],
    ];
    const path = fx.makePhoneHeic(at('rejilla.heic'), { rgbs: palette, columns: 4, rows: 3, rotation: 1, dateTimeOriginal: '2023:07:01 23:30:00' });
    const s = await load(path);
    assert.equal(s.status, 'rejilla.heic cargado.');
    assert.deepEqual(s.image, [1536, 2048]);
    assert.deepEqual(s.date, [2023, 7, 1, 23, 30, 0]);
    const points = [];
    for (let y = 0; y < 4; y++) for (let x = 0; x < 3; x++) points.push([x * 512 + 256, y * 512 + 256]);
    const reference = fx.filePixels(fx.heifConvert(path), points);
    assert.ok(close(reference[0], palette[3]), `libheif's top-left cell ${reference[0]}`);
    for (const [i, [x, y]] of points.entries()) {
      const shown = await basePixel(x, y);
      assert.ok(close(shown, reference[i]), `cell at ${x},${y}: ${shown}, libheif ${reference[i]}`);
    }
    assert.equal(await browser.exec(() => window.__rtvHeicWorkersStarted()), 1, 'one decoder worker, kept');
  });

  it('a batch of HEIC photos: two decoder workers, the decoder compiled once, the archive in the batch order', async () => {
    const batch = makeHeicBatch(dir);
    const s = await chooseBatch(browser, batch.map((b) => b.file));
    assert.equal(s.status, `${batch.length} elementos preparados.`);
    await browser.click('#out-png');
    const run = await pressDownload(browser);
    assert.equal(run.status, 'Archivo guardado: 28-03-24 (lote de archivos).zip');
    const zip = at('lote.zip');
    writeFileSync(
      zip,
      Buffer.from(
        await browser.exec(async () => {
          const root = await navigator.storage.getDirectory();
          const bytes = new Uint8Array(await (await (await root.getFileHandle('28-03-24 (lote de archivos).zip')).getFile()).arrayBuffer());
          let binary = '';
          for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return btoa(binary);
        }),
        'base64',
      ),
    );
    assertArchiveInOrder(zip, batch, dir);
    assert.deepEqual(
      await browser.exec(() => [window.__rtvHeicWorkersStarted(), window.__rtvHeicCompiles()]),
      [2, 1],
      'workers started, decoder compilations',
    );
  });
});
