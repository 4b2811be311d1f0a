#!/usr/bin/env node
// Prints what loading a 12 MP HEIC background costs with the page's own HEIC
// decoder (libheif's WebAssembly build in a worker) in both engines: the
// program's WebKitGTK web view and headless Chromium on the web app build.
// Time from the file input's change event to the status line's "… cargado."
// (decode, PNG with the profile, the engine's PNG decode, capture date,
// thumbnail, first preview draw) and the longest event-loop stall meanwhile.
// Cases: one 4032 x 3024 picture, and the 8 x 6 grid of 512 px tiles phones
// write (4096 x 3072) with an ICC profile. heif-convert is the native reference.
// Run after building: node bench/heic-load.mjs [runs]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { launchChromium, serveStatic, webDir } from '../tests/e2e/lib/chromium.mjs';
import { makeHeic, makePhoneHeic } from '../tests/e2e/lib/fixtures.mjs';
import { clearMessages, settle } from '../tests/e2e/input-helpers.mjs';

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

try {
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
} finally {
  rmSync(dir, { recursive: true, force: true });
}
