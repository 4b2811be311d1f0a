// The page's own PNG and PDF writers, checked with independent decoders
// (ImageMagick, poppler-utils) on real files.
import { afterAll, describe, expect, it } from 'vitest';
import { unzlibSync } from 'fflate';
import { encodePng, encodePngBanded, crc32, type PngOptions } from '../../codec/png-encode';
import { isBlank, isOpaque, pdfImageStream, pdfImageStreams, upFilteredRows } from '../../codec/flate-image';
import { pdfPlacement } from '../../codec/pdf-layout';
import { onePagePdf, type DocumentRaster as Raster } from '../../codec/pdf-document';
import { SHADOW_FAILED, STRIP_FAILED } from '../../export/messages';
import { gridSamples, samplesAgree } from '../../codec/jpeg-worker-encode';

// Node's own modules, untyped: the page's type set carries no Node types.
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);
const { execFileSync } = await nodeModule('child_process');
const { mkdtempSync, rmSync, writeFileSync } = await nodeModule('fs');
const { tmpdir } = await nodeModule('os');
const { join } = await nodeModule('path');

const dir: string = mkdtempSync(join(tmpdir(), 'export-enc-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** A gradient with a transparent left column band and a half-transparent corner. */
function testRaster(width: number, height: number, transparent: boolean): Uint8Array {
  const px = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      px[i] = (x * 7) & 255;
      px[i + 1] = (y * 13) & 255;
      px[i + 2] = (x * y) & 255;
      px[i + 3] = 255;
      if (transparent && x < 3) px.fill(0, i, i + 4);
      if (transparent && x >= width - 2 && y >= height - 2) px[i + 3] = 128;
    }
  }
  return px;
}

function magick(args: string[]): Uint8Array {
  return new Uint8Array(execFileSync('convert', args, { maxBuffer: 1 << 28 }));
}

function latin1(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
  return s;
}

describe('encodePng', () => {
  it.each<[string, number, number, boolean, string, PngOptions?]>([
    ['with transparency', 37, 23, true, 'srgba'],
    ['opaque, stored as RGB', 64, 9, false, 'srgb'],
    ['one pixel', 1, 1, false, 'srgb'],
    // Stored rows run over several 64 KiB DEFLATE blocks, a block edge inside a row.
    ['stored, uncompressed', 300, 120, false, 'srgba', { stored: true }],
    ['stored, with transparency', 3, 2, true, 'srgba', { stored: true }],
  ])('%s decodes to the same pixels', (name, width, height, transparent, channels, options = {}) => {
    const px = testRaster(width, height, transparent);
    const file = join(dir, `${name.replace(/\W/g, '_')}.png`);
    writeFileSync(file, encodePng(px, width, height, options));
    const info = execFileSync('identify', ['-format', '%w %h %[channels]', file]).toString();
    expect(info).toBe(`${width} ${height} ${channels}`);
    const back = magick([file, '-depth', '8', 'rgba:-']);
    expect(back.length).toBe(px.length);
    expect(back.every((v, i) => v === px[i])).toBe(true);
  });

  // What the encoding worker saves: rows compressed a band at a time by the runtime's zlib.
  it.each<[string, number, number, boolean, string]>([
    ['banded, with transparency, over two bands', 700, 500, true, 'srgba'],
    ['banded, opaque, over two bands', 800, 460, false, 'srgb'],
    ['banded, one pixel', 1, 1, false, 'srgb'],
  ])('%s decodes to the same pixels', async (name, width, height, transparent, channels) => {
    const px = testRaster(width, height, transparent);
    const file = join(dir, `${name.replace(/\W/g, '_')}.png`);
    writeFileSync(file, await encodePngBanded(px, width, height));
    expect(execFileSync('identify', ['-format', '%w %h %[channels]', file]).toString()).toBe(`${width} ${height} ${channels}`);
    const back = magick([file, '-depth', '8', 'rgba:-']);
    expect(back.length).toBe(px.length);
    expect(back.every((v, i) => v === px[i])).toBe(true);
  });

  it('carries an ICC profile, byte for byte, that ImageMagick reads back', async () => {
    const writer = await import(/* @vite-ignore */ `${'../fixtures'}/heif-writer.mjs`);
    const profile: Uint8Array = writer.adobeRgbProfile();
    const file = join(dir, 'profiled.png');
    writeFileSync(file, encodePng(new Uint8Array([201, 40, 30, 255]), 1, 1, { iccProfile: profile, stored: true }));
    const embedded = magick([file, 'icc:-']);
    expect(embedded.length).toBe(profile.length);
    expect(embedded.every((v, i) => v === profile[i])).toBe(true);
  });

  it('refuses a size that does not match the pixels', () => {
    expect(() => encodePng(new Uint8Array(16), 3, 1)).toThrow();
    expect(() => encodePng(new Uint8Array(0), 0, 0)).toThrow();
    return expect(encodePngBanded(new Uint8Array(16), 3, 1)).rejects.toThrow();
  });

  it('crc32 of a known text', () => {
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
  });
});

describe('raster tests', () => {
  it('blank means every byte zero', () => {
    expect(isBlank(new Uint8Array(4000))).toBe(true);
    const one = new Uint8Array(4000);
    one[3999] = 1;
    expect(isBlank(one)).toBe(false);
    expect(isBlank(one.subarray(1))).toBe(false);
  });

  it('opaque means every alpha 255', () => {
    expect(isOpaque(testRaster(5, 5, false))).toBe(true);
    expect(isOpaque(testRaster(5, 5, true))).toBe(false);
  });
});

/** Undoes the row predictor: every row must carry the "Up" tag. */
function unpredict(stream: Uint8Array, width: number, height: number, channels: number): Uint8Array {
  const rows = unzlibSync(stream);
  const rowBytes = width * channels;
  expect(rows.length).toBe(height * (rowBytes + 1));
  const out = new Uint8Array(height * rowBytes);
  for (let y = 0; y < height; y++) {
    expect(rows[y * (rowBytes + 1)]).toBe(2);
    for (let i = 0; i < rowBytes; i++) {
      const up = y > 0 ? out[(y - 1) * rowBytes + i] : 0;
      out[y * rowBytes + i] = (rows[y * (rowBytes + 1) + 1 + i] + up) & 255;
    }
  }
  return out;
}

describe('PDF image streams', () => {
  it('split colour and alpha losslessly', () => {
    const [w, h] = [19, 11];
    const px = testRaster(w, h, true);
    const s = pdfImageStreams(px, w, h);
    const colour = unpredict(s.colour, w, h, 3);
    const alpha = unpredict(s.alpha, w, h, 1);
    for (let p = 0; p < w * h; p++) {
      expect([colour[p * 3], colour[p * 3 + 1], colour[p * 3 + 2], alpha[p]]).toEqual(Array.from(px.subarray(p * 4, p * 4 + 4)));
    }
  });

  it('streamed a band at a time, across many bands, the planes are still lossless', async () => {
    // 1 MB bands of 3 x 2000 + 1 bytes per row: 174 rows a band, so 400 rows cross two band edges.
    const [w, h] = [2000, 400];
    const px = testRaster(w, h, true);
    const colour = unpredict(await pdfImageStream(px, w, h, 'colour'), w, h, 3);
    const alpha = unpredict(await pdfImageStream(px, w, h, 'alpha'), w, h, 1);
    let wrong = 0;
    for (let p = 0; p < w * h; p++) {
      if (colour[p * 3] !== px[p * 4] || colour[p * 3 + 1] !== px[p * 4 + 1] || colour[p * 3 + 2] !== px[p * 4 + 2] || alpha[p] !== px[p * 4 + 3]) wrong++;
    }
    expect(wrong).toBe(0);
  });

  it('filters RGBA rows for PNG', () => {
    const px = testRaster(4, 3, true);
    const rows = upFilteredRows(px, 4, 3, 0, 4);
    expect(rows.length).toBe(3 * 17);
    expect(Array.from(rows.subarray(1, 17))).toEqual(Array.from(px.subarray(0, 16)));
  });
});

// Composition and shadow canvas sizes for the preset formats, with the
// placement of the shadowed image in points.
const presetTable = [
  ['horizontal', 1920, 1080, 20, 256.08, 555.28, 329.73],
  ['square', 1080, 1080, 20, 143.31, 555.28, 555.28],
  ['vertical', 1080, 1920, 59.55, 20, 476.17, 801.89],
  ['four-three', 1440, 1080, 20, 206.25, 555.28, 429.4],
  ['instagram / facebook-vertical', 1080, 1350, 20, 82.26, 555.28, 677.37],
  ['facebook', 1470, 1080, 20, 210.23, 555.28, 421.44],
] as const;

describe('pdfPlacement', () => {
  it.each(presetTable)('%s without header', (_f, w, h, x, y, width, height) => {
    const p = pdfPlacement(w + 148, h + 148, null);
    expect(p.header).toBeNull();
    expect(p.image.x).toBeCloseTo(x, 2);
    expect(p.image.y).toBeCloseTo(y, 2);
    expect(p.image.width).toBeCloseTo(width, 2);
    expect(p.image.height).toBeCloseTo(height, 2);
  });

  it.each([
    ['wide strip', 2000, 300, { x: 20, y: 20, width: 555.28, height: 83.29 }, 256.89],
    ['strip capped at 120 pt', 1000, 300, { x: 97.64, y: 20, width: 400, height: 120 }, 275.25],
    ['square strip', 400, 400, { x: 237.64, y: 20, width: 120, height: 120 }, 275.25],
  ])('header: %s', (_n, sw, sh, header, imageY) => {
    const p = pdfPlacement(1588, 1228, { width: sw, height: sh });
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(p.header![k]).toBeCloseTo(header[k], 2);
    expect(p.image.x).toBeCloseTo(20, 2);
    expect(p.image.y).toBeCloseTo(imageY, 2);
  });
});

/** A shadow-canvas-like raster: transparent margin, opaque coloured middle, soft grey shadow. */
/** A composition of one colour; `cut` makes its top-left corner transparent (a composition that is not opaque). */
function composition(width: number, height: number, rgb: [number, number, number], cut = false): Raster {
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set([...rgb, 255], i);
  if (cut) data.fill(0, 0, 40);
  return { width, height, data };
}

/** The image placements of the page content stream as [x, y-from-top, w, h], by image name. */
function contentPlacements(pdf: Uint8Array): Record<string, number[]> {
  const text = latin1(pdf);
  const out: Record<string, number[]> = {};
  for (const m of text.matchAll(/([\d.]+) 0 0 ([\d.]+) ([\d.]+) ([\d.]+) cm\s*\/(\w+) Do/g)) {
    const [w, h, x, yBottom] = m.slice(1, 5).map(Number);
    out[m[5]] = [x, 841.89 - yBottom - h, w, h];
  }
  return out;
}

function pixelAt(file: string, x: number, y: number): number[] {
  const rgb = magick([file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-']);
  return Array.from(rgb);
}

const near = (got: number[], want: readonly number[]) => got.forEach((v, k) => expect(Math.abs(v - want[k]), `${k}: ${v} vs ${want[k]}`).toBeLessThan(0.01));

describe('onePagePdf', () => {
  // An opaque composition goes over a shadow image of its own size; any other carries its shadow in its alpha.
  it.each([
    ['opaque', false, ['image', 'smask', 'image']],
    ['with transparency', true, ['image', 'smask']],
  ] as const)('places a 4:3 composition (%s) on one A4 page with its shadow', async (name, cut, kinds) => {
    const bytes = await onePagePdf(composition(1440, 1080, [200, 30, 40], cut), 'bottom', null, SHADOW_FAILED, STRIP_FAILED);
    const file = join(dir, `four-three-${name.replace(/\W/g, '_')}.pdf`);
    writeFileSync(file, bytes);
    const info = execFileSync('pdfinfo', [file]).toString();
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    const list = execFileSync('pdfimages', ['-list', file]).toString().split('\n').slice(2).filter(Boolean);
    expect(list.map((l: string) => l.trim().split(/\s+/)[2])).toEqual(kinds);
    // The shadowed image's box, as the table below.
    near(contentPlacements(bytes).I1, [20, 206.25, 555.28, 429.4]);

    // Rendered, the margin blends into the white page, the shadow darkens below the image, the middle keeps its colour.
    execFileSync('pdftoppm', ['-r', '72', '-png', '-singlefile', file, file.replace(/\.pdf$/, '')]);
    const png = file.replace(/\.pdf$/, '.png');
    expect(pixelAt(png, 22, 210)).toEqual([255, 255, 255]);
    const mid = pixelAt(png, 297, 420);
    expect(Math.abs(mid[0] - 200) + Math.abs(mid[1] - 30) + Math.abs(mid[2] - 40)).toBeLessThan(6);
    const below = pixelAt(png, 300, 206 + 429 - 14);
    expect(below[0]).toBeLessThan(250);
    expect(below[0]).toBeGreaterThan(150);
  });

  // Shadows are made once per size and edge and kept across documents: each page still gets its own edge's.
  it('pages written one after another each cast the shadow of their own strip edge', async () => {
    const darkness = async (edge: 'top' | 'bottom', n: number) => {
      const file = join(dir, `edge-${edge}-${n}.pdf`);
      writeFileSync(file, await onePagePdf(composition(1440, 1080, [200, 30, 40]), edge, null, SHADOW_FAILED, STRIP_FAILED));
      execFileSync('pdftoppm', ['-r', '72', '-png', '-singlefile', file, file.replace(/\.pdf$/, '')]);
      const png = file.replace(/\.pdf$/, '.png');
      // Just above and just below the composition (232 to 610 pt down the page).
      return { above: 255 - pixelAt(png, 300, 226)[0], below: 255 - pixelAt(png, 300, 616)[0] };
    };
    const rows = [await darkness('bottom', 1), await darkness('top', 1), await darkness('bottom', 2)];
    expect(rows[0].below).toBeGreaterThan(rows[0].above + 10);
    expect(rows[1].above).toBeGreaterThan(rows[1].below + 10);
    expect(rows[2]).toEqual(rows[0]);
  });

  it('puts a strip header above the image', async () => {
    const strip = { width: 1000, height: 300, data: testRaster(1000, 300, false) };
    const bytes = await onePagePdf(composition(1440, 1080, [10, 200, 10]), 'bottom', strip, SHADOW_FAILED, STRIP_FAILED);
    const placed = contentPlacements(bytes);
    near(placed.I2, [97.64, 20, 400, 120]);
    near(placed.I1, [20, 275.25, 555.28, 429.4]);
  });

  it('refuses rasters whose size does not match their pixels, and a blank composition', async () => {
    await expect(onePagePdf({ width: 10, height: 10, data: new Uint8Array(12) }, 'bottom', null, SHADOW_FAILED, STRIP_FAILED)).rejects.toThrow(SHADOW_FAILED);
    await expect(onePagePdf({ width: 10, height: 10, data: new Uint8Array(400) }, 'bottom', null, SHADOW_FAILED, STRIP_FAILED)).rejects.toThrow(SHADOW_FAILED);
    const bad = { width: 5, height: 5, data: new Uint8Array(4) };
    await expect(onePagePdf(composition(300, 300, [1, 2, 3]), 'bottom', bad, SHADOW_FAILED, STRIP_FAILED)).rejects.toThrow(STRIP_FAILED);
  });
});

it('PDF pages for every preset format match the placement table', async () => {
  for (const [name, w, h, x, y, width, height] of presetTable) {
    const bytes = await onePagePdf(composition(w, h, [90, 90, 200]), 'top', null, SHADOW_FAILED, STRIP_FAILED);
    const placed = contentPlacements(bytes);
    expect(placed.I1, name).toBeDefined();
    near(placed.I1, [x, y, width, height]);
    // The composition sits inside its shadow's box, 74 px in at the page's scale.
    const s = width / (w + 148);
    near(placed.P1, [x + 74 * s, y + 74 * s, w * s, h * s]);
  }
});

describe('JPEG result check', () => {
  const photo = testRaster(120, 90, false);
  const half = testRaster(120, 90, true);

  it('accepts the same pixels and a slightly noisy copy', () => {
    const noisy = photo.map((v, i) => (i % 4 === 3 ? v : Math.min(255, v + ((i * 7) % 9))));
    expect(samplesAgree(gridSamples(photo, 120, 90, true), gridSamples(photo, 120, 90, false))).toBe(true);
    expect(samplesAgree(gridSamples(photo, 120, 90, true), gridSamples(noisy, 120, 90, false))).toBe(true);
  });

  it('refuses an all-black result of a coloured image', () => {
    const black = new Uint8Array(photo.length);
    for (let i = 3; i < black.length; i += 4) black[i] = 255;
    expect(samplesAgree(gridSamples(photo, 120, 90, true), gridSamples(black, 120, 90, false))).toBe(false);
  });

  it('compares transparent pixels as black, as the encoder flattens them', () => {
    const flattened = half.map((v, i) => (i % 4 === 3 ? 255 : (v * half[i - (i % 4) + 3]) / 255));
    expect(samplesAgree(gridSamples(half, 120, 90, true), gridSamples(flattened, 120, 90, false))).toBe(true);
  });
});
