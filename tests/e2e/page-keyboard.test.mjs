// Every task by keyboard alone in the real program: real key presses through
// WebDriver, the results checked on the preview and in the state, the focus
// followed from control to control, and what a screen reader hears (the
// status line, the save's progress, the busy download button) read from
// outside through the accessibility tree.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { accessibleElement } from './lib/accessibility.mjs';
import { makePng } from './lib/fixtures.mjs';
import { KEY, canvasPixels, columnPhoto, leftColumn, nextFrames, photoColumn, pressKeys } from './edit-helpers.mjs';
import { KEYS, SHIFT, chord, focused, tabTo } from './page-helpers.mjs';

const SLACK = 540;
const STEP = 1620 / 100;

/**
 * The file pickers answer with the given files, as a person choosing them
 * would: the input's files are set and it reports a change. The focus stays
 * where the keyboard left it (WebDriver's own way of setting files would move
 * it to the input).
 */
async function answerPickers(app, answers) {
  const encoded = Object.fromEntries(
    Object.entries(answers).map(([id, paths]) => [id, paths.map((p) => [p.split('/').pop(), readFileSync(p).toString('base64')])]),
  );
  await app.exec((encoded) => {
    window.__pickerOpened = [];
    for (const [id, files] of Object.entries(encoded)) {
      const input = document.getElementById(id);
      input.onclick = (e) => {
        e.preventDefault();
        window.__pickerOpened.push(id);
        const chosen = new DataTransfer();
        for (const [name, b64] of files) {
          chosen.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
        }
        input.files = chosen.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      };
    }
  }, encoded);
}

describe('every task by keyboard alone', () => {
  let app;
  let dir;
  let saved;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'rtv-keyboard-'));
    saved = join(dir, 'guardado.png');
    const photo = columnPhoto(dir, 'columnas.png', 1620, 1080);
    const batch = [1, 2, 3].map((i) => makePng(join(dir, `lote-${i}.png`), { width: 400, height: 300, rgb: [60 * i, 90, 90] }));
    app = await launch({ accessible: true, saveAnswer: saved });
    await answerPickers(app, { 'base-input': [photo], 'batch-input': batch });
  });
  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('loads the photo through its zone: the focus stays in the zone when its button goes away', async () => {
    await tabTo(app, '#base-load-btn');
    await pressKeys(app, KEYS.enter);
    await app.waitFor(() => !!window.__rtvTestState.baseImage && !window.__rtvTestState.busy, { timeout: 30000 });
    assert.deepEqual(await app.exec(() => window.__pickerOpened), ['base-input']);
    assert.equal(await focused(app), 'base-drop');
  });

  it('reframes with the arrows on the preview: 1 % of the photo, 10 % with Shift; Enter and Escape leave', async () => {
    await tabTo(app, '#format-square');
    await pressKeys(app, KEYS.enter);
    await tabTo(app, '#btn-crop-toggle');
    await pressKeys(app, KEYS.space);
    assert.equal(await focused(app), 'canvas');
    assert.equal(await leftColumn(app), SLACK / 2);

    // [keys, photo column then at the preview's left edge]
    const MOVES = [
      [[KEY.ArrowRight], SLACK / 2 - STEP],
      [[SHIFT, KEY.ArrowLeft], SLACK / 2 - STEP + 10 * STEP],
      [[SHIFT, KEY.ArrowLeft], SLACK],
      [[KEY.ArrowUp], SLACK],
    ];
    for (const [keys, column] of MOVES) {
      await (keys.length === 2 ? chord(app, ...keys) : pressKeys(app, ...keys));
      await nextFrames(app);
      const got = await leftColumn(app);
      assert.ok(Math.abs(got - column) <= 1, `after ${JSON.stringify(keys)}: left column ${got}, expected ${column}`);
    }
    await pressKeys(app, KEYS.enter);
    assert.deepEqual(await app.exec(() => [window.__rtvTestState.cropMode, window.__rtvTestState.panX]), [false, 1]);
    assert.equal(await focused(app), 'btn-crop-toggle', 'the focus goes back to the button that started the mode');

    await pressKeys(app, KEYS.enter);
    assert.equal(await focused(app), 'canvas');
    await pressKeys(app, KEY.Escape);
    assert.equal(await app.exec(() => window.__rtvTestState.cropMode), false);
    assert.equal(await focused(app), 'btn-crop-toggle');
  });

  it('places and resizes the mark by keys; the dialog keeps the focus and gives it back', async () => {
    await tabTo(app, '#mark-add');
    await pressKeys(app, KEYS.enter);
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog[open] .mark-variant').length === 8, { timeout: 30000 });
    // Round and round the dialog both ways: the focus never leaves it.
    const outside = [];
    for (let i = 0; i < 24; i++) {
      await (i < 16 ? pressKeys(app, KEYS.tab) : chord(app, SHIFT, KEYS.tab));
      if (!(await app.exec(() => !!document.activeElement?.closest('dialog.mark-dialog')))) outside.push(await focused(app));
    }
    assert.deepEqual(outside, []);

    await tabTo(app, '.mark-variant[data-variant="horizontal"]');
    await pressKeys(app, KEYS.space);
    await tabTo(app, '.mark-box');
    await pressKeys(app, KEY.ArrowRight);
    await chord(app, SHIFT, KEY.ArrowDown);
    await pressKeys(app, '+');
    await tabTo(app, '.mark-handle.se');
    await pressKeys(app, KEY.ArrowRight);
    await tabTo(app, '.mark-accept');
    await pressKeys(app, KEYS.enter);

    // On the 1080 × 1080 canvas, the horizontal variant (1186 × 384): from the
    // centre and 108 px wide, 1 % right, 10 % down, 5 % wider around its
    // centre (113.4 px), then its lower right corner 1 % further right (124.2 px).
    const a = 1186 / 384;
    const want = { variant: 'horizontal', background: 'none', centerX: (494.1 + 62.1) / 1080, centerY: (648 + 5.4 / a) / 1080, widthRatio: 0.115 };
    const mark = await app.exec(() => window.__rtvTestState.talveaMark);
    for (const k of ['centerX', 'centerY', 'widthRatio']) assert.ok(Math.abs(mark[k] - want[k]) < 1e-9, `${k}: ${mark[k]}, expected ${want[k]}`);
    assert.deepEqual([mark.variant, mark.background], [want.variant, want.background]);
    assert.equal(await app.exec(() => document.querySelector('dialog.mark-dialog')), null);
    assert.equal(await focused(app), 'mark-edit', 'the opener is hidden now, so its sibling takes the focus');

    // The preview shows the mark across its middle row, and the photo's own columns above it.
    const left = await leftColumn(app);
    const xs = Array.from({ length: 21 }, (_, k) => 494.1 + 62.1 - 62.1 + (k * 124.2) / 20);
    const cy = want.centerY * 1080;
    const across = await canvasPixels(app, '#canvas', xs.map((x) => [x, cy]));
    const above = await canvasPixels(app, '#canvas', xs.map((x) => [x, 100]));
    const isPhoto = (px, x) => Math.abs(photoColumn(px) - (left + Math.floor(x))) <= 1;
    assert.ok(across.some((px, k) => !isPhoto(px, xs[k])), 'the mark is drawn on the preview');
    assert.ok(above.every((px, k) => isPhoto(px, xs[k])), 'the photo is drawn above it');

    await pressKeys(app, KEYS.enter);
    await app.waitFor(() => !!document.querySelector('dialog.mark-dialog[open]'), { timeout: 30000 });
    await pressKeys(app, KEY.Escape);
    await app.waitFor(() => !document.querySelector('dialog.mark-dialog'));
    assert.equal(await focused(app), 'mark-edit');
    assert.deepEqual(await app.exec(() => window.__rtvTestState.talveaMark), mark, 'Escape leaves the mark as it was');
  });

  it('chooses options with Space and Enter', async () => {
    await tabTo(app, '#out-pdf');
    await pressKeys(app, KEYS.space);
    await tabTo(app, '#pdf-compact-checkbox');
    const ticked = [];
    for (const key of [KEYS.space, KEYS.enter, KEYS.enter]) {
      await pressKeys(app, key);
      ticked.push(await app.exec(() => [document.getElementById('pdf-compact-checkbox').checked, window.__rtvTestState.pdfCompact]));
    }
    assert.deepEqual(ticked, [[true, true], [false, false], [true, true]]);
    assert.equal(await app.exec(() => window.__rtvTestState.outputFormat), 'pdf');
    await tabTo(app, '#out-png', { backwards: true });
    await pressKeys(app, KEYS.enter);
    await tabTo(app, '#ts-yes');
    await pressKeys(app, KEYS.enter);
    assert.deepEqual(await app.exec(() => [window.__rtvTestState.outputFormat, window.__rtvTestState.timestampEnabled]), ['png', true]);
  });

  it('saves with Enter; the status line tells it to a screen reader', async () => {
    await tabTo(app, '#download-btn');
    await pressKeys(app, KEYS.enter);
    const status = await accessibleElement(app.env, 'app-status', { match: '^Archivo guardado: ' });
    assert.deepEqual([status.role, status.attrs.live], ['status bar', 'polite']);
    await app.waitFor(() => !window.__rtvTestState.busy, { timeout: 30000 });
    assert.ok(existsSync(saved));
    assert.equal(await focused(app), 'download-btn');
  });

  it('a batch save is followed through its bar and stopped with Cancel, by keys', async () => {
    await tabTo(app, '#batch-load-btn', { backwards: true });
    await pressKeys(app, KEYS.enter);
    await app.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', { timeout: 60000 });
    assert.equal(await focused(app), 'batch-load-btn');
    // The save is held before its third item (a gate the pipeline awaits in test builds).
    await app.exec(() => {
      window.__gate = -1;
      window.__rtvSaveGate = (i) => {
        window.__gate = i;
        if (i >= 2) return new Promise(() => undefined);
      };
    });
    await tabTo(app, '#download-btn');
    await pressKeys(app, KEYS.enter);
    await app.waitFor(() => window.__gate === 2, { timeout: 60000 });
    assert.equal(await focused(app), 'cancel-btn', 'the disabled download button hands the focus to Cancel');

    const bar = await accessibleElement(app.env, 'save-progress', { attr: 'valuetext', match: '^[0-2] de 3$' });
    assert.deepEqual([bar.role, bar.name], ['progress bar', 'Progreso del guardado']);
    assert.ok((await accessibleElement(app.env, 'download-btn')).states.includes('busy'));

    await pressKeys(app, KEYS.enter);
    const status = await accessibleElement(app.env, 'app-status', { match: 'cancelado' });
    assert.equal(status.text, 'Guardado cancelado.');
    await app.waitFor(() => !window.__rtvTestState.busy, { timeout: 30000 });
    assert.equal(await focused(app), 'download-btn');
  });
});
