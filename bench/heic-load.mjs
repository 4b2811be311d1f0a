#!/usr/bin/env node
// Prints what loading a 12 MP HEIC background costs with the page's own HEIC
// decoder (libheif's WebAssembly build in a worker) in both engines: the
// program's WebKitGTK web view and headless Chromium on the web app build.
// Time from the file input's change event to the status line's "… cargado."
// (decode, PNG with the profile, the engine's PNG decode, capture date,
// thumbnail, first preview draw) and the longest event-loop stall meanwhile.
// Cases: one 4032 x 3024 picture, and the 8 x 6 grid of 512 px tiles phones
// write (4096 x 3072) with an ICC profile. heif-convert is the native reference.
// Then, in Chromium, a batch of 12 such photos saved as a ZIP of JPGs with the
// HEIC decoder pool capped at one worker and with its two workers, in turns on
// fresh pages: the save's time, the HEIC decodes' span (first file handed to a
// worker to last picture back) and one decode's mean time.
// Run after building: node bench/heic-load.mjs [runs]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { launchChromium, serveStatic, webDir } from '../tests/e2e/lib/chromium.mjs';
import { makeHeic, makePhoneHeic } from '../tests/e2e/lib/fixtures.mjs';
import { chooseBatch, clearMessages, settle } from '../tests/e2e/input-helpers.mjs';
import { pressDownload } from '../tests/e2e/lib/export-fixtures.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-heic-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (ms) => (Number.isNaN(ms) ? 'n/a' : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`).padStart(8);

console.log('making fixtures (ImageMagick plasma, heif-enc, the fixture writer)...');
const cases = [
  { label: '4032 x 3024, one picture', file: makeHeic(join(dir, 'foto.heic'), { width: 4032, height: 3024, photo: true }) },
  { label: '4096 x 3072, 8 x 6 grid, ICC', file: makePhoneHeic(join(dir, 'rejilla.heic'), { photo: true, columns: 8, rows: 6, quality: 80, icc: 'adobe' }) },
];

function native(file) {
  const t0 = performance.now();
  const r = spawnSync('heif-convert', [file, join(dir, 'ref.png')], { stdio: 'ignore' });
  return r.status === 0 ? performance.now() - t0 : NaN;
}

async function installProbe(client) {
  await client.exec(() => {
    if (window.__probe) return;
    const probe = { start: 0, end: 0, last: performance.now(), max: 0, running: false };
    window.__probe = probe;
    setInterval(() => {
      const now = performance.now();
      if (probe.running) probe.max = Math.max(probe.max, now - probe.last);
      probe.last = now;
    }, 4);
    document.getElementById('base-input').addEventListener(
      'change',
      () => {
        Object.assign(probe, { start: performance.now(), max: 0, end: 0, running: true });
        probe.last = probe.start;
      },
      true,
    );
    new MutationObserver(() => {
      if (probe.running && document.getElementById('app-status').textContent.endsWith(' cargado.')) {
        probe.end = performance.now();
        probe.running = false;
      }
    }).observe(document.getElementById('app-status'), { childList: true, characterData: true, subtree: true });
  });
}

async function loadOnce(client, file) {
  await clearMessages(client);
  await client.setFiles('#base-input', [file]);
  await settle(client, 120000);
  const r = await client.exec(() => ({ ...window.__probe, error: document.querySelector('#base-drop .error-message').textContent }));
  if (r.error || !r.end) throw new Error(`load failed: ${r.error || 'no status'}`);
  return { ms: r.end - r.start, stall: r.max };
}

async function measure(engine, client) {
  await installProbe(client);
  for (const c of cases) {
    const runs = [];
    for (let i = 0; i <= RUNS; i++) {
      const copy = join(dir, `${engine}-${i}-${c.file.split('/').pop()}`);
      copyFileSync(c.file, copy);
      runs.push(await loadOnce(client, copy));
    }
    const [first, ...rest] = runs;
    console.log(
      `${engine.padEnd(10)}${c.label.padEnd(32)}${fmt(first.ms)}${fmt(first.stall)} ${fmt(median(rest.map((r) => r.ms)))}${fmt(median(rest.map((r) => r.stall)))}`,
    );
  }
}

const BATCH = 12;

// Before the page's scripts: the testable page, a stand-in for the save dialog
// (a file of the origin's private file system), and a watch on the messages
// of the HEIC workers.
const BATCH_START = `
  window.__RTV_TESTABLE__ = true;
  window.showSaveFilePicker = async (options) => (await navigator.storage.getDirectory()).getFileHandle(options.suggestedName, { create: true });
  window.__heic = { first: 0, last: 0, sent: new Map(), took: [] };
  const NativeWorker = window.Worker;
  window.Worker = class extends NativeWorker {
    constructor(url, options) {
      super(url, options);
      if (options?.name !== 'heic') return;
      const watch = window.__heic;
      const post = this.postMessage.bind(this);
      this.postMessage = (m, t) => {
        if (m?.kind === 'decode') {
          watch.first ||= performance.now();
          watch.sent.set(m.id, performance.now());
        }
        return post(m, t);
      };
      this.addEventListener('message', (e) => {
        if (e.data?.kind !== 'reply') return;
        watch.last = performance.now();
        watch.took.push(watch.last - watch.sent.get(e.data.id));
      });
    }
  };`;

/** One batch save on a fresh page with at most `workers` HEIC workers: { save, span, decode, started } in ms. */
async function batchSave(browser, url, files, workers) {
  await browser.navigate(url);
  await browser.exec((n) => (window.__rtvHeicWorkerLimit = n), workers);
  // The first photo is decoded when the batch loads (the decoder compiled then); the save decodes the others.
  await chooseBatch(browser, files);
  await browser.exec(() => Object.assign(window.__heic, { first: 0, last: 0, took: [] }));
  await browser.click('#out-jpg');
  const t0 = performance.now();
  const run = await pressDownload(browser, { timeout: 600000 });
  const save = performance.now() - t0;
  if (!run.status.startsWith('Archivo guardado')) throw new Error(`batch save failed: ${run.status}`);
  const w = await browser.exec(() => ({ ...window.__heic, sent: undefined, started: window.__rtvHeicWorkersStarted() }));
  if (w.took.length !== files.length - 1) throw new Error(`${w.took.length} decodes seen`);
  return { save, span: w.last - w.first, decode: w.took.reduce((a, b) => a + b, 0) / w.took.length, started: w.started };
}

async function measureBatch() {
  const files = Array.from({ length: BATCH }, (_, i) => {
    const copy = join(dir, `lote-${String(i + 1).padStart(2, '0')}.heic`);
    copyFileSync(cases[0].file, copy);
    return copy;
  });
  const server = await serveStatic(webDir);
  const browser = await launchChromium();
  try {
    await browser.addStartScript(BATCH_START);
    const runs = { 1: [], 2: [] };
    for (let i = 0; i < RUNS; i++) for (const n of [1, 2]) runs[n].push(await batchSave(browser, server.url, files, n));
    console.log(`\nBatch of ${BATCH} x ${cases[0].label} saved as a ZIP of JPGs in Chromium, median of ${RUNS} runs\n`);
    console.log(`${'HEIC workers'.padEnd(14)}${'save'.padStart(9)}${'decodes'.padStart(9)}${'1 decode'.padStart(10)}`);
    const med = {};
    for (const n of [1, 2]) {
      const started = new Set(runs[n].map((r) => r.started));
      if (started.size !== 1 || !started.has(n)) throw new Error(`${n} worker(s) asked, ${[...started]} started`);
      med[n] = Object.fromEntries(['save', 'span', 'decode'].map((k) => [k, median(runs[n].map((r) => r[k]))]));
      console.log(`${String(n).padEnd(14)}${fmt(med[n].save)} ${fmt(med[n].span)}  ${fmt(med[n].decode)}`);
    }
    const ratio = (k) => (med[2][k] / med[1][k]).toFixed(2);
    console.log(`two / one: save ${ratio('save')}, decodes ${ratio('span')} (goal: two workers <= 0.60 x one worker)`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

try {
  console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(' ')} on ${availableParallelism()} cores`);
  console.log(`\nHEIC background load, ${RUNS} runs each (first run, which fetches and compiles the decoder, separately)\n`);
  console.log(`${'engine'.padEnd(10)}${'case'.padEnd(32)}${'first'.padStart(8)}${'stall'.padStart(9)}${'median'.padStart(9)}${'stall'.padStart(9)}`);
  const app = await launch();
  try {
    await measure('WebKitGTK', app);
  } finally {
    await app.close();
  }
  const server = await serveStatic(webDir);
  const browser = await launchChromium();
  try {
    await browser.addStartScript('window.__RTV_TESTABLE__ = true;');
    await browser.navigate(server.url);
    await measure('Chromium', browser);
  } finally {
    await browser.close();
    await server.stop();
  }
  for (const c of cases) console.log(`native    ${c.label.padEnd(32)}${fmt(median(Array.from({ length: RUNS }, () => native(c.file))))}  heif-convert to PNG`);
  await measureBatch();
  console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
