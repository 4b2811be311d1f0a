#!/usr/bin/env node
// Face detection as the page runs it, in the real program's web view (with
// and without its engine): the page's scaled copy (createImageBitmap to
// 640 px), the detector's worker (TensorFlow.js on WebAssembly) and the
// answer, on the six group photos of the npm package @vladmandic/face-api
// (demo/sample1..6.jpg, 1920 px wide) and on sample1 upscaled to 12 MP.
// A 4 ms interval probe on the page gives the longest stall of its event loop
// during each search. First search (backend and weights loaded) apart.
// Run after building: node bench/faces-webview.mjs [runs per photo (5)]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, sourceDir } from '../tests/e2e/lib/program.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const demo = join(sourceDir, 'node_modules', '@vladmandic', 'face-api', 'demo');
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-faces-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const big = join(dir, 'sample1-4243x2829.jpg');
execFileSync('convert', [join(demo, 'sample1.jpg'), '-resize', '4243x', '-quality', '92', big]);
const photos = [...[1, 2, 3, 4, 5, 6].map((i) => [`sample${i}`, join(demo, `sample${i}.jpg`)]), ['sample1 at 12 MP', big]];

try {
  for (const engine of [true, false]) {
    const app = await launch({ page: '/test/compose.html', noMediaEngine: !engine });
    try {
      await app.exec(() => window.composeTestReady);
      console.log(`\nweb view, ${engine ? 'with' : 'without'} the engine (median of ${RUNS}, ms)`);
      console.log('photo               | round trip | in the worker | longest stall | first search');
      for (const [name, file] of photos) {
        await app.exec((b64) => window.composeTest.loadImage('p', b64, 'image/jpeg'), readFileSync(file).toString('base64'));
        const runs = [];
        for (let i = 0; i < RUNS + 1; i++) {
          runs.push(
            await app.exec(async () => {
              let last = performance.now();
              let stall = 0;
              const probe = setInterval(() => {
                const now = performance.now();
                stall = Math.max(stall, now - last);
                last = now;
              }, 4);
              const t0 = performance.now();
              const r = await window.composeTest.faces('p');
              const total = performance.now() - t0;
              clearInterval(probe);
              return { total, worker: r.times?.detect ?? NaN, load: r.times?.load ?? 0, stall, error: r.error };
            }),
          );
        }
        if (runs[0].error) throw new Error(runs[0].error);
        const [first, ...rest] = runs;
        const m = (k) => Math.round(median(rest.map((r) => r[k])));
        const firstText = first.load > 50 ? `${Math.round(first.total)} (load ${Math.round(first.load)})` : '-';
        console.log(`${name.padEnd(19)} | ${String(m('total')).padStart(10)} | ${String(m('worker')).padStart(13)} | ${String(m('stall')).padStart(13)} | ${firstText}`);
      }
    } finally {
      await app.close();
    }
  }
  console.log('\ngoal: 12 MP detection <= 150 ms median, no stall over 50 ms');
} finally {
  rmSync(dir, { recursive: true, force: true });
}
