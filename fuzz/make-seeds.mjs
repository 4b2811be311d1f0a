#!/usr/bin/env node
// Writes the generated seeds of fuzz/corpus/ with the project's fixture
// writers (tests/fixtures/heif-writer.mjs, pdf-writer.mjs, the e2e fixtures)
// and the Debian tools they use (heif-enc, ImageMagick, Ghostscript,
// pdftocairo). Run from anywhere after ./scripts/install-deps.sh:
//   node fuzz/make-seeds.mjs [target...]   (only those targets' seeds; all by default)
// Seeds are kept small (tiny pictures) so a fuzz run replays them quickly.
// heif-enc and Ghostscript stamp dates and ids: a rerun changes bytes, not
// what the files hold. Seeds that were crashes live next to these and are
// never written here.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FULL_RANGE_SRGB, adobeRgbProfile, codeTile, exifBlock, flatTile, greyTile, writeHeif } from '../tests/fixtures/heif-writer.mjs';
import { buildPdf } from '../tests/fixtures/pdf-writer.mjs';
import { makeJpeg, makePasswordPdf } from '../tests/e2e/lib/fixtures.mjs';

const corpus = join(dirname(fileURLToPath(import.meta.url)), 'corpus');
const tmp = mkdtempSync(join(tmpdir(), 'rtv-fuzz-seeds-'));
const written = [];
const only = process.argv.slice(2);
function seed(target, name, bytes) {
  if (only.length && !only.includes(target)) return;
  mkdirSync(join(corpus, target), { recursive: true });
  writeFileSync(join(corpus, target, name), bytes);
  written.push(`${target}/${name} (${bytes.length} B)`);
}

try {
  // ---- HEIC: colour boxes, rotation and mirroring, Exif, alpha, grids ----
  const red = codeTile(flatTile(tmp, 64, 64, [240, 40, 35]), { quality: 50 });
  const blue = codeTile(flatTile(tmp, 64, 64, [30, 90, 200]), { quality: 50 });
  const green = codeTile(flatTile(tmp, 64, 64, [40, 160, 90]), { quality: 50 });
  // heif-enc codes sides that are not a multiple of 64 as a grid, which codeTile cannot take.
  const alpha = codeTile(greyTile(tmp, 64, 64), { quality: 50 });
  const gridAlpha = codeTile(greyTile(tmp, 128, 128), { quality: 50 });
  const exif = exifBlock({ dateTimeOriginal: '2024:03:05 10:30:00' });
  seed('fuzz_heic_decode', 'nclx-irot-imir-exif.heic', writeHeif({ tiles: [red], rotation: 1, mirror: 0, exif }));
  seed('fuzz_heic_decode', 'icc-grid-irot.heic',
    writeHeif({ tiles: [blue, green, green, blue], columns: 2, rows: 2, rotation: 3, nclx: null, icc: adobeRgbProfile() }));
  seed('fuzz_heic_decode', 'alpha-nclx-imir.heic', writeHeif({ tiles: [red], mirror: 1, alpha }));
  seed('fuzz_heic_decode', 'alpha-grid-nclx-icc-exif.heic',
    writeHeif({ tiles: [blue, green, green, blue], columns: 2, rows: 2, rotation: 2, nclx: FULL_RANGE_SRGB, icc: adobeRgbProfile(), exif, alpha: gridAlpha }));
  // A grid cropped smaller than its tiles, as phones write 4032 x 3024 from 512 px tiles.
  seed('fuzz_heic_decode', 'grid-cropped.heic', writeHeif({ tiles: [blue, green, green, blue], columns: 2, rows: 2, width: 120, height: 100 }));
  // libheif's own layout of alpha (heif-enc from an RGBA picture).
  const rgba = join(tmp, 'rgba.png');
  execFileSync('convert', ['-size', '48x32', 'xc:none', '-fill', 'rgba(200,30,30,0.5)', '-draw', 'rectangle 0,0 30,31', `PNG32:${rgba}`]);
  execFileSync('heif-enc', ['-q', '50', '-o', join(tmp, 'rgba.heic'), rgba], { stdio: 'ignore' });
  seed('fuzz_heic_decode', 'heif-enc-alpha.heic', readFileSync(join(tmp, 'rgba.heic')));

  // ---- PDF: real page sizes, fonts, images, encryption, /UserUnit ----
  const jpeg = readFileSync(makeJpeg(join(tmp, 'photo.jpg'), { width: 48, height: 36, photo: true, quality: 40 }));
  const a4 = buildPdf([
    { jpeg, text: 'Hola mundo' },
    { width: 612, height: 792, rotate: 90, cropBox: [20, 20, 592, 772], text: 'Carta' },
  ]);
  const units = buildPdf([
    { width: 300, height: 200, userUnit: 2.5, text: 'Unidad' },
    { width: 1000, height: 1000, userUnit: 3, jpeg },
  ]);
  const a3 = buildPdf([{ width: 1190.55, height: 841.89, rotate: 270, jpeg, text: 'A3' }]);
  const plainText = join(tmp, 'text.pdf');
  writeFileSync(plainText, buildPdf([{ width: 420, height: 595, text: 'Texto con fuente' }]));
  const gs = (out, ...args) => {
    execFileSync('gs', ['-q', '-dNOPAUSE', '-dBATCH', '-sDEVICE=pdfwrite', '-dPDFSETTINGS=/prepress',
      '-dCompressPages=false', '-dCompressFonts=false', ...args, `-sOutputFile=${out}`, plainText]);
    return readFileSync(out);
  };
  // Ghostscript embeds the font (a Type 1C subset); uncompressed so mutations reach the operators.
  const embedded = gs(join(tmp, 'embedded.pdf'));
  // Encrypted with an owner password only: opens without one, every string and stream RC4-encrypted.
  const ownerOnly = gs(join(tmp, 'owner.pdf'), '-sOwnerPassword=propietario', '-dEncryptionR=3', '-dKeyLength=128');
  const userPassword = readFileSync(makePasswordPdf(join(tmp, 'user.pdf')));
  // cairo's own output (what the program writes), with an embedded TrueType subset.
  const trueTypeSource = join(tmp, 'truetype-source.pdf');
  writeFileSync(trueTypeSource, buildPdf([{ width: 420, height: 595, jpeg, text: 'TrueType', font: 'DejaVuS' }]));
  execFileSync('pdftocairo', ['-pdf', trueTypeSource, join(tmp, 'cairo.pdf')]);
  const cairoTrueType = readFileSync(join(tmp, 'cairo.pdf'));
  const damaged = buildPdf([{ text: 'Roto' }, { damaged: true }]);

  const pdfs = {
    'a4-jpeg-text-letter-rotated.pdf': a4,
    'user-unit.pdf': units,
    'a3-rotated.pdf': a3,
    'embedded-type1c.pdf': embedded,
    'encrypted-owner-only.pdf': ownerOnly,
    'encrypted-user-password.pdf': userPassword,
    'cairo-truetype.pdf': cairoTrueType,
    'damaged-second-page.pdf': damaged,
  };
  for (const [name, bytes] of Object.entries(pdfs)) {
    seed('fuzz_pdf_render', name, bytes);
    seed('fuzz_vector_source', name, bytes);
  }

  // ---- the PDF document writer: the layout fuzz_pdf_document_writer.cpp reads ----
  const u8 = (v) => Buffer.from([v & 0xff]);
  const u16 = (v) => Buffer.from([(v >> 8) & 0xff, v & 0xff]);
  const num = (v) => {
    if (Number.isNaN(v)) return u8(0);
    if (v === Infinity) return u8(1);
    if (v === -Infinity) return u8(2);
    const b = Buffer.alloc(5);
    b[0] = 8;
    b.writeInt32BE(Math.round(v * 16), 1);
    return b;
  };
  const HEADER = 1, VECTOR_PAGES = 2, STRIP = 4, FAILS = 8, TAIL = 16;
  const COMPOSITION = 1, TOP = 2, VECTOR = 4, STRIP_DRAW = 8, OUTSIDE = 16, LAYERS = 32, LAYERS_OTHER_SIZE = 64, LIGHT = 128;
  // side(): 1 + v % 320
  const side = (px) => u16(px - 1);
  const page = ({ flags, width, height, alpha = 0, pageNumber = 1, photo = [], strip = [0, 0, 0, 0] }) =>
    Buffer.concat([u8(flags), side(width), side(height), u8(alpha),
      ...(flags & (VECTOR | LIGHT) ? [u8(pageNumber), ...photo.map(num), ...strip.map(num)] : [])]);
  // The page's raster (400 x 300) fitted into the composition, as the compositor draws it.
  const fit = (w, h) => [400, 300, 0, 0, 400, 300, 0, 0, w, h];
  const writer = (flags, { strip, failAfter, pages, tail }) =>
    Buffer.concat([u8(flags), ...(strip ? [u8(strip[0] - 1), u8(strip[1] - 1), u8(strip[2])] : []),
      ...(failAfter !== undefined ? [u16(failAfter)] : []), u8(pages.length - 1), ...pages.map(page), ...(tail ? [tail] : [])]);

  seed('fuzz_pdf_document_writer', 'vector-pages-strip-layers', writer(HEADER | VECTOR_PAGES | STRIP, {
    strip: [64, 8, 0],
    pages: [
      { flags: VECTOR | STRIP_DRAW | LAYERS, width: 240, height: 180, alpha: 1, photo: fit(240, 180), strip: [0, 156, 240, 24] },
      // A page the source lacks, with its composition to fall back on.
      { flags: COMPOSITION | VECTOR | TOP, width: 200, height: 150, pageNumber: 7, photo: fit(200, 150) },
    ],
  }));
  seed('fuzz_pdf_document_writer', 'raster-only', writer(HEADER | STRIP, {
    strip: [40, 10, 2],
    pages: [{ flags: COMPOSITION, width: 160, height: 120 }, { flags: COMPOSITION | TOP, width: 120, height: 160, alpha: 3 }],
  }));
  seed('fuzz_pdf_document_writer', 'output-fails', writer(VECTOR_PAGES | STRIP | FAILS, {
    strip: [32, 4, 0],
    failAfter: 1500,
    pages: [{ flags: COMPOSITION | VECTOR | STRIP_DRAW | OUTSIDE, width: 240, height: 180, photo: fit(240, 180), strip: [0, 150, 240, 30] }],
  }));
  seed('fuzz_pdf_document_writer', 'odd-numbers', writer(VECTOR_PAGES, {
    pages: [
      { flags: COMPOSITION | VECTOR, width: 100, height: 80, photo: [NaN, 300, 0, 0, Infinity, 300, 0, 0, 100, 80] },
      { flags: VECTOR | STRIP_DRAW | LAYERS | LAYERS_OTHER_SIZE, width: 100, height: 80, photo: fit(100, 80), strip: [-Infinity, 0, 1e6, -5] },
    ],
  }));
  seed('fuzz_pdf_document_writer', 'translucent-composition', writer(HEADER | VECTOR_PAGES | STRIP, {
    strip: [16, 16, 3],
    pages: [{ flags: COMPOSITION | VECTOR | STRIP_DRAW, width: 180, height: 240, alpha: 2, photo: [400, 300, 50, 0, 300, 300, -20, 10, 220, 220], strip: [0, 0, 180, 30] }],
  }));
  seed('fuzz_pdf_document_writer', 'light-pages', writer(HEADER | VECTOR_PAGES | STRIP, {
    strip: [64, 8, 0],
    pages: [
      { flags: LIGHT | COMPOSITION | STRIP_DRAW | LAYERS, width: 240, height: 180, photo: fit(240, 180), strip: [0, 156, 240, 24] },
      { flags: LIGHT | COMPOSITION | STRIP_DRAW | OUTSIDE | TOP, width: 200, height: 150, alpha: 2, photo: fit(200, 150), strip: [0, 0, 200, 20] },
    ],
  }));
  seed('fuzz_pdf_document_writer', 'user-pdf-tail', writer(HEADER | VECTOR_PAGES | STRIP | TAIL, {
    strip: [64, 8, 0],
    pages: [
      { flags: VECTOR | STRIP_DRAW, width: 240, height: 180, photo: [1191, 1684, 0, 400, 1191, 893, 0, 0, 240, 180], strip: [0, 156, 240, 24] },
      { flags: COMPOSITION | VECTOR, width: 180, height: 240, pageNumber: 2, photo: [1224, 1584, 0, 0, 1224, 1584, 0, 0, 180, 240] },
    ],
    tail: a4,
  }));

  // ---- output messages: one per line, $OUT and $LOCAL stand for the folders ----
  const messages = {
    'open-commit': 'o {"path":"$OUT/05-03-2024.png","archive":false}\nc {"id":1}',
    'staged-commit-onto-link': 'o {"path":null,"archive":true}\nc {"id":1,"path":"$OUT/enlace.png"}',
    'open-abandon': 'o {"path":"$OUT/enlace.png","archive":true}\na {"id":1}\nc {"id":1}',
    'logo': 'rtv-output-open {"path":"$LOCAL/logo.png","archive":false}\nrtv-output-commit {"id":1}',
    'refused-paths': 'o {"path":"$OUT/otro.png","archive":false}\no {"path":"relativo.png","archive":false}\n' +
      'o {"path":"$OUT/fuera","archive":false}\no {"path":"$OUT/../out/05-03-2024.png\\u0000.png","archive":false}',
    'bad-arguments': 'c {"id":0}\nc {"id":-1}\nc {"id":99}\na {"id":1.5}\no {"path":null,"archive":"si"}\nc [1]\nx {}',
    'left-open': 'o {"path":null,"archive":false}\no {"path":"$OUT/05-03-2024.png","archive":false}\nc {"id":2,"path":"$LOCAL/logo.jpg"}',
  };
  for (const [name, text] of Object.entries(messages)) seed('fuzz_output_messages', name, Buffer.from(text));
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
console.log(written.join('\n'));
