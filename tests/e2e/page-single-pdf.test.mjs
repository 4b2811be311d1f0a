// "Guardar el lote como un solo PDF": when it is offered (PDF output and a
// batch of two or more), ticked by a real click, cleared when hidden, disabled
// while busy, and forgotten by the reset button; without the program's engine
// it is offered too and the page writes the document.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch } from './input-helpers.mjs';
import { pdfInfo, pressDownload } from './lib/export-fixtures.mjs';

const ZIP = 'Descargar el lote en formato ZIP';
const ONE_PDF = 'Descargar el lote en un solo PDF';
const SINGLE = 'Descargar imagen resultante';

let app;
let dir;

/** n copies of one small photo. */
function photos(prefix, n) {
  const template = join(dir, 'plantilla.jpg');
  return Array.from({ length: n }, (_, i) => {
    const path = join(dir, `${prefix}-${String(i + 1).padStart(2, '0')}.jpg`);
    copyFileSync(template, path);
    return path;
  });
}

/** [shown, aria-hidden, checked, disabled, state flag, download text] */
function option() {
  return app.exec(() => {
    const box = document.getElementById('pdf-single-option');
    const input = document.getElementById('pdf-single-checkbox');
    return [
      box.style.display === 'flex' && box.offsetParent !== null,
      box.getAttribute('aria-hidden'),
      input.checked,
      input.disabled,
      window.__rtvTestState.batchAsOnePdf,
      document.getElementById('download-btn').textContent,
    ];
  });
}

before(async () => {
  dir = fx.makeFixtureDir('rtv-single-pdf-');
  fx.makeJpeg(join(dir, 'plantilla.jpg'), { width: 320, height: 240, rgb: [30, 60, 200] });
  app = await launch();
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

describe('one PDF for the batch', () => {
  it('is hidden at start, and for PNG and JPG', async () => {
    assert.deepEqual(await option(), [false, 'true', false, false, false, SINGLE]);
    await chooseBatch(app, photos('dos', 2));
    assert.deepEqual(await option(), [false, 'true', false, false, false, ZIP]);
    await app.click('#out-jpg');
    assert.deepEqual(await option(), [false, 'true', false, false, false, ZIP]);
  });

  it('is offered for PDF with a batch of two, off, and a click ticks it', async () => {
    await app.click('#out-pdf');
    assert.deepEqual(await option(), [true, 'false', false, false, false, ZIP]);
    await app.click('#pdf-single-checkbox');
    assert.deepEqual(await option(), [true, 'false', true, false, true, ONE_PDF]);
    await app.click('#pdf-single-checkbox');
    assert.deepEqual(await option(), [true, 'false', false, false, false, ZIP]);
  });

  it('leaving PDF unticks it; coming back shows it off', async () => {
    await app.click('#pdf-single-checkbox');
    await app.click('#out-png');
    assert.deepEqual(await option(), [false, 'true', false, false, false, ZIP]);
    await app.click('#out-pdf');
    assert.deepEqual(await option(), [true, 'false', false, false, false, ZIP]);
  });

  it('is disabled while busy and keeps its tick', async () => {
    await app.click('#pdf-single-checkbox');
    const busy = await app.exec(() => {
      window.__rtvTestContext.setBusy(true, 'Procesando archivos...');
      const input = document.getElementById('pdf-single-checkbox');
      const during = [input.disabled, input.checked];
      window.__rtvTestContext.setBusy(false);
      return [...during, input.disabled, input.checked];
    });
    assert.deepEqual(busy, [true, true, false, true]);
  });

  it('a batch of one hides it; fifty offer it', async () => {
    await chooseBatch(app, photos('uno', 1));
    assert.deepEqual(await option(), [false, 'true', false, false, false, SINGLE]);
    await chooseBatch(app, photos('cincuenta', 50));
    assert.deepEqual(await option(), [true, 'false', false, false, false, ZIP]);
    await app.click('#pdf-single-checkbox');
    assert.deepEqual(await option(), [true, 'false', true, false, true, ONE_PDF]);
  });

  it('the reset button forgets it', async () => {
    await app.exec(() => {
      window.__beforeReset = true;
    });
    await app.click('#boton-reiniciar');
    await app.waitFor(() => !window.__beforeReset && document.readyState === 'complete' && window.__rtvTestState, {
      timeout: 20000,
    });
    assert.deepEqual(await option(), [false, 'true', false, false, false, SINGLE]);
    await chooseBatch(app, photos('otra', 2));
    await app.click('#out-pdf');
    assert.deepEqual(await option(), [true, 'false', false, false, false, ZIP]);
  });
});

describe('one PDF for the batch without the program\'s engine', () => {
  let plain;
  let out;
  before(async () => {
    out = join(dir, 'sin-motor.pdf');
    plain = await launch({ noMediaEngine: true, saveAnswer: out });
  });
  after(async () => {
    await plain?.close();
  });

  const words = (page) => execFileSync('pdftotext', ['-f', String(page), '-l', String(page), out, '-']).toString();

  it('is offered, and the page writes it: a page per item, a PDF page still text', async () => {
    const text = fx.makePdf(join(dir, 'texto.pdf'), { pages: [{ color: [1, 1, 1], text: 'Palabras sin motor', marker: false }] });
    await chooseBatch(plain, [...photos('sin-motor', 1), text]);
    await plain.click('#out-pdf');
    const seen = await plain.exec(() => [
      document.getElementById('pdf-single-option').style.display,
      document.getElementById('download-btn').textContent,
    ]);
    assert.deepEqual(seen, ['flex', ZIP]);
    await plain.click('#pdf-single-checkbox');
    assert.equal(await plain.exec(() => document.getElementById('download-btn').textContent), ONE_PDF);
    rmSync(out, { force: true });
    const run = await pressDownload(plain);
    assert.match(run.status, /^Archivo guardado: sin-motor\.pdf$/);
    assert.deepEqual(await plain.exec(() => window.__rtvSinglePdfPages), ['raster', 'vector']);
    assert.deepEqual(pdfInfo(out), { pages: 2, width: 595.28, height: 841.89 });
    assert.match(words(2), /Palabras sin motor/);
    assert.doesNotMatch(words(1), /Palabras/);
  });

  it('a PDF page saved alone as PDF keeps its words', async () => {
    await chooseBackground(plain, fx.makePdf(join(dir, 'sola.pdf'), { pages: [{ color: [1, 1, 1], text: 'Pagina sola', marker: false }] }));
    await plain.click('#out-pdf');
    rmSync(out, { force: true });
    const run = await pressDownload(plain);
    assert.match(run.status, /^Archivo guardado: sin-motor\.pdf$/);
    assert.deepEqual(await plain.exec(() => window.__rtvSinglePdfPages), ['vector']);
    assert.equal(pdfInfo(out).pages, 1);
    assert.match(words(1), /Pagina sola/);
  });
});
