#!/usr/bin/env node
// What saving costs in the web app (the page's own path, headless Chromium),
// next to the desktop program's engine doing the same work in the same run:
//  1. a 36-page text manual: one PDF (pages kept as vectors) against the
//     archive of raster one-page PDFs; time, size, words pdftotext finds;
//  2. 50 photos of 12 MP: one PDF, and PNG in a ZIP with the archive spooled
//     to the browser's private storage and kept in memory; time and peak
//     memory (RSS) of all the browser's processes, and of the program's.
// The browser's save dialog is stood in for by a file of the origin's private
// storage. Run after building: node bench/webapp-save.mjs [manual|photos]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from '../tests/e2e/lib/chromium.mjs';
import { launch } from '../tests/e2e/lib/program.mjs';
import { makeJpeg, makePng } from '../tests/e2e/lib/fixtures.mjs';
import { chooseBatch, chooseStrip } from '../tests/e2e/input-helpers.mjs';
import { MARCH_5_2024 } from '../tests/e2e/lib/export-fixtures.mjs';
import { processTree, pssMb, rssMb } from '../tests/e2e/lib/processes.mjs';

const only = process.argv[2];
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-webapp-'));
const load = () => execFileSync('cat', ['/proc/loadavg']).toString().split(' ').slice(0, 3).join(' ');

// Peak of the summed RSS (shared libraries counted in every process, as the
// program's other benchmarks count) and of the summed PSS (counted once).
function memorySampler(rootPid) {
  const peak = { rss: 0, pss: 0 };
  const timer = setInterval(() => {
    const tree = processTree(rootPid);
    peak.rss = Math.max(peak.rss, tree.reduce((n, p) => n + rssMb(p.pid), 0));
    peak.pss = Math.max(peak.pss, tree.reduce((n, p) => n + pssMb(p.pid), 0));
  }, 200);
  return () => {
    clearInterval(timer);
    return peak;
  };
}

const PICKER = `
  window.showSaveFilePicker = async (options) => {
    window.__picked = options.suggestedName;
    const root = await navigator.storage.getDirectory();
    return root.getFileHandle(options.suggestedName, { create: true });
  };`;

function manual() {
  const ps = join(dir, 'manual.ps');
  const pdf = join(dir, 'manual.pdf');
  writeFileSync(ps, execFileSync('sh', ['-c', 'zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps -dpaper=a4 -P-pa4']));
  execFileSync('ps2pdf', ['-dFirstPage=1', '-dLastPage=36', '-sPAPERSIZE=a4', ps, pdf]);
  return pdf;
}

const words = (path) => execFileSync('pdftotext', [path, '-']).toString().split(/\s+/).filter(Boolean).length;

async function webappSave(browser, files, { output, onePdf = false, noSpool = false }) {
  await browser.exec(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name);
  });
  await browser.reload();
  await browser.setFiles('#logo-input', [strip]);
  await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'Faldón de logos cargado y guardado.', { timeout: 60000 });
  await browser.setFiles('#batch-input', files);
  await browser.waitFor(() => /^Se han cargado \d+ elementos\.$/.test(document.getElementById('imagenes-cargadas').textContent), { timeout: 300000 });
  await browser.click(`#out-${output}`);
  if (onePdf) await browser.click('#pdf-single-checkbox');
  await browser.exec((n) => {
    window.__RTV_TESTABLE__ = n;
    window.__rtvNoSpool = n;
  }, noSpool);
  const stop = memorySampler(browser.driver.pid);
  const t0 = Date.now();
  await browser.click('#download-btn');
  await browser.waitFor(() => /Archivo guardado|No se pudo/.test(document.getElementById('app-status').textContent), { timeout: 900000, interval: 50 });
  const seconds = (Date.now() - t0) / 1000;
  const peak = stop();
  const saved = await browser.exec(async () => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(window.__picked)).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { status: document.getElementById('app-status').textContent, name: window.__picked, base64: btoa(binary) };
  });
  const path = join(dir, `webapp-${saved.name}`);
  writeFileSync(path, Buffer.from(saved.base64, 'base64'));
  return { seconds, peak, path, status: saved.status };
}

async function desktopSave(files, { output, onePdf = false }) {
  const out = join(dir, `desktop-${output}${onePdf ? '-one' : ''}.${onePdf ? 'pdf' : 'zip'}`);
  const app = await launch({ saveAnswer: out });
  try {
    await chooseStrip(app, strip);
    await chooseBatch(app, files);
    await app.click(`#out-${output}`);
    if (onePdf) await app.click('#pdf-single-checkbox');
    const stop = memorySampler(app.driver.pid);
    const t0 = Date.now();
    await app.click('#download-btn');
    await app.waitFor(() => /Archivo guardado|No se pudo/.test(document.getElementById('app-status').textContent) && !window.__rtvTestState.busy, {
      timeout: 900000,
      interval: 250,
    });
    return { seconds: (Date.now() - t0) / 1000, peak: stop(), path: out };
  } finally {
    await app.close();
  }
}

const mb = (path) => statSync(path).size / 1e6;
const strip = makePng(join(dir, 'strip.png'), { width: 1600, height: 200, rgb: [20, 70, 150] });
const server = await serveStatic(webDir);
const browser = await launchChromium({ downloadDir: join(dir, 'descargas') });
try {
  await browser.addStartScript(PICKER);
  await browser.navigate(server.url);
  console.log(`load average at start: ${load()}`);

  if (only !== 'photos') {
    const source = manual();
    console.log(`36-page manual (${mb(source).toFixed(2)} MB, ${words(source)} words)`);
    const one = await webappSave(browser, [source], { output: 'pdf', onePdf: true });
    const zip = await webappSave(browser, [source], { output: 'pdf' });
    const desk = await desktopSave([source], { output: 'pdf', onePdf: true });
    console.log(`  web app, one PDF:          ${one.seconds.toFixed(2)} s, ${mb(one.path).toFixed(2)} MB, ${words(one.path)} words`);
    console.log(`  web app, raster PDFs in ZIP: ${zip.seconds.toFixed(2)} s, ${mb(zip.path).toFixed(2)} MB`);
    console.log(`  desktop engine, one PDF:   ${desk.seconds.toFixed(2)} s, ${mb(desk.path).toFixed(2)} MB, ${words(desk.path)} words`);
    console.log(
      `  goals: one PDF <= 1 s: ${one.seconds <= 1 ? 'met' : 'NOT met'}; <= 1/5 of the ZIP: ${mb(one.path) <= mb(zip.path) / 5 ? 'met' : 'NOT met'} ` +
        `(1/${(mb(zip.path) / mb(one.path)).toFixed(1)}); every word: ${words(one.path) >= words(desk.path) ? 'met' : 'NOT met'}`,
    );
  }

  if (only !== 'manual') {
    const originals = [1, 2, 3, 4, 5].map((n) => makeJpeg(join(dir, `p${n}.jpg`), { width: 4032, height: 3024, photo: true, dateTimeOriginal: MARCH_5_2024 }));
    const files = Array.from({ length: 50 }, (_, i) => {
      const f = join(dir, `item-${String(i + 1).padStart(2, '0')}.jpg`);
      copyFileSync(originals[i % 5], f);
      return f;
    });
    console.log('50 x 12 MP JPEG');
    const rows = [
      ['web app, one PDF', await webappSave(browser, files, { output: 'pdf', onePdf: true })],
      ['desktop engine, one PDF', await desktopSave(files, { output: 'pdf', onePdf: true })],
      ['web app, PNG in ZIP, spooled', await webappSave(browser, files, { output: 'png' })],
      ['web app, PNG in ZIP, in memory', await webappSave(browser, files, { output: 'png', noSpool: true })],
      ['desktop engine, PNG in ZIP', await desktopSave(files, { output: 'png' })],
    ];
    for (const [name, r] of rows) {
      console.log(`  ${name.padEnd(32)} ${r.seconds.toFixed(1).padStart(6)} s, peak RSS ${r.peak.rss.toFixed(0)} MB, PSS ${r.peak.pss.toFixed(0)} MB, ${mb(r.path).toFixed(0)} MB written`);
    }
    const one = rows[0][1];
    const desk = rows[1][1];
    console.log(
      `  goal: one PDF in the web app <= 15 s: ${one.seconds <= 15 ? 'met' : 'NOT met'}; ` +
        `peak <= 800 MB: RSS ${one.peak.rss <= 800 ? 'met' : 'NOT met'}, PSS ${one.peak.pss <= 800 ? 'met' : 'NOT met'}`,
    );
    const ratio = one.seconds / desk.seconds;
    console.log(
      `  goal: one PDF in the web app <= 1.5 x the desktop engine: ${ratio.toFixed(2)} x, ${ratio <= 1.5 ? 'met' : 'NOT met'}; ` +
        `at <= 900 MB RSS over the browser's processes: ${one.peak.rss.toFixed(0)} MB, ${one.peak.rss <= 900 ? 'met' : 'NOT met'}`,
    );
  }
  console.log(`load average at end: ${load()}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(dir, { recursive: true, force: true });
}
