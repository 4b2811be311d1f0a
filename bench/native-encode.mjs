#!/usr/bin/env node
// Prints what the native encoders cost per item at 1920 x 1080 and
// 4032 x 3528, next to ImageMagick encoding the same pixels in the same run,
// and the PNG size next to zlib level 6 (libpng, default filters) on the same
// pixels. The compositions are photo-like (a 12 MP plasma scaled down, as
// after loading a photo) with a strip at the bottom, and one smooth one.
// Run after building: node bench/native-encode.mjs [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const RUNS = Number(process.argv[2] ?? 5);
const build = process.env.RTV_BUILD_DIR ?? join(import.meta.dirname, '..', 'build');
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-native-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

function composition(w, h, smooth) {
  const raw = join(dir, `c-${w}x${h}${smooth ? '-smooth' : ''}.rgba`);
  const picture = smooth
    ? ['-size', `${w}x${h}`, 'gradient:rgb(250,240,220)-rgb(120,160,200)', '-fill', 'rgb(40,40,40)', '-pointsize', String(Math.round(h / 12)),
        '-gravity', 'center', '-annotate', '+0+0', 'Taller de cocina 2024']
    : ['-seed', '7', '-size', '4032x3024', 'plasma:fractal', '-resize', `${w}x${h}^`, '-gravity', 'center', '-extent', `${w}x${h}`];
  run('convert', [...picture, '(', '-size', `${w}x${Math.round(h / 8)}`, 'xc:rgb(20,70,150)', ')', '-gravity', 'south',
    '-composite', '-alpha', 'on', '-depth', '8', `rgba:${raw}`]);
  return raw;
}

function magick(raw, w, h, output) {
  const input = ['-size', `${w}x${h}`, '-depth', '8', `rgba:${raw}`];
  const out = join(dir, `ref-${w}.${output}`);
  const args = {
    // ImageMagick's own PNG defaults (zlib level 7, adaptive filters) and at level 1 with Up, as the page's encoder was.
    png: [...input, '-alpha', 'off', `png:${out}`],
    'png-l1': [...input, '-alpha', 'off', '-define', 'png:compression-level=1', '-define', 'png:compression-filter=2', `png:${out}`],
    jpg: [...input, '-alpha', 'off', '-quality', '92', `jpg:${out}`],
    // The system policy forbids ImageMagick's PDF writer: the reference stops
    // at the shadowed composition deflated at level 1, the PDF's bulk.
    pdf: [...input, '(', '+clone', '-background', 'black', '-shadow', '25x20+24+24', ')', '+swap', '-background', 'none',
      '-layers', 'merge', '+repage', '-define', 'png:compression-level=1', '-define', 'png:compression-filter=2', `png:${out}`],
  }[output];
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    run('convert', args);
    times.push(performance.now() - t0);
  }
  return median(times);
}

try {
  console.log(`median of ${RUNS} runs; ImageMagick encodes the same raw pixels (its time includes reading ${'them'} and starting)`);
  console.log('size          output   native      bytes   ImageMagick  ratio  goal <= 0.3');
  for (const [w, h, smooth] of [[1920, 1080], [4032, 3528], [1920, 1080, 'smooth'], [4032, 3528, 'smooth']]) {
    const raw = composition(w, h, smooth);
    if (smooth) console.log('a smooth composition (gradient, text, strip):');
    const figures = Object.fromEntries(
      run(join(build, 'bench_native_encode'), [raw, String(w), String(h), String(RUNS), dir])
        .trim().split('\n').map((l) => l.split(' ')).map(([k, ms, bytes]) => [k, { ms: Number(ms), bytes: Number(bytes) }]),
    );
    const ref = { png: magick(raw, w, h, 'png'), 'png-l1': magick(raw, w, h, 'png-l1'), jpg: magick(raw, w, h, 'jpg'), pdf: magick(raw, w, h, 'pdf') };
    const row = (label, f, r) =>
      console.log(`${`${w} x ${h}`.padEnd(13)} ${label.padEnd(8)} ${f.ms.toFixed(0).padStart(6)} ms ${(f.bytes / 1e6).toFixed(2).padStart(7)} MB ` +
        `${r.toFixed(0).padStart(8)} ms  ${(f.ms / r).toFixed(2).padStart(5)}  ${f.ms / r <= 0.3 ? 'met' : 'missed'}`);
    row('png', figures.png, ref.png);
    console.log(`${''.padEnd(13)} png vs ImageMagick at level 1 + Up: ${ref['png-l1'].toFixed(0)} ms, ratio ${(figures.png.ms / ref['png-l1']).toFixed(2)}`);
    row('jpg', figures.jpg, ref.jpg);
    row('pdf', figures.pdf, ref.pdf);
    const z = figures['png-zlib6'];
    const diff = ((figures.png.bytes / z.bytes - 1) * 100).toFixed(1);
    console.log(`${''.padEnd(13)} PNG size vs zlib level 6 (libpng, ${z.ms.toFixed(0)} ms): ${(figures.png.bytes / 1e6).toFixed(2)} MB vs ${(z.bytes / 1e6).toFixed(2)} MB = ${diff} % (goal within 3 %)`);
    console.log(`${''.padEnd(13)} of the PDF, the shadow: ${figures.shadow.ms.toFixed(0)} ms; archive entry (DEFLATE level 6) of the PDF: ${figures['zip-entry-pdf'].ms.toFixed(0)} ms, of the JPG: ${figures['zip-entry-jpg'].ms.toFixed(0)} ms`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
