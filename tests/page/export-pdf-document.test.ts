// The page's own PDF document, read back with poppler-utils: pages laid out
// as the one-page PDF lays them out, the strip one image object for the whole
// document, a source page's words kept as text, its drawing placed where the
// page raster would be (rotation and crop box included), and a page whose
// drawing cannot be read left for the raster.
import { describe, expect, it } from 'vitest';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { MemorySink, PageDocumentWriter, type DocumentRaster, type SourcePageView, type VectorPageInput } from '../../codec/pdf-document';
import { pdfPlacement } from '../../codec/pdf-layout';
import { pdfCanvasSize, pdfRasterScale } from '../../input/raster-size';
// @ts-expect-error: a plain script of the test fixtures
import { buildPdf } from '../fixtures/pdf-writer.mjs';

const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);
const { execFileSync } = await nodeModule('child_process');
const { mkdtempSync, rmSync, writeFileSync } = await nodeModule('fs');
const { tmpdir } = await nodeModule('os');
const { join } = await nodeModule('path');

const FAILED = 'falló';

/** A writer whose document is kept in memory; `bytes` finishes it and gives the file. */
async function memoryWriter(strip: DocumentRaster | null, header: boolean) {
  const sink = new MemorySink();
  const writer = await PageDocumentWriter.create(strip, header, FAILED, FAILED, sink);
  return Object.assign(writer, {
    sink,
    bytes: async () => {
      await writer.finish();
      return sink.bytes();
    },
  });
}

function flat(width: number, height: number, rgba: [number, number, number, number]): DocumentRaster {
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set(rgba, i);
  return { width, height, data };
}

/** What the sink hands over for a source page: the view pdf.js gives, the photo filling the composition. */
async function sourcePage(bytes: Uint8Array, pageNumber: number) {
  const doc = await getDocument({ data: bytes.slice(), isEvalSupported: false }).promise;
  try {
    const page = await doc.getPage(pageNumber);
    const natural = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: pdfRasterScale(natural.width, natural.height) });
    const [x1, y1, x2, y2] = page.view;
    const view: SourcePageView = { pageIndex: pageNumber - 1, box: [x1, y1, x2, y2], transform: viewport.transform as SourcePageView['transform'] };
    return { view, size: pdfCanvasSize(viewport.width, viewport.height) };
  } finally {
    await doc.destroy();
  }
}

function vectorInput(view: SourcePageView, size: { width: number; height: number }, over: Partial<VectorPageInput> = {}): VectorPageInput {
  const { width, height } = size;
  return {
    view,
    width,
    height,
    photo: { rasterWidth: width, rasterHeight: height, sx: 0, sy: 0, sw: width, sh: height, dx: 0, dy: 0, dw: width, dh: height },
    strip: null,
    layers: null,
    edge: 'bottom',
    ...over,
  };
}

function withFile<T>(bytes: Uint8Array, use: (path: string, dir: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), 'rtv-page-pdf-'));
  try {
    const path = join(dir, 'doc.pdf');
    writeFileSync(path, bytes);
    return use(path, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Image placements per page, in points from the top-left (page contents are not compressed). */
function placementsPerPage(bytes: Uint8Array) {
  const text = new TextDecoder('latin1').decode(bytes);
  const contents = [...text.matchAll(/stream\n([^]*?)endstream/g)].map((m) => m[1]).filter((c) => / cm \/I\d+ Do/.test(c));
  return contents.map((c) =>
    [...c.matchAll(/([\d.]+) 0 0 ([\d.]+) ([\d.]+) ([\d.]+) cm \/(I\d+) Do/g)].map((m) => {
      const [width, height, x, bottom] = m.slice(1, 5).map(Number);
      return { name: m[5], x, y: 841.89 - bottom - height, width, height };
    }),
  );
}

/** Distinct image objects of a size, by pdfimages. */
function imageObjects(path: string, width: number, height: number): number {
  const rows: string[] = execFileSync('pdfimages', ['-list', path]).toString().split('\n').slice(2).filter(Boolean);
  const ids = rows
    .map((l) => l.trim().split(/\s+/))
    .filter((c) => c[2] === 'image' && Number(c[3]) === width && Number(c[4]) === height)
    .map((c) => c[10]);
  return new Set(ids).size;
}

/** Image objects of a size among the objects written so far (their dictionaries are plain text). */
function imagesWritten(bytes: Uint8Array, width: number, height: number): number {
  const text = new TextDecoder('latin1').decode(bytes);
  const dicts = [...text.matchAll(/\d+ 0 obj\n<<((?:(?!endobj)[^])*?)>>\nstream/g)].map((m) => m[1]);
  return dicts.filter((d) => /\/Subtype \/Image\b/.test(d) && new RegExp(`/Width ${width}\\b`).test(d) && new RegExp(`/Height ${height}\\b`).test(d)).length;
}

/** RGB at (x, y) points of a page rendered at 72 dpi. */
function pixel(path: string, dir: string, page: number, x: number, y: number): number[] {
  const base = join(dir, `p${page}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), '-png', '-singlefile', path, base]);
  return [...execFileSync('convert', [`${base}.png`, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'rgb:-'])];
}

const near = (a: number[], b: number[], tolerance = 24) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const closeRect = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
  (['x', 'y', 'width', 'height'] as const).every((k) => Math.abs(a[k] - b[k]) < 0.01);

describe('PageDocumentWriter', () => {
  it('a raster page and a vector page: placed as the one-page PDF, one strip object, the words text on the vector page only', async () => {
    const strip = flat(1600, 200, [250, 120, 0, 255]);
    const writer = await memoryWriter(strip, true);
    const source = new Uint8Array(buildPdf([{ color: [1, 1, 1], text: 'Informe zanahoria remolacha', marker: false }]));
    expect(await writer.addSource(1, source)).toBe(true);
    await writer.addRasterPage(flat(1440, 1080, [30, 60, 200, 255]), 'bottom');
    const { view, size } = await sourcePage(source, 1);
    const stripDraw = { x: 0, y: size.height - 150, width: size.width, height: 150, outside: false };
    expect(await writer.addVectorPage(1, vectorInput(view, size, { strip: stripDraw }))).not.toBeNull();
    const bytes = await writer.bytes();

    const pages = placementsPerPage(bytes);
    expect(pages).toHaveLength(2);
    const raster = pdfPlacement(1440 + 148, 1080 + 148, strip);
    const vector = pdfPlacement(size.width + 148, size.height + 148, strip);
    for (const [areas, want] of [[pages[0], raster], [pages[1], vector]] as const) {
      expect(areas.some((a) => a.name === 'I1' && closeRect(a, want.image)), JSON.stringify(areas)).toBe(true);
      expect(areas.some((a) => a.name === 'I2' && closeRect(a, want.header!)), JSON.stringify(areas)).toBe(true);
    }
    // The strip inside the vector page's composition: its own rectangle, scaled.
    const s = vector.image.width / (size.width + 148);
    const inside = { x: vector.image.x + 74 * s, y: vector.image.y + (74 + size.height - 150) * s, width: size.width * s, height: 150 * s };
    expect(pages[1].some((a) => a.name === 'I2' && closeRect(a, inside)), JSON.stringify(pages[1])).toBe(true);

    withFile(bytes, (path) => {
      expect(execFileSync('pdfinfo', [path]).toString()).toMatch(/Pages:\s+2[^]*Page size:\s+595.28 x 841.89 pts/);
      expect(imageObjects(path, 1600, 200)).toBe(1);
      const words = (page: number) => execFileSync('pdftotext', ['-f', String(page), '-l', String(page), path, '-']).toString();
      expect(words(2)).toMatch(/Informe zanahoria remolacha/);
      expect(words(1)).not.toMatch(/zanahoria/);
    });
  });

  it('pages are written out as they are added: a valid cross-reference, photos over one shared shadow, pages in order', async () => {
    const writer = await memoryWriter(null, false);
    const colours: Array<[number, number, number, number]> = [
      [200, 30, 30, 255],
      [30, 200, 30, 255],
      [30, 30, 200, 255],
    ];
    const lengths: number[] = [];
    const photosOut: number[] = [];
    for (const c of colours) {
      await writer.addRasterPage(flat(400, 300, c), 'bottom');
      lengths.push(writer.sink.bytes().length);
      photosOut.push(imagesWritten(writer.sink.bytes(), 400, 300));
    }
    // A transparent composition keeps its own shadow under it, with a soft mask.
    const seeThrough = flat(400, 300, [250, 200, 0, 255]);
    for (let i = 3; i < seeThrough.data.length / 2; i += 4) seeThrough.data[i] = 0;
    await writer.addRasterPage(seeThrough, 'bottom');
    const bytes = await writer.bytes();
    // Each photo's image is out before the next page is added.
    expect(photosOut).toEqual([1, 2, 3]);
    expect(lengths[0]).toBeGreaterThan(400 * 300 * 3 * 0.001);
    expect(lengths[1]).toBeGreaterThan(lengths[0]);
    expect(lengths[2]).toBeGreaterThan(lengths[1]);

    // Every entry of the table points at its object, and the trailer at the table.
    const text = new TextDecoder('latin1').decode(bytes);
    const start = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)?.[1]);
    expect(text.slice(start, start + 5)).toBe('xref\n');
    const [, first, count] = /^xref\n(\d+) (\d+)\n/.exec(text.slice(start))!.map(Number);
    expect(first).toBe(0);
    const entries = text.slice(start).split('\n').slice(2, 2 + count);
    expect(entries.every((e) => e.length === 19)).toBe(true);
    entries.forEach((entry, number) => {
      if (entry.endsWith(' n ')) expect(text.slice(Number(entry.slice(0, 10))).startsWith(`${number} 0 obj\n`), `object ${number}`).toBe(true);
    });
    expect(Number(/\/Size (\d+)/.exec(text.slice(start))?.[1])).toBe(count);

    const shadowed = pdfPlacement(400 + 148, 300 + 148, null);
    withFile(bytes, (path, dir) => {
      expect(execFileSync('pdfinfo', [path]).toString()).toMatch(/Pages:\s+4/);
      // The three photos share one shadow image; the transparent one has a shadowed copy of its own.
      expect(imageObjects(path, 400, 300)).toBe(3);
      expect(imageObjects(path, 548, 448)).toBe(2);
      const s = shadowed.image.width / 548;
      const centre = [shadowed.image.x + 274 * s, shadowed.image.y + 224 * s] as const;
      colours.forEach((c, i) => expect(pixel(path, dir, i + 1, ...centre), `page ${i + 1}`).toSatisfy((rgb: number[]) => near(rgb, c.slice(0, 3))));
      // Below the photo's bottom edge: the shadow, not white.
      const below = pixel(path, dir, 1, shadowed.image.x + 274 * s, shadowed.image.y + (74 + 300 + 24) * s);
      expect(below.every((v) => v < 235)).toBe(true);
    });
  });

  // A source page with a black marker at the unrotated page's top-left corner:
  // where it lands on the composition, as the page raster shows it.
  const placements: Array<[string, Record<string, unknown>, 'top-left' | 'top-right' | 'bottom-right' | 'bottom-left']> = [
    ['upright', {}, 'top-left'],
    ['turned a quarter', { rotate: 90 }, 'top-right'],
    ['upside down', { rotate: 180 }, 'bottom-right'],
    ['turned three quarters', { rotate: 270 }, 'bottom-left'],
    ['cropped away from the origin', { cropBox: [60, 300, 460, 841.89] }, 'top-left'],
  ];
  it.each(placements)('a page %s is drawn where its raster would be', async (_name, spec, corner) => {
    const source = new Uint8Array(buildPdf([{ color: [0.1, 0.7, 0.2], ...spec }]));
    const writer = await memoryWriter(null, false);
    expect(await writer.addSource(7, source)).toBe(true);
    const { view, size } = await sourcePage(source, 1);
    expect(await writer.addVectorPage(7, vectorInput(view, size))).not.toBeNull();
    const bytes = await writer.bytes();
    const { image } = pdfPlacement(size.width + 148, size.height + 148, null);
    const s = image.width / (size.width + 148);
    const ox = image.x + 74 * s;
    const oy = image.y + 74 * s;
    const w = size.width * s;
    const h = size.height * s;
    const inset = Math.min(w, h) / 20;
    const corners = {
      'top-left': [ox + inset, oy + inset],
      'top-right': [ox + w - inset, oy + inset],
      'bottom-right': [ox + w - inset, oy + h - inset],
      'bottom-left': [ox + inset, oy + h - inset],
    } as const;
    withFile(bytes, (path, dir) => {
      for (const [name, [x, y]] of Object.entries(corners)) {
        const want = name === corner ? [0, 0, 0] : [26, 179, 51];
        expect(pixel(path, dir, 1, x, y), `${name} of the composition`).toSatisfy((rgb: number[]) => near(rgb, want));
      }
    });
  });

  it('layers above the strip: cut to what they draw, placed on the composition', async () => {
    const source = new Uint8Array(buildPdf([{ color: [1, 1, 1], marker: false }]));
    const writer = await memoryWriter(null, false);
    await writer.addSource(1, source);
    const { view, size } = await sourcePage(source, 1);
    const layers = flat(size.width, size.height, [0, 0, 0, 0]);
    for (let y = 100; y < 140; y++) for (let x = 200; x < 260; x++) layers.data.set([200, 20, 20, 255], (y * size.width + x) * 4);
    await writer.addVectorPage(1, vectorInput(view, size, { layers }));
    const bytes = await writer.bytes();
    const { image } = pdfPlacement(size.width + 148, size.height + 148, null);
    const s = image.width / (size.width + 148);
    const want = { x: image.x + (74 + 200) * s, y: image.y + (74 + 100) * s, width: 60 * s, height: 40 * s };
    expect(placementsPerPage(bytes)[0].some((a) => a.name === 'I3' && closeRect(a, want))).toBe(true);
  });

  // Sources whose pages cannot stay vectors: nothing is added, so the raster takes the place.
  const unusable: Array<[string, () => Uint8Array, boolean]> = [
    ['a page whose content stream is damaged', () => new Uint8Array(buildPdf([{ damaged: true }])), true],
    ['a document that is not a PDF', () => new TextEncoder().encode('%PDF-1.7\nnada'), false],
  ];
  it.each(unusable)('%s adds no page', async (_name, make, opens) => {
    const writer = await memoryWriter(null, false);
    expect(await writer.addSource(1, make())).toBe(opens);
    const source = new Uint8Array(buildPdf([{}]));
    const { view, size } = await sourcePage(source, 1);
    expect(await writer.addVectorPage(1, vectorInput(view, size))).toBeNull();
    expect(writer.pages).toBe(0);
    await expect(writer.finish()).rejects.toThrow(FAILED);
  });
});
