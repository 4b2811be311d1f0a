// Cancel and the progress bar of a save, through the real buttons, for each
// place a result can go: the engine's archive, the engine's one PDF, the
// page's own archive and the page's own one PDF (the program without its
// engine). A cancelled save leaves nothing anywhere: no file at the target
// (an existing one keeps its bytes), no staged file in the program's folder,
// nothing new in the web view's storage (where a page-side spool would go),
// no temporary file beside the target; the page is ready and the next save
// works. The program's web view offers the page no private file system, so
// the page's own sinks hold the result in memory until the commit.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBatch } from './input-helpers.mjs';
import {
  MARCH_5_2024,
  ensureDir,
  pdfInfo,
  pressDownload,
  stagedOutputs,
  testZip,
  untilNothingStaged,
  webViewStorage,
  zipEntries,
} from './lib/export-fixtures.mjs';

let dir;
before(() => {
  dir = makeFixtureDir('rtv-cancel-');
});
after(() => {
  if (dir) removeFixtureDir(dir);
});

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

const ZIP = '05-03-24 (lote de archivos).zip';
const PDF = '05-03-24 (lote de archivos).pdf';
// `staged`: the files a running save keeps in the program's folder (the engine's output).
const SINKS = [
  { name: "the engine's archive", options: {}, target: ZIP, format: '#out-png', onePdf: false, staged: 1 },
  { name: "the engine's one PDF", options: {}, target: PDF, format: '#out-pdf', onePdf: true, staged: 1 },
  { name: "the page's own archive", options: { noMediaEngine: true }, target: ZIP, format: '#out-jpg', onePdf: false, staged: 0 },
  { name: "the page's own one PDF", options: { noMediaEngine: true }, target: PDF, format: '#out-pdf', onePdf: true, staged: 0 },
];

/** What a save keeps on disk: staged outputs, and the web view's storage. */
function onDisk(app) {
  return { staged: stagedOutputs(app).length, storage: webViewStorage(app) };
}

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

      const storage = webViewStorage(app);
      await startHeldSave(app, 3);
      assert.deepEqual(onDisk(app), { staged: sink.staged, storage }, 'the result so far, where this sink keeps it');
      assert.deepEqual(await pressCancel(app), READY_AFTER_CANCEL);
      assert.equal(readFileSync(target, 'utf8'), 'OLD BYTES', 'the existing target keeps its bytes');
      assert.deepEqual(readdirSync(out), [sink.target], 'no temporary file beside the target');
      // The engine's folder is told to let go of the staged output; it goes shortly after.
      await untilNothingStaged(app);
      assert.deepEqual(webViewStorage(app), storage, "nothing left in the web view's storage");

      const bar = await app.exec(() => window.__bar);
      assert.equal(bar[0].max, 5, 'the bar counts the items');
      assert.equal(bar[0].hidden, false, 'the bar is shown during a batch save');

      const run = await pressDownload(app);
      assert.equal(run.status, `Archivo guardado: ${sink.target}`);
      if (sink.onePdf) assert.equal(pdfInfo(target).pages, 5);
      else {
        testZip(target);
        assert.equal(zipEntries(target).length, 5);
      }
      assert.deepEqual(readdirSync(out), [sink.target]);
      assert.deepEqual(onDisk(app), { staged: 0, storage });
    });
  });
}

for (const sink of SINKS) {
  describe(`the progress bar: ${sink.name}`, () => {
    let app;
    let target;
    before(async () => {
      target = join(ensureDir(join(dir, `barra-${SINKS.indexOf(sink)}`)), sink.target);
      app = await launch({ saveAnswer: target, ...sink.options });
    });
    after(async () => {
      await app?.close();
    });

    it('counts the items written, labelled, and is hidden when idle', async () => {
      await chooseBatch(app, photos(`b${SINKS.indexOf(sink)}`, 4));
      await app.waitFor(() => document.getElementById('app-status')?.textContent === '4 elementos preparados.', { timeout: 60000 });
      await app.click(sink.format);
      if (sink.onePdf) await app.click('#pdf-single-checkbox');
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
      assert.equal(run.status, `Archivo guardado: ${sink.target}`);
      const seen = await app.exec(() => window.__bar);
      const shown = seen.filter((s) => !s.hidden);
      assert.ok(shown.every((s) => s.max === 4), 'max is the number of items');
      assert.deepEqual([...new Set(shown.map((s) => s.value))], [0, 1, 2, 3, 4], 'the value rises item by item');
      assert.equal(seen.at(-1).hidden, true, 'hidden again once the save is over');
    });
  });
}

describe('closing the window during a save', () => {
  it('leaves no staged file and no file at the target', async () => {
    const out = ensureDir(join(dir, 'cerrada'));
    const target = join(out, 'lote.zip');
    const app = await launch({ saveAnswer: target, keepDataHome: true });
    try {
      await chooseBatch(app, photos('w', 4));
      await app.waitFor(() => document.getElementById('app-status')?.textContent === '4 elementos preparados.', { timeout: 60000 });
      await startHeldSave(app, 2);
      await until('the output to be staged', () => stagedOutputs(app).length === 1);
    } finally {
      await app.close();
    }
    try {
      assert.deepEqual(stagedOutputs(app), [], 'the staged output went with the window');
      assert.deepEqual(readdirSync(out), []);
    } finally {
      removeFixtureDir(app.dataHome);
    }
  });
});
