// Fixture files made at test time by the project's own scripts and the
// Debian tools (ImageMagick, exiftool, heif-enc, Ghostscript). Every helper
// writes one file and returns its absolute path.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { buildDamagedPdf, buildPdf, pageColour } from '../../fixtures/pdf-writer.mjs';
import { FULL_RANGE_SRGB, adobeRgbProfile, codeTile, exifBlock, flatTile, writeHeif } from '../../fixtures/heif-writer.mjs';

export { buildPdf, pageColour };

/** A fresh temporary folder; remove it with `removeFixtureDir`. */
export function makeFixtureDir(prefix = 'rtv-fixtures-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function removeFixtureDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

const rgbText = ([r, g, b]) => `rgb(${r},${g},${b})`;

/** Sets a file's access and modification times (a Date or milliseconds). */
export function setFileTime(path, time) {
  const t = time instanceof Date ? time : new Date(time);
  utimesSync(path, t, t);
  return path;
}

/**
 * A JPEG of one flat colour (or ImageMagick's plasma when `photo` is true,
 * which compresses like a real photo). EXIF dates are written as given, text
 * unchecked, so an unparseable DateTimeOriginal is possible; `mtime` is set last.
 */
export function makeJpeg(
  path,
  { width = 640, height = 480, rgb = [200, 60, 40], photo = false, quality = 90, dateTimeOriginal, createDate, mtime, rightHalf, orientation } = {},
) {
  const source = photo ? ['-seed', '7', `plasma:fractal`] : [`xc:${rgbText(rgb)}`];
  // `rightHalf`: the right half in another colour, so a turn of the picture shows.
  const half = rightHalf ? ['-fill', rgbText(rightHalf), '-draw', `rectangle ${Math.floor(width / 2)},0 ${width - 1},${height - 1}`] : [];
  execFileSync('convert', ['-size', `${width}x${height}`, ...source, ...half, '-quality', String(quality), `jpg:${path}`]);
  const tags = [];
  // EXIF Orientation, as a phone writes it (6: the camera was turned a quarter clockwise).
  if (orientation !== undefined) tags.push(`-Orientation#=${orientation}`);
  if (dateTimeOriginal !== undefined) tags.push(`-DateTimeOriginal#=${dateTimeOriginal}`);
  if (createDate !== undefined) tags.push(`-CreateDate#=${createDate}`);
  if (tags.length) execFileSync('exiftool', ['-q', '-overwrite_original', ...tags, path]);
  if (mtime !== undefined) setFileTime(path, mtime);
  return path;
}

/** An opaque PNG of one colour. */
export function makePng(path, { width = 320, height = 240, rgb = [40, 160, 90], mtime } = {}) {
  execFileSync('convert', ['-size', `${width}x${height}`, `xc:${rgbText(rgb)}`, `png32:${path}`]);
  if (mtime !== undefined) setFileTime(path, mtime);
  return path;
}

/** A PNG whose left half is opaque `rgb` and whose right half is fully transparent. */
export function makePngAlpha(path, { width = 400, height = 200, rgb = [220, 30, 30] } = {}) {
  const half = Math.floor(width / 2);
  execFileSync('convert', [
    '-size', `${width}x${height}`, 'xc:none',
    '-fill', rgbText(rgb), '-draw', `rectangle 0,0 ${half - 1},${height - 1}`,
    `png32:${path}`,
  ]);
  return path;
}

/**
 * A HEIC made by heif-enc from flat-colour pictures; with several colours the
 * file holds several top-level images, the first one primary. With
 * `dateTimeOriginal` the first picture is a JPEG carrying that EXIF date,
 * which heif-enc copies into the HEIC.
 */
export function makeHeic(path, { width = 640, height = 480, rgbs = [[30, 90, 200]], photo = false, quality = 80, dateTimeOriginal } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'rtv-heic-'));
  try {
    const inputs = rgbs.map((rgb, i) => {
      if (i === 0 && dateTimeOriginal !== undefined) {
        return makeJpeg(join(dir, 'in0.jpg'), { width, height, rgb, photo, quality: 95, dateTimeOriginal });
      }
      const png = join(dir, `in${i}.png`);
      const source = photo ? ['-seed', String(7 + i), 'plasma:fractal'] : [`xc:${rgbText(rgb)}`];
      execFileSync('convert', ['-size', `${width}x${height}`, ...source, `png24:${png}`]);
      return png;
    });
    execFileSync('heif-enc', ['-q', String(quality), '-o', path, ...inputs], { stdio: 'ignore' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return path;
}

/**
 * A PNG far larger than a canvas may be (1-bit grey, so the file stays small):
 * IHDR, one IDAT of deflated all-zero rows, IEND.
 */
export function makeHugePng(path, { width = 16385, height = 16385 } = {}) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 1; // bit depth
  ihdr[9] = 0; // greyscale
  const raw = Buffer.alloc((1 + Math.ceil(width / 8)) * height); // filter byte 0 + zero pixels per row
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  writeFileSync(path, png);
  return path;
}

/**
 * A PDF from page descriptions (see pdf-writer.mjs). `pages` may be a number:
 * that many A4 portrait pages, each of its own colour (pageColour).
 */
export function makePdf(path, { pages = 1, mtime } = {}) {
  const list = typeof pages === 'number' ? Array.from({ length: pages }, (_, i) => ({ color: pageColour(i + 1) })) : pages;
  writeFileSync(path, buildPdf(list));
  if (mtime !== undefined) setFileTime(path, mtime);
  return path;
}

export function makeDamagedPdf(path) {
  writeFileSync(path, buildDamagedPdf());
  return path;
}

/** A one-page PDF that needs a user password, encrypted by Ghostscript. */
export function makePasswordPdf(path) {
  const plain = `${path}.plain.pdf`;
  makePdf(plain, { pages: 1 });
  execFileSync('gs', [
    '-q', '-dNOPAUSE', '-dBATCH', '-sDEVICE=pdfwrite',
    '-sOwnerPassword=propietario', '-sUserPassword=usuario', '-dEncryptionR=3', '-dKeyLength=128',
    `-sOutputFile=${path}`, plain,
  ]);
  rmSync(plain);
  return path;
}

export function makeTextFile(path, text = 'No soy una imagen.\n') {
  writeFileSync(path, text);
  return path;
}

export function makeEmptyFile(path) {
  writeFileSync(path, Buffer.alloc(0));
  return path;
}

/**
 * A HEIC laid out as phones write it (see heif-writer.mjs): flat-colour tiles
 * coded by heif-enc, one per colour in `rgbs` (repeated to fill the grid), in
 * a `columns` x `rows` grid of `tile` px tiles, or a single picture when no
 * grid is given. `nclx` false leaves the nclx box out, true writes the one
 * phones write (FULL_RANGE_SRGB), an object its own code points; `icc` 'adobe' embeds
 * an Adobe RGB profile; `rotation` (quarter turns anticlockwise) and `mirror`
 * become irot/imir; `dateTimeOriginal` goes into an Exif item. With `photo`
 * the tiles are cut from one ImageMagick plasma instead (compresses like a photo).
 */
export function makePhoneHeic(path, { rgbs = [[240, 40, 35]], tile = [512, 512], columns, rows, rotation = 0, mirror, nclx = true, icc, dateTimeOriginal, quality = 90, photo = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'rtv-phone-heic-'));
  try {
    let pictures = rgbs.map((rgb) => flatTile(dir, tile[0], tile[1], rgb));
    if (photo) {
      const size = `${tile[0] * (columns ?? 1)}x${tile[1] * (rows ?? 1)}`;
      execFileSync('convert', ['-size', size, '-seed', '7', 'plasma:fractal', '-crop', `${tile[0]}x${tile[1]}`, '+repage', `PNG24:${join(dir, 'cut-%03d.png')}`]);
      pictures = Array.from({ length: (columns ?? 1) * (rows ?? 1) }, (_, i) => join(dir, `cut-${String(i).padStart(3, '0')}.png`));
    }
    const coded = pictures.map((picture) => codeTile(picture, { quality }));
    const count = columns ? columns * rows : 1;
    const bytes = writeHeif({
      tiles: Array.from({ length: count }, (_, i) => coded[i % coded.length]),
      ...(columns ? { columns, rows } : {}),
      rotation,
      mirror,
      nclx: nclx === true ? FULL_RANGE_SRGB : nclx || null,
      icc: icc === 'adobe' ? adobeRgbProfile() : null,
      exif: dateTimeOriginal ? exifBlock({ dateTimeOriginal }) : null,
    });
    writeFileSync(path, bytes);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return path;
}

/** The Adobe RGB test profile of makePhoneHeic, as a file. */
export function writeAdobeRgbProfile(path) {
  writeFileSync(path, adobeRgbProfile());
  return path;
}

/** libheif's own decoding of a HEIC (heif-convert) as a PNG next to it; returns its path. */
export function heifConvert(path) {
  const out = `${path}.ref.png`;
  execFileSync('heif-convert', [path, out], { stdio: 'ignore' });
  return out;
}

/** RGB of pixels of an image file, read by ImageMagick without colour conversion. */
export function filePixels(path, points) {
  return points.map(([x, y]) => {
    const text = execFileSync('convert', [path, '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);
    return [...text.subarray(0, 3)];
  });
}

/** An RGB colour in a profile's colours converted to sRGB by LittleCMS (transicc), relative colorimetric. */
export function profileToSrgb(profilePath, rgb) {
  const out = execFileSync('transicc', ['-i', profilePath, '-o', '*sRGB', '-t', '1', '-n'], {
    input: `${rgb.join(' ')}\n`,
    stdio: ['pipe', 'pipe', 'ignore'],
  }).toString();
  const values = out.trim().split(/\s+/).slice(0, 3).map(Number);
  if (values.length !== 3 || values.some(Number.isNaN)) throw new Error(`transicc: ${out}`);
  return values.map((v) => Math.min(255, Math.max(0, Math.round(v))));
}
