#!/usr/bin/env node
// Writes one photo as a lossless PDF and as a light PDF through the real
// program and puts the two pages' strip corners side by side, zoomed, into
// one PNG to look at: node tools/light-pdf-look.mjs <photo> <strip> <out.png>
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { chooseBackground, chooseStrip } from '../tests/e2e/input-helpers.mjs';
import { pressDownload } from '../tests/e2e/lib/export-fixtures.mjs';

const [photo, strip, result] = process.argv.slice(2);
if (!result) throw new Error('usage: node tools/light-pdf-look.mjs <photo> <strip> <out.png>');
const dir = mkdtempSync(join(tmpdir(), 'rtv-light-look-'));
try {
  const pages = [];
  for (const light of [false, true]) {
    const out = join(dir, light ? 'ligero.pdf' : 'sin-perdida.pdf');
    const app = await launch({ saveAnswer: out });
    try {
      await chooseStrip(app, strip);
      await chooseBackground(app, photo);
      await app.click('#ts-yes');
      await app.click('#out-pdf');
      if (light) await app.click('#pdf-compact-checkbox');
      await pressDownload(app);
    } finally {
      await app.close();
    }
    // The lower left of the composition at 300 dpi: photo, strip edge and lettering.
    const base = join(dir, light ? 'light' : 'lossless');
    execFileSync('pdftoppm', ['-r', '300', '-x', '150', '-y', '2150', '-W', '900', '-H', '500', '-png', '-singlefile', out, base]);
    const label = `${light ? 'Reducir el tamaño del PDF' : 'sin reducir'}: ${(statSync(out).size / 1e6).toFixed(2)} MB`;
    execFileSync('convert', [`${base}.png`, '-gravity', 'north', '-background', 'white', '-splice', '0x40', '-pointsize', '26', '-annotate', '+0+6', label, `${base}.png`]);
    pages.push(`${base}.png`);
  }
  execFileSync('convert', [...pages, '-bordercolor', 'gray', '-border', '2', '+append', result]);
  console.log(`written ${result}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
