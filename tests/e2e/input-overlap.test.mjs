// A second background, batch or strip chosen while one is still loading: the
// latest choice wins, the page ends with one consistent background (asset,
// image, date, thumbnail, status from the same file), and busy ends only when
// no load runs any more.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { clearMessages, settle, snapshot } from './input-helpers.mjs';

let app;
let dir;
let slowPdf;
let slowHeic;
const at = (name) => join(dir, name);

/** Records every setBusy call of the page from now on. */
async function recordBusy() {
  await app.exec(() => {
    const ctx = window.__rtvTestContext;
    window.__busyCalls = [];
    if (!ctx.__recording) {
      const original = ctx.setBusy;
      ctx.setBusy = (busy, text) => {
        window.__busyCalls.push({ busy, text: text ?? null, wasBusy: window.__rtvTestState.busy });
        original(busy, text);
      };
      ctx.__recording = true;
    }
  });
}
const busyCalls = () => app.exec(() => window.__busyCalls);

/** Chooses files in two inputs one right after the other, then waits for the page to settle. */
async function overlap([firstInput, firstPaths], [secondInput, secondPaths]) {
  await clearMessages(app);
  await recordBusy();
  await app.setFiles(firstInput, firstPaths);
  await app.setFiles(secondInput, secondPaths);
  await settle(app, 120000);
  return snapshot(app);
}

/** The busy flag went up for both loads, the second time while already up, and came down once, last. */
function assertBusyHeldThroughBoth(calls) {
  const ups = calls.filter((c) => c.busy);
  const downs = calls.filter((c) => !c.busy);
  assert.ok(ups.length >= 2, JSON.stringify(calls));
  assert.equal(ups[1].wasBusy, true, 'the second load started while the first was running');
  assert.equal(downs.length, 1, `busy cleared once only: ${JSON.stringify(calls)}`);
  assert.equal(calls[calls.length - 1].busy, false);
}

before(async () => {
  dir = fx.makeFixtureDir();
  // A page holding a 12 MP photo takes pdf.js a second or more: long enough to overlap.
  const photo = fx.makeJpeg(at('foto12mp.jpg'), { width: 4000, height: 3000, photo: true });
  slowPdf = at('lenta.pdf');
  fx.makePdf(slowPdf, { pages: [{ width: 2383.94, height: 3370.39, jpeg: readFileSync(photo) }, { color: [0, 0, 0] }] });
  slowHeic = fx.makeHeic(at('lenta.heic'), { width: 3000, height: 2000, photo: true });
  // Overlaps need slow loads: the library path, not the native engine.
  app = await launch({ noMediaEngine: true });
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

describe('overlapping loads', () => {
  it('a quick photo chosen while a slow PDF loads wins, although the PDF finishes later', async () => {
    const quick = fx.makeJpeg(at('rapida.jpg'), { width: 640, height: 480, dateTimeOriginal: '2021:04:05 06:07:08' });
    const s = await overlap(['#base-input', [slowPdf]], ['#base-input', [quick]]);
    assert.equal(s.displayName, 'rapida.jpg');
    assert.deepEqual(s.image, [640, 480]);
    assert.deepEqual(s.date, [2021, 4, 5, 6, 7, 8]);
    assert.equal(s.baseThumb.alt, 'Imagen base cargada');
    assert.deepEqual([s.baseThumb.width, s.baseThumb.height], [420, 315]);
    assert.equal(s.baseZoneLabel, 'Imagen base cargada');
    assert.equal(s.status, 'rapida.jpg cargado.');
    assert.equal(s.baseError, '');
    assert.equal(s.busy, false);
    assert.equal(s.downloadText, 'Descargar imagen resultante');
    assertBusyHeldThroughBoth(await busyCalls());
  });

  it('a slow PDF chosen after a photo wins', async () => {
    const first = fx.makeJpeg(at('primera.jpg'), { width: 4000, height: 3000 });
    const s = await overlap(['#base-input', [first]], ['#base-input', [slowPdf]]);
    assert.equal(s.displayName, 'lenta.pdf · página 1 de 2');
    assert.deepEqual(s.image, [2122, 3000]);
    assert.equal(s.baseThumb.alt, 'PDF cargado como imagen: lenta.pdf · página 1 de 2');
    assert.equal(s.status, 'lenta.pdf · página 1 de 2 cargado.');
    assert.equal(s.busy, false);
  });

  it('a background chosen while a batch is being prepared wins and leaves no batch', async () => {
    const photo = fx.makeJpeg(at('fondo.jpg'), { width: 640, height: 480 });
    const s = await overlap(['#batch-input', [slowPdf, fx.makePdf(at('otra.pdf'), { pages: 3 })]], ['#base-input', [photo]]);
    assert.equal(s.displayName, 'fondo.jpg');
    assert.equal(s.batchCount, 0);
    assert.deepEqual(s.batchNames, []);
    assert.equal(s.countText, '');
    assert.equal(s.baseThumb.shown, true);
    assert.equal(s.baseZoneDisabled, false);
    assert.equal(s.status, 'fondo.jpg cargado.');
    assert.equal(s.downloadText, 'Descargar imagen resultante');
    assertBusyHeldThroughBoth(await busyCalls());
  });

  it('a batch chosen while a background loads wins with its first item', async () => {
    const photos = [fx.makeJpeg(at('lote-1.jpg'), { rgb: [10, 200, 10] }), fx.makeJpeg(at('lote-2.jpg'))];
    const s = await overlap(['#base-input', [slowPdf]], ['#batch-input', photos]);
    assert.equal(s.displayName, 'lote-1.jpg');
    assert.equal(s.batchCount, 2);
    assert.deepEqual(s.batchNames, ['lote-1.jpg', 'lote-2.jpg']);
    assert.equal(s.countText, 'Se han cargado 2 elementos.');
    assert.equal(s.baseThumb.shown, false);
    assert.equal(s.baseZoneDisabled, true);
    assert.equal(s.status, '2 elementos preparados.');
    assert.equal(s.downloadText, 'Descargar el lote en formato ZIP');
    assertBusyHeldThroughBoth(await busyCalls());
  });

  it('two strips in a row: the one shown is the one stored', async () => {
    const quick = fx.makePng(at('faldon-rapido.png'), { width: 900, height: 150 });
    await clearMessages(app);
    await app.waitFor(() => !!window.__rtvTestStripWork);
    const before = await app.exec(() => Promise.allSettled(window.__rtvTestStripWork).then(() => window.__rtvTestStripWork.length));
    await app.setFiles('#logo-input', [slowHeic]);
    await app.exec(() => {
      const slow = window.__rtvTestStripWork.at(-1);
      window.__slowStripEnded = false;
      slow.finally(() => (window.__slowStripEnded = true));
    });
    await app.setFiles('#logo-input', [quick]);
    const started = await app.exec(() => ({ loads: window.__rtvTestStripWork.length, slowEnded: window.__slowStripEnded }));
    assert.deepEqual(started, { loads: before + 2, slowEnded: false }, 'the second strip was chosen while the HEIC still loaded');
    // Both loads run to their end, the slow HEIC conversion included.
    const ends = await app.exec(() => Promise.allSettled(window.__rtvTestStripWork).then((all) => all.map((w) => w.status)));
    assert.deepEqual(ends.slice(before), ['fulfilled', 'fulfilled']);
    const s = await snapshot(app);
    assert.deepEqual(s.logo, [900, 150]);
    assert.equal(s.removeButtons, 1);
    assert.equal(s.logoError, '');
    assert.equal(s.status, 'Faldón de logos cargado y guardado.');
    const stored = readFileSync(join(app.localData, 'logo.png'));
    assert.deepEqual([stored.readUInt32BE(16), stored.readUInt32BE(20)], [900, 150]);
  });
});
