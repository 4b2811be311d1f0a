// A batch chosen while a save runs: the download button stays busy until the
// save itself ends, and the save writes the batch it started with.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBatch } from './input-helpers.mjs';
import { zipEntries } from './lib/export-fixtures.mjs';

let app;
let dir;
let out;

before(async () => {
  dir = makeFixtureDir('rtv-overlap-');
  out = join(dir, 'lote.zip');
  app = await launch({ saveAnswer: out });
});
after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

it('a load that ends during a save does not free the download button', async () => {
  const first = Array.from({ length: 8 }, (_, i) =>
    makeJpeg(join(dir, `a${i}.jpg`), { width: 3000, height: 2250, photo: true, dateTimeOriginal: '2024:03:05 10:00:00' }),
  );
  const second = [0, 1].map((i) => makeJpeg(join(dir, `b${i}.jpg`), { width: 400, height: 300 }));
  await chooseBatch(app, first);
  await app.waitFor(() => document.getElementById('app-status')?.textContent === '8 elementos preparados.', { timeout: 60000 });

  // The save asks for its path through the page's fetch: hold that request
  // until the second batch has loaded, so the load surely ends mid-save.
  await app.exec(() => {
    const real = window.fetch;
    let release;
    const gate = new Promise((r) => (release = r));
    window.__saveGate = { held: 0, release };
    window.fetch = async (input, init) => {
      if (String(input).endsWith('/__channel/choose_output_path')) {
        window.__saveGate.held++;
        await gate;
      }
      return real(input, init);
    };
    window.seen = [];
    const button = document.getElementById('download-btn');
    new MutationObserver(() => window.seen.push({ text: button.textContent, disabled: button.disabled })).observe(button, {
      attributes: true,
      childList: true,
      characterData: true,
      subtree: true,
    });
    button.click();
    return true;
  });
  // Any item of the save: eight photos may pass before a look at the button.
  await app.waitFor(() => /^Procesando \d\/8/.test(document.getElementById('download-btn').textContent), { timeout: 60000 });

  await app.setFiles('#batch-input', second);
  await app.waitFor(() => document.getElementById('app-status')?.textContent === '2 elementos preparados.', { timeout: 60000 });
  const during = await app.exec(() => ({
    batchCount: window.__rtvTestState.batchCount,
    disabled: document.getElementById('download-btn').disabled,
    busy: window.__rtvTestState.busy,
    text: document.getElementById('download-btn').textContent,
  }));
  assert.equal(during.batchCount, 2, 'the second batch has loaded');
  assert.equal(during.disabled, true, 'still disabled while the save runs');
  assert.equal(during.busy, true);
  assert.match(during.text, /^Procesando \d\/8\.\.\.$/, 'the button shows the save');

  // All eight items are done and the save waits for its path: still busy.
  await app.waitFor(() => window.__saveGate.held === 1, { timeout: 120000 });
  const waiting = await app.exec(() => ({
    disabled: document.getElementById('download-btn').disabled,
    busy: window.__rtvTestState.busy,
    text: document.getElementById('download-btn').textContent,
  }));
  assert.deepEqual(waiting, { disabled: true, busy: true, text: 'Procesando 8/8...' });
  await app.exec(() => window.__saveGate.release());

  await app.waitFor(() => document.getElementById('app-status')?.textContent.startsWith('Archivo guardado'), {
    timeout: 120000,
  });
  const seen = await app.exec(() => window.seen);
  const freed = seen.findIndex((s) => !s.disabled);
  const lastProgress = seen.map((s) => s.text).lastIndexOf('Procesando 8/8...');
  assert.ok(lastProgress >= 0, 'progress reached the last item');
  assert.ok(freed === -1 || freed > lastProgress, 'the button was not enabled before the save finished');
  assert.equal(zipEntries(out).length, 8, 'the archive holds the batch the save started with');
  const idle = await app.exec(() => ({
    text: document.getElementById('download-btn').textContent,
    disabled: document.getElementById('download-btn').disabled,
  }));
  assert.deepEqual(idle, { text: 'Descargar el lote en formato ZIP', disabled: false });
});
