// The real GTK save dialog, answered with the keyboard as a person would:
// the page keeps running while it is open; Escape answers null.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';

const work = mkdtempSync(join(tmpdir(), 'rtv-dialog-'));
let app;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  app = await launch();
});
after(async () => {
  await app?.close();
});

/** Runs xdotool on the program's display; a failed command fails the test. */
function xdotool(...args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8', timeout: 30000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed (${r.status}): ${r.error ?? r.stderr}`);
  return r;
}

function visibleWindows() {
  // search exits with 1 when it finds nothing, which is an answer here.
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', ''], { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8' });
  if (r.status !== 0 && r.status !== 1) throw new Error(`xdotool search failed (${r.status}): ${r.stderr}`);
  return new Set(r.stdout.trim().split('\n').filter(Boolean));
}

// The dialog has no title of its own: find the window that appeared.
async function waitForDialog(known) {
  const end = Date.now() + 30000;
  while (Date.now() < end) {
    const fresh = [...visibleWindows()].filter((w) => !known.has(w));
    for (const w of fresh) {
      const geometry = xdotool('getwindowgeometry', w).stdout;
      const m = geometry.match(/Geometry: (\d+)x(\d+)/);
      if (m && Number(m[1]) > 200 && Number(m[2]) > 200) return w;
    }
    await sleep(100);
  }
  throw new Error('the save dialog did not appear');
}

test('choosing a name in the dialog answers its path and makes it writable', async () => {
  const known = visibleWindows();
  await app.exec(() => {
    window.answer = undefined;
    window.ticks = 0;
    window.timer = setInterval(() => window.ticks++, 20);
    window.__rtvChannel.request('choose_output_path', { filename: '05-03-2024.png' }).then(
      (v) => (window.answer = { ok: true, v }),
      (e) => (window.answer = { ok: false, e: e.message }),
    );
    return true;
  });
  const dialog = await waitForDialog(known);
  // The page goes on while the dialog is open.
  const before = await app.exec(() => window.ticks);
  const after = await app.waitFor((b) => window.ticks > b + 5 && window.ticks, { args: [before], timeout: 30000 });
  assert.ok(after > before + 5, `page timers ran while the dialog was open (${before} -> ${after})`);
  assert.ok(visibleWindows().has(dialog), 'the dialog is still open');
  assert.equal(await app.exec(() => window.answer ?? null), null);

  const target = join(work, 'elegido.png');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', target);
  xdotool('key', 'Return');
  const answer = await app.waitFor(() => window.answer, { timeout: 10000 });
  assert.deepEqual(answer, { ok: true, v: target });

  const written = await app.exec(async (p) => {
    await window.__rtvChannel.request('write_file', undefined, new TextEncoder().encode('DATA'), {
      path: encodeURIComponent(p),
    });
    return true;
  }, target);
  assert.equal(written, true);
  assert.equal(readFileSync(target, 'utf8'), 'DATA');
});

test('Escape cancels: the answer is null', async () => {
  const known = visibleWindows();
  await app.exec(() => {
    window.answer = undefined;
    window.__rtvChannel.request('choose_output_path', { filename: 'x (lote de archivos).zip' }).then(
      (v) => (window.answer = { ok: true, v }),
      (e) => (window.answer = { ok: false, e: e.message }),
    );
    return true;
  });
  const dialog = await waitForDialog(known);
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', 'Escape');
  const answer = await app.waitFor(() => window.answer, { timeout: 10000 });
  assert.deepEqual(answer, { ok: true, v: null });
});
