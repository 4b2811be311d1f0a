// The one ladder of PDF pages (vector, else light, else raster; a vector page
// that fails gets its raster in its place), over a fake writer and over both
// real writers with their transports faked: the engine's document calls and
// the page's document worker. What each page became, what reached the
// transport, and that a save dropped at any step commits nothing and frees
// its document.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createCompositionState, type CompositionState } from '../../compose/state';
import type { SourceAsset } from '../../compose/source-asset';
import type { FaceZone } from '../../compose/face-mosaic';
import type { PageKind, SaveItem, SaveSink } from '../../export/save-sink';

// What the transports saw, in order.
const log: string[] = [];
let vectorsFail = false;
// The zones each vector page's layers were asked to cover.
const covered: unknown[] = [];

// The page work of a page (drawing, reading pixels) is the compositor's,
// tested elsewhere: here it gives sized stand-ins.
vi.mock('../../export/vector-page', () => ({
  vectorPageParts: async (size: { width: number; height: number }, _s: unknown, _d: unknown, _f: unknown, cover: { composition: unknown; zones: unknown } | null) => {
    covered.push(cover && [cover.composition, cover.zones]);
    return {
      width: size.width,
      height: size.height,
      photo: { sx: 0, sy: 0, sw: size.width, sh: size.height, dx: 0, dy: 0, dw: size.width, dh: size.height },
      strip: null,
      layers: null,
    };
  },
}));
vi.mock('../../export/light-page', async (original) => ({
  ...(await original<typeof import('../../export/light-page')>()),
  lightPageParts: async () => ({ width: 40, height: 30, strip: null, layers: null, photoLayer: { width: 40, height: 30 } }),
}));
vi.mock('../../export/canvas-pixels', () => ({
  readPixelsInBands: async (canvas: { width: number; height: number }) => ({ width: canvas.width, height: canvas.height, data: new ArrayBuffer(4) }),
}));
vi.mock('../../export/compose-output', () => ({ releaseCanvas: () => undefined }));
vi.mock('../../export/encode', () => ({ encodeCanvas: async () => new Uint8Array([0xff, 0xd8]) }));
vi.mock('../../bridge/media', () => ({
  nativePdfDocuments: () => true,
  beginNativePdf: async () => ({
    addPage: async (page: { vector: unknown; light: unknown; composition: unknown }) => {
      const kind = page.vector ? 'vector' : page.light ? 'light' : 'raster';
      log.push(`engine ${kind}`);
      return { written: !(page.vector && vectorsFail), vector: !!page.vector };
    },
    finish: async () => void log.push('engine finish'),
    drop: () => void log.push('engine drop'),
  }),
}));
vi.mock('../../export/pdf-document-client', () => ({
  PageDocumentClient: {
    begin: async () => ({
      addSource: async () => true,
      addVector: async () => (log.push('page vector'), !vectorsFail),
      addLight: async () => void log.push('page light'),
      addImage: async (image: { colour: Uint8Array }) => void log.push(`page raster${image.colour[0] ? ` ${image.colour[0]}` : ''}`),
      finish: async () => (log.push('page finish'), new Uint8Array([0x25, 0x50, 0x44, 0x46])),
      drop: () => void log.push('page drop'),
    }),
  },
}));
// The page's raster pages are compressed in the encoding workers, possibly out of order: `compressDelays` holds each call's delay.
const compressDelays: number[] = [];
let compressCalls = 0;
vi.mock('../../codec/encode-client', () => ({
  ENCODE_WORKERS: 2,
  compressPdfImage: async ({ composition }: { composition: { width: number; height: number } }) => {
    const call = compressCalls++;
    await new Promise((resolve) => setTimeout(resolve, compressDelays[call] ?? 0));
    return { width: composition.width, height: composition.height, opaque: true, colour: new Uint8Array([compressDelays.length ? call + 1 : 0]), alpha: null };
  },
}));
vi.mock('../../bridge/shell', () => ({ runsInShell: () => false, writeFile: async () => undefined, chooseOutputPath: async () => null }));

const { documentSink, writeOnePage, preparePage, documentSettings } = await import('../../export/pdf-ladder');
const { beginEnginePdf } = await import('../../export/writers/engine-pdf-writer');
const { beginPagePdf } = await import('../../export/writers/page-pdf-writer');
type Writer = import('../../export/pdf-ladder').PdfWriter<unknown, unknown>;

(globalThis as { window?: unknown }).window ??= {};

const file = {} as File;
// A source PDF as each writer opened it: the engine's handle, or a pdf.js document.
const engineSource = { id: 7, rasterise: () => undefined, rasterSize: async () => ({ width: 100, height: 140 }) };
const pageSource = {
  getData: async () => new Uint8Array([1, 2, 3]),
  getPage: async () => ({
    view: [0, 0, 100, 140],
    getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 140 * scale, transform: [scale, 0, 0, -scale, 0, 140 * scale] }),
    cleanup: () => undefined,
  }),
};

function item(index: number, asset: SourceAsset, faces: FaceZone[] = []): SaveItem {
  return {
    index,
    asset,
    date: new Date(2024, 2, 5),
    name: `05-03-24(${index + 1}).pdf`,
    photo: async () => ({ naturalWidth: 40, naturalHeight: 30 }) as never,
    canvas: async () => ({ width: 40, height: 30 }) as never,
    releaseCanvas: () => undefined,
    faces: async () => faces,
  };
}

// A fake writer: what the ladder asked of it, nothing more.
function fakeWriter(): Writer {
  return {
    vectorSource: async (it) => (it.asset.kind === 'pdf' ? { size: { width: 100, height: 140 }, page: () => 'vector page' } : null),
    lightPage: async () => 'light page',
    addVector: async () => (log.push('fake vector'), vectorsFail ? null : 'vector'),
    addLight: async () => void log.push('fake light'),
    addRaster: async () => void log.push('fake raster'),
    finish: async () => void log.push('fake finish'),
    commit: async () => void log.push('fake commit'),
    drop: () => void log.push('fake drop'),
  };
}

const output = { id: 1, commitTo: async () => void log.push('engine commit'), abandon: () => void log.push('engine abandon') };

const IMPLEMENTATIONS: Array<{ name: string; prefix: string; source: unknown; begin: (state: CompositionState) => Promise<Writer> }> = [
  { name: 'a fake writer', prefix: 'fake', source: engineSource, begin: async () => fakeWriter() },
  { name: "the engine's writer", prefix: 'engine', source: engineSource, begin: async (s) => (await beginEnginePdf(output, null, documentSettings(s), true)) as Writer },
  { name: "the page's writer", prefix: 'page', source: pageSource, begin: async (s) => (await beginPagePdf(documentSettings(s), 'x.pdf', null)) as Writer },
];

const FACE: FaceZone = { x: 0.2, y: 0.2, width: 0.1, height: 0.1 };

const ROWS: Array<{ name: string; light: boolean; fail: boolean; faces?: boolean; kinds: PageKind[]; written: string[] }> = [
  { name: 'a PDF page stays vectors, a photo is a raster', light: false, fail: false, kinds: ['vector', 'raster'], written: ['vector', 'raster'] },
  { name: 'lighter PDF: a PDF page stays vectors, a photo is light', light: true, fail: false, kinds: ['vector', 'light'], written: ['vector', 'light'] },
  { name: 'vectors that fail: the raster in their place', light: false, fail: true, kinds: ['raster', 'raster'], written: ['vector', 'raster', 'raster'] },
  { name: 'vectors that fail with the lighter PDF: the raster, never light', light: true, fail: true, kinds: ['raster', 'light'], written: ['vector', 'raster', 'light'] },
  { name: 'a PDF page with hidden faces stays vectors, the zones in its layers', light: false, fail: false, faces: true, kinds: ['vector', 'raster'], written: ['vector', 'raster'] },
  { name: 'a PDF page with hidden faces, lighter PDF: vectors, a photo light', light: true, fail: false, faces: true, kinds: ['vector', 'light'], written: ['vector', 'light'] },
  { name: 'a PDF page with hidden faces whose vectors fail: the raster', light: false, fail: true, faces: true, kinds: ['raster', 'raster'], written: ['vector', 'raster', 'raster'] },
];

async function runSave(sink: SaveSink, items: SaveItem[]) {
  for (const it of items) {
    const prepared = await sink.prepare(it);
    await (await prepared.handOver()).result;
  }
  await sink.finish();
}

beforeEach(() => {
  log.length = 0;
  covered.length = 0;
  compressDelays.length = 0;
  compressCalls = 0;
  vectorsFail = false;
  (window as { __RTV_TESTABLE__?: boolean }).__RTV_TESTABLE__ = true;
});

describe.each(IMPLEMENTATIONS)('the PDF ladder over $name', ({ prefix, source, begin }) => {
  const assets = (): SourceAsset[] => [
    { kind: 'pdf', file, document: source as never, pageNumber: 1, displayName: 'informe.pdf' },
    { kind: 'image', file, displayName: 'foto.jpg' },
  ];

  it.each(ROWS)('$name', async ({ light, fail, faces, kinds, written }) => {
    vectorsFail = fail;
    const state = { ...createCompositionState(), outputFormat: 'pdf', pdfCompact: light } as CompositionState;
    const sink = documentSink(await begin(state), state, 1);
    await runSave(sink, assets().map((a, i) => item(i, a, faces ? [FACE] : [])));
    expect((window as { __rtvSinglePdfPages?: PageKind[] }).__rtvSinglePdfPages).toEqual(kinds);
    expect(log.filter((l) => !/finish|drop|commit|abandon/.test(l))).toEqual(written.map((w) => `${prefix} ${w}`));
    expect(log.at(-1)).toBe(prefix === 'page' ? 'page drop' : `${prefix} finish`);
    // The vector page's layers cover the zones, taken from the item's composition; nothing to cover without faces.
    expect(covered).toEqual([faces ? [{ width: 40, height: 30 }, [FACE]] : null]);
  });

  it('one page as a whole document (an archive entry): added, then finished', async () => {
    const state = { ...createCompositionState(), outputFormat: 'pdf' } as CompositionState;
    const writer = await begin(state);
    const it0 = item(0, assets()[0]);
    await writeOnePage(writer, it0, await preparePage(writer, state, it0));
    expect(log.filter((l) => !/drop/.test(l))).toEqual([`${prefix} vector`, `${prefix} finish`]);
  });

  // Cancel lands between any two steps: the pipeline then abandons the sink.
  const STEPS = ['after preparing', 'after handing over', 'after finishing'] as const;
  it.each(STEPS)('dropped %s: nothing committed, the document freed', async (step) => {
    const state = { ...createCompositionState(), outputFormat: 'pdf' } as CompositionState;
    const sink = documentSink(await begin(state), state, 1);
    const prepared = await sink.prepare(item(0, assets()[1]));
    if (step !== 'after preparing') await (await prepared.handOver()).result;
    if (step === 'after finishing') await sink.finish();
    sink.abandon();
    sink.abandon();
    expect(log.some((l) => l.endsWith('commit'))).toBe(false);
    expect(log).toContain(`${prefix} drop`);
    if (prefix === 'engine') expect(log).toContain('engine abandon');
  });
});

describe("the page's writer with two pages in flight", () => {
  it('adds raster pages in item order when a later one is compressed first', async () => {
    compressDelays.push(40, 0, 0);
    const state = { ...createCompositionState(), outputFormat: 'pdf' } as CompositionState;
    const sink = documentSink(await beginPagePdf(documentSettings(state), 'x.pdf', null), state, 2);
    const photo: SourceAsset = { kind: 'image', file, displayName: 'foto.jpg' };
    // As the save pipeline does with a depth of 2: the next item is handed over before the last is written.
    const written: Array<Promise<void>> = [];
    for (let i = 0; i < 3; i++) written.push((await (await sink.prepare(item(i, photo))).handOver()).result);
    await Promise.all(written);
    await sink.finish();
    expect(log.filter((l) => l.startsWith('page raster'))).toEqual(['page raster 1', 'page raster 2', 'page raster 3']);
    expect(log.indexOf('page finish')).toBeGreaterThan(log.indexOf('page raster 3'));
  });
});
