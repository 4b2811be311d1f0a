#!/usr/bin/env node
// Prints what decoding costs through the native media engine in the real
// program, next to the libraries alone in the same run:
//  1. a 12 MP HEIC background and page 1 of an A4 PDF holding a 12 MP photo:
//     file input change to "… cargado." (open, decode, bitmap, capture date,
//     thumbnail, first preview), the longest event-loop stall meanwhile;
//     libheif / poppler alone (build/media_decode_reference, in-process);
//  2. batches saved through the download button as PDF into one ZIP: N × 12 MP
//     HEIC (each item decoded again at save time), with one HEIC decode at a
//     time and with the engine's own limit (one per core, two at most), next
//     to N decodes by libheif alone; and N pages of one PDF.
// Run after building: node bench/native-decode.mjs [runs, 0 to skip] [batch size, 0 to skip]
// (batches alone, e.g. to compare save paths: node bench/native-decode.mjs 0 50)
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, launch } from '../tests/e2e/lib/program.mjs';
import { makeHeic, makeJpeg, makePdf, makePng } from '../tests/e2e/lib/fixtures.mjs';
import { chooseBatch, chooseStrip, clearMessages, settle } from '../tests/e2e/input-helpers.mjs';
import { zipEntries } from '../tests/e2e/lib/export-fixtures.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const BATCH = Number(process.argv[3] ?? 50);
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-native-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (ms) => (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`).padStart(8);

console.log('making fixtures (ImageMagick plasma, heif-enc)...');
const jpeg = makeJpeg(join(dir, 'foto-4032x3024.jpg'), { width: 4032, height: 3024, photo: true });
const heic = makeHeic(join(dir, 'foto-4032x3024.heic'), { width: 4032, height: 3024, photo: true });
const pdf = makePdf(join(dir, 'foto-a4.pdf'), { pages: [{ jpeg: readFileSync(jpeg) }] });

let libs = {};
if (RUNS > 0 || BATCH > 0) {
  const ref = spawnSync(join(buildDir, 'media_decode_reference'), [heic, pdf, String(Math.max(RUNS, 3))], { encoding: 'utf8' });
  if (ref.status !== 0) throw new Error(`media_decode_reference failed: ${ref.stderr}`);
  libs = JSON.parse(ref.stdout);
}

// A 4 ms interval probe in the page: the longest gap while a load runs.
async function installProbe(app) {
  await app.exec(() => {
    const probe = { start: 0, end: 0, last: performance.now(), max: 0, running: false };
    window.__probe = probe;
    setInterval(() => {
      const now = performance.now();
      if (probe.running) probe.max = Math.max(probe.max, now - probe.last);
      probe.last = now;
    }, 4);
    document.getElementById('base-input').addEventListener('change', () => {
      Object.assign(probe, { start: performance.now(), last: performance.now(), max: 0, end: 0, running: true });
    }, true);
    new MutationObserver(() => {
      if (probe.running && document.getElementById('app-status').textContent.endsWith(' cargado.')) {
        probe.end = performance.now();
        probe.running = false;
      }
    }).observe(document.getElementById('app-status'), { childList: true, characterData: true, subtree: true });
  });
}

async function loadOnce(app, file) {
  await clearMessages(app);
  await app.setFiles('#base-input', [file]);
  await settle(app, 120000);
  const r = await app.exec(() => ({ ...window.__probe, error: document.querySelector('#base-drop .error-message').textContent }));
  if (r.error || !r.end) throw new Error(`load failed: ${r.error || 'no status'}`);
  return { ms: r.end - r.start, stall: r.max };
}

async function backgrounds() {
  const app = await launch();
  try {
    await installProbe(app);
    console.log(`\nbackground load through the native engine, ${RUNS} runs (median; first run separately)\n`);
    console.log(`${'case'.padEnd(26)}${'first'.padStart(8)}${'stall'.padStart(9)}${'median'.padStart(9)}${'stall'.padStart(9)}   library alone (media module alone)   ratio`);
    for (const [label, file, lib, mod] of [
      ['12 MP HEIC', heic, libs.libheif, libs.moduleHeic],
      ['PDF page 1, 12 MP photo', pdf, libs.poppler, libs.modulePdf],
    ]) {
      const runs = [];
      for (let i = 0; i <= RUNS; i++) {
        const copy = join(dir, `${i}-${file.split('/').pop()}`);
        copyFileSync(file, copy);
        runs.push(await loadOnce(app, copy));
      }
      const [first, ...rest] = runs;
      const m = median(rest.map((r) => r.ms));
      console.log(
        `${label.padEnd(26)}${fmt(first.ms)}${fmt(first.stall)} ${fmt(m)}${fmt(median(rest.map((r) => r.stall)))}   ${fmt(lib)} (${fmt(mod).trim()})            ${(m / lib).toFixed(2)}x`,
      );
    }
    const counts = await app.exec(() => window.__rtvNativeDecodes);
    console.log(`decoded natively: ${JSON.stringify(counts)}`);
  } finally {
    await app.close();
  }
}

/** Saves `files` as PDF in a ZIP; `heicAtOnce` caps the HEIC decodes running side by side. Returns seconds. */
async function batch(label, files, heicAtOnce) {
  const out = join(dir, 'batch.zip');
  const app = await launch({ saveAnswer: out });
  try {
    if (heicAtOnce) await app.exec((n) => (window.__rtvHeicWorkerLimit = n), heicAtOnce);
    await chooseStrip(app, makePng(join(dir, 'strip.png'), { width: 1600, height: 200, rgb: [20, 70, 150] }));
    await chooseBatch(app, files);
    await app.click('#out-pdf');
    await app.exec(() => {
      const w = { longest: 0, last: performance.now() };
      w.timer = setInterval(() => {
        const now = performance.now();
        w.longest = Math.max(w.longest, now - w.last - 10);
        w.last = now;
      }, 10);
      window.__benchWatch = w;
    });
    const t0 = Date.now();
    await app.click('#download-btn');
    await app.waitFor(() => /Archivo guardado|No se pudo/.test(document.getElementById('app-status').textContent) && !window.__rtvTestState.busy, {
      timeout: 900000,
      interval: 250,
    });
    const seconds = (Date.now() - t0) / 1000;
    const r = await app.exec(() => {
      clearInterval(window.__benchWatch.timer);
      return {
        stall: window.__benchWatch.longest,
        status: document.getElementById('app-status').textContent,
        counts: window.__rtvNativeDecodes,
        ahead: window.__rtvDecodedAhead?.length ?? 0,
        cores: window.__rtvMedia?.cores,
      };
    });
    console.log(
      `${label} -> PDF in ZIP: ${seconds.toFixed(1)} s, longest stall ${r.stall.toFixed(0)} ms, ${zipEntries(out).length} entries, ` +
        `decoded natively ${JSON.stringify(r.counts)}, ${r.ahead} decoded ahead (engine cores ${r.cores}); "${r.status}"`,
    );
    return seconds;
  } finally {
    await app.close();
    rmSync(out, { force: true });
  }
}

try {
  if (RUNS > 0) await backgrounds();
  if (BATCH > 0) {
    console.log('');
    const originals = [heic, ...[2, 3, 4, 5].map((n) => makeHeic(join(dir, `b${n}.heic`), { width: 4032, height: 3024, photo: true }))];
    const heics = Array.from({ length: BATCH }, (_, i) => {
      const f = join(dir, `item-${String(i + 1).padStart(2, '0')}.heic`);
      copyFileSync(originals[i % originals.length], f);
      return f;
    });
    const alone = (BATCH * libs.libheif) / 1000;
    console.log(`${BATCH} decodes by libheif alone: ${alone.toFixed(1)} s (${libs.libheif.toFixed(0)} ms each)`);
    for (const [what, cap] of [['one HEIC decode at a time', 1], ["the engine's limit", undefined]]) {
      const s = await batch(`${BATCH} x 12 MP HEIC, ${what}`, heics, cap);
      console.log(`  ${(s / alone).toFixed(2)}x the decodes by libheif alone (goal: <= 0.6x)`);
    }
    const pages = makePdf(join(dir, 'paginas.pdf'), { pages: BATCH });
    await batch(`${BATCH} pages of one PDF`, [pages]);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
