// Start-up and footprint of the program: exec to the page's load event,
// memory of the whole process tree after load, program and table sizes.
//   node bench/startup.mjs [runs]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { App, buildDir, releaseProgram, testableProgram } from '../tests/e2e/lib/program.mjs';

const runs = Number(process.argv[2] ?? 5);
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

function tree(pid) {
  const out = [pid];
  const kids = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.trim().split('\n').filter(Boolean);
  for (const k of kids) out.push(...tree(Number(k)));
  return out;
}

function memoryKiB(pid) {
  let rss = 0;
  let pss = 0;
  for (const p of tree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(text.match(/^Rss:\s+(\d+)/m)[1]);
      pss += Number(text.match(/^Pss:\s+(\d+)/m)[1]);
    } catch {}
  }
  return { rss, pss };
}

const startups = [];
const rss = [];
const pss = [];
for (let i = 0; i < runs; i++) {
  const app = new App({});
  // Start display and driver first so only the program's own start is timed.
  app.openSession = async function () {};
  await app.start();
  const t0 = Date.now();
  await App.prototype.openSession.call(app);
  const loadEnd = await app.exec(() => performance.timing.loadEventEnd);
  startups.push(loadEnd - t0);
  await new Promise((r) => setTimeout(r, 1500));
  const m = memoryKiB(await app.programPid());
  rss.push(m.rss / 1024);
  pss.push(m.pss / 1024);
  await app.close();
}

const dist = join(buildDir, 'dist');
let plain = 0;
let packed = 0;
let count = 0;
const walk = (d) => {
  for (const f of readdirSync(d, { withFileTypes: true })) {
    const p = join(d, f.name);
    if (f.isDirectory()) walk(p);
    else {
      const data = readFileSync(p);
      plain += data.length;
      packed += brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
      count++;
    }
  }
};
walk(dist);

console.log(`start-up, exec to load event (ms), ${runs} runs: median ${median(startups)}  min ${Math.min(...startups)}  max ${Math.max(...startups)}`);
console.log(`memory after load, process tree: RSS median ${median(rss).toFixed(0)} MiB, PSS median ${median(pss).toFixed(0)} MiB`);
console.log(`program size: ${statSync(releaseProgram).size} bytes (testable: ${statSync(testableProgram).size})`);
console.log(`resource table: ${count} entries, ${plain} bytes uncompressed -> ${packed} bytes Brotli (${((packed / plain) * 100).toFixed(1)} %)`);
