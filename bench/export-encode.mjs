#!/usr/bin/env node
// Prints what saving costs in the real web view:
//  1. per item at 1440 x 1080, 1920 x 1080 and 4032 x 3528: compose + encode
//     time of PNG, JPG and PDF and the longest stall of the page's event loop,
//     next to ImageMagick doing the same composition and encoding;
//  2. a batch of 50 photos of 12 MP saved through the real download button as
//     PDF and as PNG, each into one ZIP: total time, longest stall, peak memory
//     of the web process and of all the program's processes; side by side
//     through the media engine (the page composes, the engine encodes and
//     writes as items finish) and through the page-side path (--no-media-engine).
//     Also one PDF ("Guardar el lote como un solo PDF") through the engine;
//  3. Cancel with a 12 MP item in flight;
//  4. "Reducir el tamaño del PDF": a photo alone and one PDF of the batch, with
//     and without it, through the engine and the page: sizes, times, and the
//     worst page's mean difference to the lossless page;
//  5. the page path against the engine in the same run ("pace");
//  6. one PDF of the batch with "Ocultar rostros" ticked, against the same save without it ("faces").
// Run after building the testable program: node bench/export-encode.mjs [runs] [items|batches|one-pdf|cancel|light|pace|faces]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { makeJpeg, makePng } from '../tests/e2e/lib/fixtures.mjs';
import { chooseBackground, chooseBatch, chooseStrip } from '../tests/e2e/input-helpers.mjs';
import { MARCH_5_2024, pressDownload, zipEntries } from '../tests/e2e/lib/export-fixtures.mjs';
import { processTree, rssMb } from '../tests/e2e/lib/processes.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const BATCH = 50;
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-export-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (ms) => (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`).padStart(8);

// ---- fixtures ----
const photo12 = makeJpeg(join(dir, 'photo-4032x3024.jpg'), { width: 4032, height: 3024, photo: true, dateTimeOriginal: MARCH_5_2024 });
const photoTall = makeJpeg(join(dir, 'photo-4032x3528.jpg'), { width: 4032, height: 3528, photo: true, dateTimeOriginal: MARCH_5_2024 });
const strip = makePng(join(dir, 'strip.png'), { width: 1600, height: 200, rgb: [20, 70, 150] });

const cases = [
  { label: '1440 x 1080', photo: 'p12', file: photo12, w: 1440, h: 1080, state: { format: 'four-three' } },
  { label: '1920 x 1080', photo: 'p12', file: photo12, w: 1920, h: 1080, state: { format: 'horizontal' } },
  { label: '4032 x 3528', photo: 'tall', file: photoTall, w: 4032, h: 3528, state: { format: 'original' } },
];

// ---- ImageMagick reference: same crop, strip at the bottom, same encodings
// (PNG at zlib level 1 with the Up filter, as the page's encoder) ----
function magickItem(c, output) {
  const out = join(dir, `ref.${output}`);
  const compose = [c.file, '-resize', `${c.w}x${c.h}^`, '-gravity', 'center', '-extent', `${c.w}x${c.h}`,
    '(', strip, '-resize', `${c.w}x`, ')', '-gravity', 'south', '-composite'];
  const args = {
    png: [...compose, '-define', 'png:compression-level=1', '-define', 'png:compression-filter=2', `png:${out}`],
    jpg: [...compose, '-quality', '92', `jpg:${out}`],
    // The system's ImageMagick policy forbids writing PDF: the reference stops
    // at the shadowed composition deflated at level 1, which is the PDF's bulk.
    pdf: [...compose, '(', '+clone', '-background', 'black', '-shadow', '25x20+24+24', ')', '+swap',
      '-background', 'none', '-layers', 'merge', '+repage',
      '-define', 'png:compression-level=1', '-define', 'png:compression-filter=2', `png:${out}`],
  }[output];
  const t0 = performance.now();
  const r = spawnSync('convert', args, { stdio: 'ignore' });
  const ms = performance.now() - t0;
  if (r.status !== 0) return NaN;
  return ms;
}

// ---- memory of the program's processes ----
function memorySampler(app) {
  const peak = { web: 0, tree: 0 };
  const timer = setInterval(() => {
    const tree = processTree(app.driver.pid);
    let total = 0;
    for (const p of tree) {
      const rss = rssMb(p.pid);
      total += rss;
      if (p.name.startsWith('WebKitWebProces')) peak.web = Math.max(peak.web, rss);
    }
    peak.tree = Math.max(peak.tree, total);
  }, 100);
  return () => {
    clearInterval(timer);
    return peak;
  };
}

// ---- 1. per item ----
async function perItem() {
  const app = await launch({ page: '/test/export.html' });
  try {
    await app.exec(() => window.exportTestReady);
    for (const [id, file] of [['p12', photo12], ['tall', photoTall]]) {
      await app.exec((i, b64) => window.exportTest.loadImage(i, b64), id, readFileSync(file).toString('base64'));
    }
    await app.exec((b64) => window.exportTest.loadImage('strip', b64, 'image/png'), readFileSync(strip).toString('base64'));
    console.log(`web view: ${await app.exec(() => navigator.userAgent)}`);
    console.log(`per item as the save pipeline makes a single result (compose, encode), median of ${RUNS} runs;`);
    console.log('longest event-loop stall over all runs; strip 1600 x 200 inside, stamp on; the photo is already decoded, as after loading');
    console.log('ImageMagick: the same composition and encoding from the JPEG file (its time includes reading the 12 MP JPEG);');
    console.log('for PDF it stops at the shadowed composition deflated at level 1, since the system policy forbids its PDF writer');
    console.log('composition   output      total   stall   bytes       ImageMagick');
    for (const c of cases) {
      for (const output of ['png', 'jpg', 'pdf']) {
        const runs = [];
        // One warm-up run starts the worker and loads the libraries.
        await app.exec((args) => window.exportTest.run(args), { photo: c.photo, strip: 'strip', output, state: { ...c.state, timestampEnabled: true } });
        for (let i = 0; i < RUNS; i++) {
          runs.push(await app.exec((args) => window.exportTest.run(args), { photo: c.photo, strip: 'strip', output, state: { ...c.state, timestampEnabled: true } }));
        }
        const ref = median(Array.from({ length: RUNS }, () => magickItem(c, output)));
        const r = {
          total: median(runs.map((x) => x.totalMs)),
          stall: Math.max(...runs.map((x) => x.stallMs)),
          bytes: runs[0].bytes,
        };
        console.log(
          `${c.label.padEnd(13)} ${output.padEnd(6)} ${fmt(r.total)} ${fmt(r.stall)}  ${(r.bytes / 1e6).toFixed(2).padStart(6)} MB  ${fmt(ref)}`,
        );
      }
    }
  } finally {
    await app.close();
  }
}

// ---- 2. batches through the real page ----
// `faces`: "searched" ticks "Ocultar rostros" and waits for the batch's search before saving; "at-save" ticks it and saves at once.
async function batch(output, engine = true, { onePdf = false, light = false, keep = false, faces = null } = {}) {
  const out = join(dir, `batch-${output}${onePdf ? '-one' : ''}${light ? '-light' : ''}${engine ? '' : '-page'}${faces ? `-faces-${faces}` : ''}.${onePdf ? 'pdf' : 'zip'}`);
  const app = await launch({ saveAnswer: out, noMediaEngine: !engine });
  try {
    // Five distinct 12 MP photos, copied to 50 files: decoding costs the same.
    const originals = [1, 2, 3, 4, 5].map((n) =>
      n === 1 ? photo12 : makeJpeg(join(dir, `b${n}.jpg`), { width: 4032, height: 3024, photo: true, dateTimeOriginal: MARCH_5_2024 }),
    );
    const files = Array.from({ length: BATCH }, (_, i) => {
      const f = join(dir, `item-${String(i + 1).padStart(2, '0')}.jpg`);
      copyFileSync(originals[i % originals.length], f);
      return f;
    });
    await chooseStrip(app, strip);
    await chooseBatch(app, files);
    await app.click('#ts-yes');
    await app.click(`#out-${output}`);
    if (onePdf) await app.click('#pdf-single-checkbox');
    if (light) await app.click('#pdf-compact-checkbox');
    let searchSeconds = 0;
    if (faces) {
      const s0 = Date.now();
      await app.click('#faces-checkbox');
      if (faces === 'searched') {
        await app.waitFor(() => /ocultos? en|Ningún/.test(document.getElementById('faces-count').textContent), { timeout: 600000, interval: 250 });
        searchSeconds = (Date.now() - s0) / 1000;
      }
    }
    await app.exec(() => {
      const w = { longest: 0, longestAt: 0, longestInItems: 0, last: performance.now(), progress: [] };
      w.timer = setInterval(() => {
        const now = performance.now();
        const gap = now - w.last - 10;
        if (gap > w.longest) {
          w.longest = gap;
          w.longestAt = now;
        }
        if (!w.progress.some((p) => p[1].includes('50/50'))) w.longestInItems = Math.max(w.longestInItems, gap);
        w.last = now;
      }, 10);
      const button = document.getElementById('download-btn');
      w.observer = new MutationObserver(() => w.progress.push([performance.now(), button.textContent]));
      w.observer.observe(button, { childList: true, subtree: true });
      window.__benchWatch = w;
    });
    const before = memorySampler(app);
    await new Promise((r) => setTimeout(r, 500));
    const idle = before();
    const stop = memorySampler(app);
    const t0 = Date.now();
    await app.click('#download-btn');
    await app.waitFor(() => /Archivo guardado|No se pudo/.test(document.getElementById('app-status').textContent) && !window.__rtvTestState.busy, {
      timeout: 600000,
      interval: 250,
    });
    const seconds = (Date.now() - t0) / 1000;
    const peak = stop();
    const page = await app.exec(() => {
      const w = window.__benchWatch;
      clearInterval(w.timer);
      w.observer.disconnect();
      const first = w.progress.find((p) => p[1].includes('1/'));
      const last = w.progress.find((p) => p[1].includes('50/50'));
      // Where the longest stall ended: during the items, or after the last one (archive, dialog, write).
      const during = [...w.progress].reverse().find((p) => p[0] <= w.longestAt)?.[1] ?? 'before the first item';
      return {
        stall: w.longest,
        stallAfter: during,
        stallInItems: w.longestInItems,
        status: document.getElementById('app-status').textContent,
        perItem: first && last ? (last[0] - first[0]) / 49 : NaN,
        itemsSeconds: first && last ? (last[0] - first[0]) / 1000 : NaN,
      };
    });
    const entries = onePdf
      ? Number(/Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [out]).stdout.toString())?.[1] ?? 0)
      : zipEntries(out).length;
    console.log(
      `${engine ? 'engine' : 'page  '}: ${BATCH} x 12 MP JPEG -> ${onePdf ? 'one PDF' : `${output.toUpperCase()} in ZIP`}${light ? ' (light)' : ''}: ${seconds.toFixed(1)} s total, ${page.perItem.toFixed(0)} ms per item, ` +
        `longest stall ${page.stall.toFixed(0)} ms (after "${page.stallAfter}"; until the last item ${page.stallInItems.toFixed(0)} ms), peak web process ${peak.web.toFixed(0)} MB (all program processes ${peak.tree.toFixed(0)} MB; ${idle.tree.toFixed(0)} MB before saving), ` +
        `${onePdf ? 'document' : 'archive'} ${(statSync(out).size / 1e6).toFixed(1)} MB with ${entries} ${onePdf ? 'pages' : 'entries'}; "${page.status}"`,
    );
    if (faces) console.log(`        with "Ocultar rostros" (${faces === 'searched' ? `searched first in ${searchSeconds.toFixed(1)} s` : 'ticked just before saving'}): "${await app.exec(() => document.getElementById('faces-count').textContent)}"`);
    return { seconds, searchSeconds, stall: page.stall, bytes: statSync(out).size, path: out };
  } finally {
    await app.close();
    if (!keep) rmSync(out, { force: true });
  }
}

/** Mean absolute difference of two PDFs' page `page` rendered at 100 dpi, 0..1 over all channels. */
function pageDifference(a, b, page) {
  const render = (pdf, name) => {
    const base = join(dir, name);
    spawnSync('pdftoppm', ['-r', '100', '-f', String(page), '-l', String(page), '-png', '-singlefile', pdf, base]);
    return `${base}.png`;
  };
  const r = spawnSync('convert', [render(a, 'diff-a'), render(b, 'diff-b'), '-compose', 'difference', '-composite', '-format', '%[fx:mean]', 'info:']);
  return Number(r.stdout.toString());
}

// ---- 4. "Reducir el tamaño del PDF": sizes and times with and without it, same run ----
async function lightPdfs() {
  console.log('one photo of 12 MP saved alone as PDF (strip, stamp on), through the download button:');
  for (const engine of [true, false]) {
    const sizes = [];
    for (const light of [false, true]) {
      const out = join(dir, `alone-${light}.pdf`);
      const app = await launch({ saveAnswer: out, noMediaEngine: !engine });
      try {
        await chooseStrip(app, strip);
        await chooseBackground(app, photo12);
        await app.click('#ts-yes');
        await app.click('#out-pdf');
        if (light) await app.click('#pdf-compact-checkbox');
        const t0 = Date.now();
        await pressDownload(app);
        sizes.push({ bytes: statSync(out).size, seconds: (Date.now() - t0) / 1000, path: out });
      } finally {
        await app.close();
      }
    }
    const diff = pageDifference(sizes[0].path, sizes[1].path, 1);
    console.log(
      `${engine ? 'engine' : 'page  '}: lossless ${(sizes[0].bytes / 1e6).toFixed(2)} MB in ${sizes[0].seconds.toFixed(1)} s, light ${(sizes[1].bytes / 1e6).toFixed(2)} MB in ${sizes[1].seconds.toFixed(1)} s: ` +
        `1/${(sizes[0].bytes / sizes[1].bytes).toFixed(1)} of the size (goal 1/4 or less), page mean difference ${(diff * 100).toFixed(2)} %`,
    );
  }
  console.log('');
  for (const engine of [true, false]) {
    const lossless = await batch('pdf', engine, { onePdf: true, keep: true });
    const light = await batch('pdf', engine, { onePdf: true, light: true, keep: true });
    // The batch repeats five photos: their five pages hold every distinct page.
    const worst = Math.max(...[1, 2, 3, 4, 5].map((page) => pageDifference(lossless.path, light.path, page)));
    console.log(
      `${engine ? 'engine' : 'page  '}: one PDF of ${BATCH} x 12 MP, light against lossless: 1/${(lossless.bytes / light.bytes).toFixed(1)} of the size (goal 1/6 or less), ` +
        `${(light.seconds / lossless.seconds).toFixed(2)} x the time (goal 1.00 or less), worst page mean difference ${(worst * 100).toFixed(2)} % (goal under 1.5 %)`,
    );
    rmSync(lossless.path, { force: true });
    rmSync(light.path, { force: true });
  }
}

// ---- 3. Cancel with a 12 MP item in flight: from the press to a ready page ----
async function cancelLatency(engine) {
  const out = join(dir, 'cancelled.zip');
  const app = await launch({ saveAnswer: out, noMediaEngine: !engine });
  try {
    const files = Array.from({ length: 10 }, (_, i) => {
      const f = join(dir, `cancel-${i}.jpg`);
      copyFileSync(photo12, f);
      return f;
    });
    await chooseStrip(app, strip);
    await chooseBatch(app, files);
    await app.click('#out-pdf');
    await app.exec(() => {
      const w = { pressed: 0, ready: 0 };
      document.getElementById('cancel-btn').addEventListener('click', () => (w.pressed = performance.now()), { capture: true });
      const button = document.getElementById('download-btn');
      new MutationObserver(() => {
        if (w.pressed && !w.ready && button.getAttribute('aria-busy') === 'false') w.ready = performance.now();
      }).observe(button, { attributes: true, attributeFilter: ['aria-busy'] });
      window.__benchCancel = w;
    });
    await app.click('#download-btn');
    await app.waitFor(() => document.getElementById('download-btn').textContent.startsWith('Procesando 2/'), { timeout: 600000, interval: 50 });
    await app.click('#cancel-btn');
    await app.waitFor(() => window.__benchCancel.ready > 0, { timeout: 60000, interval: 50 });
    const w = await app.exec(() => window.__benchCancel);
    const status = await app.exec(() => document.getElementById('app-status').textContent);
    console.log(`${engine ? 'engine' : 'page  '}: Cancel during 10 x 12 MP JPEG -> PDF in ZIP, at item 3: ${(w.ready - w.pressed).toFixed(0)} ms to a ready page; "${status}"`);
  } finally {
    await app.close();
    rmSync(out, { force: true });
  }
}

// ---- 5. the page path against the engine, same run: time ratio and the longest stall ----
async function pagePace() {
  const rows = [];
  for (const [output, onePdf, label] of [['pdf', true, 'one PDF'], ['pdf', false, 'PDF pages in a ZIP'], ['png', false, 'PNG in a ZIP']]) {
    const engine = await batch(output, true, { onePdf });
    const page = await batch(output, false, { onePdf });
    rows.push({ label, engine, page });
  }
  console.log('');
  console.log('page path against the engine, 50 x 12 MP JPEG (goals: page <= 1.5 x the engine; no stall over 50 ms on either path):');
  for (const { label, engine, page } of rows) {
    const ratio = page.seconds / engine.seconds;
    console.log(
      `  ${label.padEnd(20)} engine ${engine.seconds.toFixed(1)} s, page ${page.seconds.toFixed(1)} s: ${ratio.toFixed(2)} x (${ratio <= 1.5 ? 'met' : 'NOT met'}); ` +
        `longest stall engine ${engine.stall.toFixed(0)} ms (${engine.stall <= 50 ? 'met' : 'NOT met'}), page ${page.stall.toFixed(0)} ms (${page.stall <= 50 ? 'met' : 'NOT met'})`,
    );
  }
}

// ---- 6. one PDF with and without "Ocultar rostros", same run ----
async function facesCost() {
  for (const engine of [true, false]) {
    const plain = await batch('pdf', engine, { onePdf: true });
    const searched = await batch('pdf', engine, { onePdf: true, faces: 'searched' });
    const atSave = await batch('pdf', engine, { onePdf: true, faces: 'at-save' });
    const r = (x) => `${(x / plain.seconds).toFixed(2)} x (${x / plain.seconds <= 1.25 ? 'met' : 'NOT met'})`;
    console.log(
      `${engine ? 'engine' : 'page  '}: one PDF of ${BATCH} x 12 MP without the option ${plain.seconds.toFixed(1)} s; with it (goal <= 1.25 x): ` +
        `the save after the search ${searched.seconds.toFixed(1)} s = ${r(searched.seconds)}, search and save ${(searched.searchSeconds + searched.seconds).toFixed(1)} s = ${r(searched.searchSeconds + searched.seconds)}; ` +
        `ticked just before saving ${atSave.seconds.toFixed(1)} s = ${r(atSave.seconds)}`,
    );
  }
}

// Second argument: "items", "batches", "one-pdf", "cancel", "light", "pace" or "faces" runs only that part.
const only = process.argv[3];
try {
  if (!['batches', 'one-pdf', 'cancel', 'light', 'pace', 'faces'].includes(only)) await perItem();
  console.log('');
  if (only === 'pace') await pagePace();
  else if (only === 'faces') await facesCost();
  else if (only === 'one-pdf') await batch('pdf', true, { onePdf: true });
  else if (only === 'cancel') for (const engine of [true, false]) await cancelLatency(engine);
  else if (only === 'light') await lightPdfs();
  else if (only !== 'items') {
    await batch('pdf', true, { onePdf: true });
    for (const engine of [true, false]) {
      await batch('pdf', engine);
      await batch('png', engine);
    }
    for (const engine of [true, false]) await cancelLatency(engine);
    console.log('');
    await lightPdfs();
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
