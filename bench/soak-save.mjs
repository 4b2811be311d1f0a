#!/usr/bin/env node
// Ten saves of one 50-photo batch in a row in one running program (the
// testable program, driven through the real download button): after each
// save, the memory (RSS) of every process of the program and the number of
// its open file descriptors (/proc/<pid>/fd). What to look for, reported and
// never asserted: from the second save on, memory within 10 % of its level
// after the first, and descriptors not growing.
// Run after building the testable program:
//   node bench/soak-save.mjs [saves (10)] [photo size (4032x3024)] [output: pdf, png or jpg (pdf)]
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { makeJpeg, makePng } from '../tests/e2e/lib/fixtures.mjs';
import { chooseBatch, chooseStrip, clearMessages } from '../tests/e2e/input-helpers.mjs';
import { MARCH_5_2024 } from '../tests/e2e/lib/export-fixtures.mjs';
import { processTree, rssMb } from '../tests/e2e/lib/processes.mjs';

const SAVES = Number(process.argv[2] ?? 10);
const [WIDTH, HEIGHT] = (process.argv[3] ?? '4032x3024').split('x').map(Number);
const OUTPUT = process.argv[4] ?? 'pdf';
const BATCH = 50;
// Sampled once the page is idle again and a moment has passed, so memory
// freed at the end of a save is counted as freed.
const SETTLE_MS = 1000;

const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-soak-'));

function fdCount(pid) {
  try {
    return readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return NaN;
  }
}

/** Every process of the program (the WebDriver's children and theirs): name, RSS, descriptors. */
function sample(app) {
  return processTree(app.driver.pid).map((p) => ({ ...p, rss: rssMb(p.pid), fds: fdCount(p.pid) }));
}

const label = (p) => `${p.name}[${p.pid}]`;
const total = (s) => s.reduce((sum, p) => sum + p.rss, 0);

function printSample(title, s) {
  const parts = s.map((p) => `${label(p)} ${p.rss.toFixed(0)} MB ${p.fds} fd`);
  console.log(`${title.padEnd(16)} all ${total(s).toFixed(0).padStart(5)} MB | ${parts.join(' | ')}`);
}

const out = join(dir, 'lote.zip');
const app = await launch({ saveAnswer: out });
try {
  // Five distinct photos copied to 50 files, as bench/export-encode.mjs does.
  const originals = [1, 2, 3, 4, 5].map((n) =>
    makeJpeg(join(dir, `p${n}.jpg`), { width: WIDTH, height: HEIGHT, photo: true, dateTimeOriginal: MARCH_5_2024 }),
  );
  const files = Array.from({ length: BATCH }, (_, i) => {
    const f = join(dir, `item-${String(i + 1).padStart(2, '0')}.jpg`);
    copyFileSync(originals[i % originals.length], f);
    return f;
  });
  const strip = makePng(join(dir, 'strip.png'), { width: 1600, height: 200, rgb: [20, 70, 150] });
  await chooseStrip(app, strip);
  await chooseBatch(app, files);
  await app.click('#ts-yes');
  await app.click(`#out-${OUTPUT}`);

  console.log(`${SAVES} saves of ${BATCH} x ${WIDTH} x ${HEIGHT} JPEG -> ${OUTPUT.toUpperCase()} in ZIP, one program; sampled ${SETTLE_MS} ms after each save`);
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  printSample('before saving', sample(app));

  const samples = [];
  for (let i = 1; i <= SAVES; i++) {
    await clearMessages(app);
    const t0 = Date.now();
    await app.click('#download-btn');
    await app.waitFor(
      () => /Archivo guardado|No se pudo/.test(document.getElementById('app-status').textContent) && !window.__rtvTestState.busy,
      { timeout: 900000, interval: 250 },
    );
    const seconds = (Date.now() - t0) / 1000;
    const status = await app.exec(() => document.getElementById('app-status').textContent);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const s = sample(app);
    samples.push(s);
    printSample(`save ${String(i).padStart(2)} ${seconds.toFixed(0).padStart(4)} s`, s);
    if (!/Archivo guardado/.test(status)) console.log(`  status: "${status}"`);
    else if (i === 1) console.log(`  status: "${status}", ${(statSync(out).size / 1e6).toFixed(0)} MB written`);
  }

  // ---- the goal, reported ----
  if (samples.length >= 2) {
    const first = total(samples[0]);
    const later = samples.slice(1).map(total);
    const worst = later.reduce((w, v) => (Math.abs(v - first) > Math.abs(w - first) ? v : w), later[0]);
    const percent = ((worst - first) / first) * 100;
    console.log(
      `memory after save 1: ${first.toFixed(0)} MB; saves 2-${samples.length}: ${Math.min(...later).toFixed(0)}-${Math.max(...later).toFixed(0)} MB, ` +
        `furthest ${percent >= 0 ? '+' : ''}${percent.toFixed(1)} % (goal: within 10 %: ${Math.abs(percent) <= 10 ? 'met' : 'NOT met'})`,
    );
    for (const p of samples[0]) {
      const counts = samples.map((s) => s.find((q) => q.pid === p.pid)?.fds ?? NaN);
      const grew = counts.slice(1).some((c) => c > counts[0]);
      console.log(`descriptors ${label(p)}: ${counts.join(' ')} (goal: no growth after save 1: ${grew ? 'NOT met' : 'met'})`);
    }
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
