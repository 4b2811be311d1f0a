// "Guardar el lote como un solo PDF": when it is offered (PDF output and a
// batch of two or more), ticked by a real click, cleared when hidden, disabled
// while busy, and forgotten by the reset button.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { chooseBatch } from './input-helpers.mjs';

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
  before(async () => {
    plain = await launch({ noMediaEngine: true });
  });
  after(async () => {
    await plain?.close();
  });

  it('is not offered, since nothing could write it', async () => {
    await chooseBatch(plain, photos('sin-motor', 2));
    await plain.click('#out-pdf');
    const seen = await plain.exec(() => [
      document.getElementById('pdf-single-option').style.display,
      document.getElementById('download-btn').textContent,
    ]);
    assert.deepEqual(seen, ['none', ZIP]);
  });
});
