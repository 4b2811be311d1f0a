#!/usr/bin/env node
// Prints what loading a background costs in the real web view: from the file
// input's change event to the status line's "… cargado." (open, decode,
// capture date, thumbnail, first preview draw), and the longest time the
// page's event loop was blocked meanwhile (a 4 ms interval probe in the page).
// Cases: a 12 MP JPEG, a 12 MP HEIC (first load includes fetching the
// decoder), a 12 MP HEIC laid out as phones write it (8 x 6 grid of 512 px tiles), page 1 of an A4 PDF holding a 12 MP photo. Next to each, the
// same decode by a native tool in the same run.
// Run after building the testable program: node bench/input-load.mjs [runs]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { makeHeic, makeJpeg, makePdf, makePhoneHeic } from '../tests/e2e/lib/fixtures.mjs';
import { clearMessages, settle } from '../tests/e2e/input-helpers.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-input-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (ms) => (Number.isNaN(ms) ? 'n/a' : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`).padStart(8);

console.log('making fixtures (ImageMagick plasma, heif-enc)...');
const jpeg = makeJpeg(join(dir, 'foto-4032x3024.jpg'), { width: 4032, height: 3024, photo: true, dateTimeOriginal: '2024:03:05 10:00:00' });
const heic = makeHeic(join(dir, 'foto-4032x3024.heic'), { width: 4032, height: 3024, photo: true });
const grid = makePhoneHeic(join(dir, 'rejilla-4096x3072.heic'), { photo: true, columns: 8, rows: 6, quality: 80 });
const pdf = join(dir, 'foto-a4.pdf');
makePdf(pdf, { pages: [{ width: 595.28, height: 841.89, jpeg: readFileSync(jpeg) }] });

function native(args) {
  const t0 = performance.now();
  const r = spawnSync(args[0], args.slice(1), { stdio: 'ignore' });
  return r.status === 0 ? performance.now() - t0 : NaN;
}
const cases = [
  { label: '12 MP JPEG', file: jpeg, ref: ['convert', jpeg, 'ppm:/dev/null'], refName: 'ImageMagick decode' },
  { label: '12 MP HEIC', file: heic, ref: ['heif-convert', heic, join(dir, 'ref.png')], refName: 'heif-convert to PNG' },
  { label: '12 MP HEIC, 8 x 6 grid', file: grid, ref: ['heif-convert', grid, join(dir, 'ref.png')], refName: 'heif-convert to PNG' },
  { label: 'PDF page 1, 12 MP photo', file: pdf, ref: ['pdftoppm', '-r', '144', '-f', '1', '-l', '1', '-png', pdf, join(dir, 'ref')], refName: 'pdftoppm at 144 dpi' },
];

async function installProbe(app) {
  await app.exec(() => {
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
        probe.start = performance.now();
        probe.last = probe.start;
        probe.max = 0;
        probe.end = 0;
        probe.running = true;
      },
      true,
    );
    new MutationObserver(() => {
      const text = document.getElementById('app-status').textContent;
      if (probe.running && text.endsWith(' cargado.')) {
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

const app = await launch();
try {
  await installProbe(app);
  console.log(`\nbackground load in the web view, ${RUNS} runs each (median; first run separately)\n`);
  console.log(`${'case'.padEnd(26)}${'first'.padStart(8)}${'stall'.padStart(9)}${'median'.padStart(9)}${'stall'.padStart(9)}   native reference`);
  for (const c of cases) {
    const runs = [];
    for (let i = 0; i <= RUNS; i++) {
      // A fresh copy each time, so no cache of the engine's can serve a later run.
      const copy = join(dir, `${i}-${c.file.split('/').pop()}`);
      copyFileSync(c.file, copy);
      runs.push(await loadOnce(app, copy));
    }
    const [first, ...rest] = runs;
    const refs = Array.from({ length: RUNS }, () => native(c.ref));
    console.log(
      `${c.label.padEnd(26)}${fmt(first.ms)}${fmt(first.stall)} ${fmt(median(rest.map((r) => r.ms)))}${fmt(median(rest.map((r) => r.stall)))}   ${fmt(median(refs))} ${c.refName}`,
    );
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
