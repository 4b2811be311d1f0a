// Cancel and the progress bar of a save, through the real buttons, for each
// place a result can go: the engine's archive, the engine's one PDF, the
// page's own archive and the page's own one PDF (the program without its engine). A cancelled save leaves
// nothing anywhere: no file at the target (an existing one keeps its bytes),
// no staged file in the program's folder, no temporary file beside the
// target; the page is ready and the next save works.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBatch } from './input-helpers.mjs';
import { MARCH_5_2024, ensureDir, pdfInfo, pressDownload, testZip, zipEntries } from './lib/export-fixtures.mjs';

let dir;
before(() => {
  dir = makeFixtureDir('rtv-cancel-');
});
after(() => {
  if (dir) removeFixtureDir(dir);
});

/** Files the engine staged in the program's folder (removed on commit or abandon). */
const staged = (app) => readdirSync(app.localData).filter((n) => n.startsWith('.output.'));

function photos(prefix, count) {
  return Array.from({ length: count }, (_, i) =>
    makeJpeg(join(dir, `${prefix}-${i + 1}.jpg`), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 }),
  );
}

/**
 * Presses download with the save held before item `holdAt` (a test-only gate
 * the pipeline awaits), so Cancel surely lands mid-save; records the bar and
 * the Cancel button meanwhile.
 */
async function startHeldSave(app, holdAt) {
  await app.exec((at) => {
    const bar = document.getElementById('save-progress');
    window.__bar = [];
    new MutationObserver(() => window.__bar.push({ max: bar.max, value: bar.value, hidden: bar.hidden })).observe(bar, {
      attributes: true,
    });
    window.__gate = { reached: -1 };
    window.__rtvSaveGate = (i) => {
      window.__gate.reached = i;
      if (i >= at) return new Promise(() => undefined);
    };
  }, holdAt);
  await app.click('#download-btn');
  await app.waitFor((at) => window.__gate.reached === at, { timeout: 60000, args: [holdAt] });
}

async function pressCancel(app) {
  const during = await app.exec(() => {
    const cancel = document.getElementById('cancel-btn');
    return { hidden: cancel.hidden, disabled: cancel.disabled, text: cancel.textContent, busy: window.__rtvTestState.busy };
  });
  assert.deepEqual(during, { hidden: false, disabled: false, text: 'Cancelar', busy: true }, 'Cancel is offered while the save runs');
  await app.click('#cancel-btn');
  await app.waitFor(() => !window.__rtvTestState.busy, { timeout: 10000 });
  return app.exec(() => {
    window.__rtvSaveGate = undefined;
    const status = document.getElementById('app-status');
    return {
      status: status.textContent,
      statusClass: status.className,
      downloadDisabled: document.getElementById('download-btn').disabled,
      cancelHidden: document.getElementById('cancel-btn').hidden,
      barHidden: document.getElementById('save-progress').hidden,
    };
  });
}

const READY_AFTER_CANCEL = {
  status: 'Guardado cancelado.',
  statusClass: 'app-notice',
  downloadDisabled: false,
  cancelHidden: true,
  barHidden: true,
};

async function until(what, condition, timeout = 30000) {
  for (const end = Date.now() + timeout; !condition(); ) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const SINKS = [
  { name: "the engine's archive", options: {}, target: 'lote.zip', format: '#out-png', onePdf: false },
  { name: "the engine's one PDF", options: {}, target: 'lote.pdf', format: '#out-pdf', onePdf: true },
  { name: "the page's own archive", options: { noMediaEngine: true }, target: 'lote.zip', format: '#out-jpg', onePdf: false },
  { name: "the page's own one PDF", options: { noMediaEngine: true }, target: 'lote.pdf', format: '#out-pdf', onePdf: true },
];

for (const sink of SINKS) {
  describe(`cancel: ${sink.name}`, () => {
    let app;
    let out;
    let target;
    before(async () => {
      out = ensureDir(join(dir, `elegida-${SINKS.indexOf(sink)}`));
      target = join(out, sink.target);
      app = await launch({ saveAnswer: target, ...sink.options });
    });
    after(async () => {
      await app?.close();
    });

    it('stops the save, keeps the old file, leaves nothing behind, and the next save works', async () => {
      writeFileSync(target, 'OLD BYTES');
      const files = photos(`c${SINKS.indexOf(sink)}`, 5);
      await chooseBatch(app, files);
      await app.waitFor(() => document.getElementById('app-status')?.textContent === '5 elementos preparados.', { timeout: 60000 });
      await app.click(sink.format);
      if (sink.onePdf) await app.click('#pdf-single-checkbox');

      await startHeldSave(app, 3);
      assert.deepEqual(await pressCancel(app), READY_AFTER_CANCEL);
      assert.equal(readFileSync(target, 'utf8'), 'OLD BYTES', 'the existing target keeps its bytes');
      assert.deepEqual(readdirSync(out), [sink.target], 'no temporary file beside the target');
      // The engine's folder is told to let go of the staged output; it goes shortly after.
      await until('the staged output to go', () => staged(app).length === 0);

      const bar = await app.exec(() => window.__bar);
      assert.equal(bar[0].max, 5, 'the bar counts the items');
      assert.equal(bar[0].hidden, false, 'the bar is shown during a batch save');

      const run = await pressDownload(app);
      const name = sink.onePdf ? '05-03-24 (lote de archivos).pdf' : '05-03-24 (lote de archivos).zip';
      assert.equal(run.status, `Archivo guardado: ${name}`);
      if (sink.onePdf) assert.equal(pdfInfo(target).pages, 5);
      else {
        testZip(target);
        assert.equal(zipEntries(target).length, 5);
      }
      assert.deepEqual(readdirSync(out), [sink.target]);
      assert.deepEqual(staged(app), []);
    });
  });
}

describe('the progress bar', () => {
  let app;
  let target;
  before(async () => {
    target = join(ensureDir(join(dir, 'barra')), 'lote.zip');
    app = await launch({ saveAnswer: target });
  });
  after(async () => {
    await app?.close();
  });

  it('counts the items written, labelled, and is hidden when idle', async () => {
    await chooseBatch(app, photos('b', 4));
    await app.waitFor(() => document.getElementById('app-status')?.textContent === '4 elementos preparados.', { timeout: 60000 });
    const idle = await app.exec(() => {
      const bar = document.getElementById('save-progress');
      window.__bar = [];
      new MutationObserver(() => window.__bar.push({ max: bar.max, value: bar.value, hidden: bar.hidden })).observe(bar, {
        attributes: true,
      });
      return { hidden: bar.hidden, label: bar.getAttribute('aria-label'), tag: bar.tagName };
    });
    assert.deepEqual(idle, { hidden: true, label: 'Progreso del guardado', tag: 'PROGRESS' });
    const run = await pressDownload(app);
    assert.equal(run.status, 'Archivo guardado: 05-03-24 (lote de archivos).zip');
    const seen = await app.exec(() => window.__bar);
    const shown = seen.filter((s) => !s.hidden);
    assert.ok(shown.every((s) => s.max === 4), 'max is the number of items');
    assert.deepEqual([...new Set(shown.map((s) => s.value))], [0, 1, 2, 3, 4], 'the value rises item by item');
    assert.equal(seen.at(-1).hidden, true, 'hidden again once the save is over');
  });
});

describe('closing the window during a save', () => {
  it('leaves no staged file and no file at the target', async () => {
    const out = ensureDir(join(dir, 'cerrada'));
    const target = join(out, 'lote.zip');
    const app = await launch({ saveAnswer: target, keepDataHome: true });
    try {
      await chooseBatch(app, photos('w', 4));
      await app.waitFor(() => document.getElementById('app-status')?.textContent === '4 elementos preparados.', { timeout: 60000 });
      await startHeldSave(app, 2);
      await until('the output to be staged', () => staged(app).length === 1);
    } finally {
      await app.close();
    }
    try {
      assert.deepEqual(staged(app), [], 'the staged output went with the window');
      assert.deepEqual(readdirSync(out), []);
    } finally {
      removeFixtureDir(app.dataHome);
    }
  });
});
