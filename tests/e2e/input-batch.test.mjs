// Batch selections through the real multi-file input: the limit of 50 items,
// counts, texts, the alert style, the first error, the first item installed.
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { basePixel, chooseBackground, chooseBatch, near } from './input-helpers.mjs';

const LIMIT_TEXT = 'El límite es de 50 páginas o imágenes. Reduce la selección para continuar.';

let app;
let dir;
let template;
const at = (name) => join(dir, name);

/** n photos named {prefix}-01.jpg …; the first is red, the rest a copy of one blue photo. */
function photos(prefix, n) {
  return Array.from({ length: n }, (_, i) => {
    const path = at(`${prefix}-${String(i + 1).padStart(2, '0')}.jpg`);
    if (i === 0) fx.makeJpeg(path, { width: 320, height: 240, rgb: [210, 30, 30] });
    else copyFileSync(template, path);
    return path;
  });
}
const names = (paths) => paths.map((p) => p.slice(dir.length + 1));
const pages = (file, from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${file} · página ${from + i}`);

before(async () => {
  dir = fx.makeFixtureDir();
  template = fx.makeJpeg(at('plantilla.jpg'), { width: 320, height: 240, rgb: [30, 60, 200] });
  app = await launch();
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

describe('batch selections', () => {
  it('three photos', async () => {
    const files = photos('tres', 3);
    const s = await chooseBatch(app, files);
    assert.equal(s.countText, 'Se han cargado 3 elementos.');
    assert.equal(s.countAlert, false);
    assert.equal(s.limitText, '');
    assert.equal(s.status, '3 elementos preparados.');
    assert.equal(s.statusClass, 'app-success');
    assert.equal(s.batchCount, 3);
    assert.deepEqual(s.batchNames, names(files));
    assert.equal(s.displayName, 'tres-01.jpg');
    assert.ok(near(await basePixel(app, 160, 120), [210, 30, 30, 255], 14));
    assert.equal(s.baseThumb.shown, false, 'the background zone shows no thumbnail');
    assert.equal(s.baseZoneDisabled, true);
    assert.equal(s.downloadText, 'Descargar el lote en formato ZIP');
    assert.equal(s.downloadDisabled, false);
    assert.equal(s.busy, false);
  });

  it('one photo', async () => {
    const s = await chooseBatch(app, photos('uno', 1));
    assert.equal(s.countText, 'Se han cargado 1 elemento.');
    assert.equal(s.status, '1 elemento preparado.');
    assert.equal(s.batchCount, 1);
    assert.deepEqual(s.baseThumb, { width: 320, height: 240, alt: 'Imagen base cargada', shown: true, jpeg: true });
    assert.equal(s.baseZoneDisabled, false);
    assert.equal(s.downloadText, 'Descargar imagen resultante');
  });

  it('sixty photos go over the limit', async () => {
    const files = photos('sesenta', 60);
    const s = await chooseBatch(app, files);
    assert.equal(s.countText, 'Se han cargado 60 elementos.');
    assert.equal(s.countAlert, true);
    assert.equal(s.limitText, LIMIT_TEXT);
    assert.equal(s.batchCount, 60);
    assert.deepEqual(s.batchNames, names(files.slice(0, 50)));
    assert.equal(s.displayName, 'sesenta-01.jpg');
    assert.equal(s.status, '60 elementos preparados.');
    assert.equal(s.downloadDisabled, true);
    assert.equal(s.downloadText, 'Descargar imagen resultante');
  });

  it('a new selection of at most 50 replaces an over-limit batch and clears the alert', async () => {
    const s = await chooseBatch(app, photos('despues', 2));
    assert.equal(s.countText, 'Se han cargado 2 elementos.');
    assert.equal(s.countAlert, false);
    assert.equal(s.limitText, '');
    assert.equal(s.downloadDisabled, false);
    assert.equal(s.downloadText, 'Descargar el lote en formato ZIP');
  });

  it('45 photos and a ten-page PDF keep pages 1 to 5', async () => {
    const files = [...photos('cuarenta', 45), fx.makePdf(at('diez.pdf'), { pages: 10 })];
    const s = await chooseBatch(app, files);
    assert.equal(s.batchCount, 55);
    assert.deepEqual(s.batchNames, [...names(files.slice(0, 45)), ...pages('diez.pdf', 1, 5)]);
    assert.equal(s.countAlert, true);
    assert.equal(s.limitText, LIMIT_TEXT);
  });

  it('50 photos and a three-page PDF: the PDF is counted, none of its pages kept', async () => {
    const files = [...photos('cincuenta', 50), fx.makePdf(at('tres.pdf'), { pages: 3 })];
    const s = await chooseBatch(app, files);
    assert.equal(s.batchCount, 53);
    assert.deepEqual(s.batchNames, names(files.slice(0, 50)));
    assert.equal(s.countText, 'Se han cargado 53 elementos.');
  });

  it('a 30-page PDF and 30 photos keep the pages and the first 20 photos', async () => {
    const pdf = fx.makePdf(at('treinta.pdf'), { pages: 30 });
    const more = photos('treinta', 30);
    const s = await chooseBatch(app, [pdf, ...more]);
    assert.equal(s.batchCount, 60);
    assert.deepEqual(s.batchNames, [...pages('treinta.pdf', 1, 30), ...names(more.slice(0, 20))]);
    assert.equal(s.displayName, 'treinta.pdf · página 1');
    assert.deepEqual(s.image, [1191, 1684]);
    assert.ok(near(await basePixel(app, 600, 840), [...fx.pageColour(1).map((v) => Math.round(v * 255)), 255], 14));
  });

  it('a ten-page PDF alone: ten items, page 1 in the preview, busy text while preparing', async () => {
    await app.exec(() => {
      const ctx = window.__rtvTestContext;
      const original = ctx.setBusy;
      window.__busyCalls = [];
      ctx.setBusy = (busy, text) => {
        window.__busyCalls.push([busy, text ?? null]);
        original(busy, text);
      };
    });
    const s = await chooseBatch(app, [fx.makePdf(at('solo.pdf'), { pages: 10 })]);
    assert.equal(s.batchCount, 10);
    assert.deepEqual(s.batchNames, pages('solo.pdf', 1, 10));
    assert.equal(s.status, '10 elementos preparados.');
    assert.equal(s.kind, 'pdf');
    assert.equal(s.pageNumber, 1);
    assert.deepEqual(await app.exec(() => window.__busyCalls), [
      [true, 'Preparando archivos...'],
      [false, null],
    ]);
  });

  it('documents of replaced selections are let go', async () => {
    const open = () => app.exec(() => window.__rtvOpenPdfDocuments());
    // Only the ten-page PDF of the batch before is still in use; the 30-page one went with its batch.
    assert.equal(await open(), 1);
    const s = await chooseBatch(app, [fx.makePdf(at('a.pdf'), { pages: 2 }), fx.makePdf(at('b.pdf'), { pages: 2 })]);
    assert.equal(s.batchCount, 4);
    assert.equal(await open(), 2);
    await chooseBackground(app, fx.makePdf(at('fondo.pdf'), { pages: 1 }));
    assert.equal(await open(), 1, 'a single background replaced the batch: only its own document stays');
    await chooseBackground(app, fx.makeJpeg(at('foto.jpg')));
    await chooseBatch(app, photos('sin-pdf', 2));
    assert.equal(await open(), 0);
  });

  it('documents a running save may read are kept until the page is idle again', async () => {
    const open = () => app.exec(() => window.__rtvOpenPdfDocuments());
    await chooseBatch(app, [fx.makePdf(at('guardando.pdf'), { pages: 2 })]);
    assert.equal(await open(), 1);
    // As a save does for its whole run.
    await app.exec(() => {
      window.__rtvTestState.busy = true;
    });
    await chooseBatch(app, [fx.makePdf(at('nueva.pdf'), { pages: 2 })]);
    assert.equal(await open(), 2, 'the batch being saved keeps its document');
    await chooseBackground(app, fx.makeJpeg(at('idle.jpg')));
    assert.equal(await open(), 0);
  });

  it('a damaged PDF, a text file and two photos: first error shown, two items kept', async () => {
    const two = photos('dos', 2);
    const s = await chooseBatch(app, [fx.makeDamagedPdf(at('roto.pdf')), fx.makeTextFile(at('notas.txt')), ...two]);
    assert.equal(s.batchError, 'roto.pdf: no se pudo abrir el PDF.');
    assert.equal(s.batchCount, 2);
    assert.deepEqual(s.batchNames, names(two));
    assert.equal(s.countText, 'Se han cargado 2 elementos.');
    assert.equal(s.status, '2 elementos preparados.');
  });

  it('only unsupported files: nothing usable, the background stays', async () => {
    const s = await chooseBatch(app, [fx.makeTextFile(at('a.txt')), fx.makeTextFile(at('b.txt'))]);
    assert.equal(s.countText, '');
    assert.equal(s.batchError, 'No se encontró ninguna imagen o página PDF válida.');
    assert.equal(s.batchCount, 0);
    assert.deepEqual(s.batchNames, []);
    assert.equal(s.displayName, 'dos-01.jpg');
    assert.equal(s.status, '');
    assert.equal(s.busy, false);
    assert.equal(s.baseZoneDisabled, false);
  });

  it('a first item that does not decode clears the batch and keeps the background', async () => {
    const s = await chooseBatch(app, [fx.makeEmptyFile(at('vacia.jpg')), ...photos('tras-vacia', 2)]);
    assert.equal(s.batchError, 'No se pudo convertir el archivo en imagen.');
    assert.equal(s.batchCount, 0);
    assert.equal(s.countText, '');
    assert.equal(s.countAlert, false);
    assert.equal(s.displayName, 'dos-01.jpg');
    assert.equal(s.status, '');
  });

  it('a single background replaces a batch of one', async () => {
    await chooseBatch(app, photos('lote-uno', 1));
    const s = await chooseBackground(app, fx.makeJpeg(at('fondo.jpg')));
    assert.equal(s.displayName, 'fondo.jpg');
    assert.equal(s.batchCount, 0);
    assert.deepEqual(s.batchNames, []);
    assert.equal(s.countText, '');
    assert.equal(await app.exec(() => document.getElementById('batch-input').files.length), 0);
  });
});
