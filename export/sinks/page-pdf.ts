// PDF documents the page writes itself (the web app, and the program without
// its engine's documents): one PDF for a batch ("Guardar el lote como un solo
// PDF", a page per item in batch order), a single PDF page saved as PDF, and
// with "Reducir el tamaño del PDF" every photo saved as PDF, as a light page.
// Pages of PDFs the page opened stay vectors, laid out as the engine lays
// them out; the raster composition goes in when their vectors cannot be
// drawn. The document is made in its own worker (pdf-document-worker.ts),
// which writes it into a spool file as pages are added where the browser
// allows, and else holds it whole until it is put at the chosen place.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { CompositionState } from '../../compose/state';
import type { SourceAsset } from '../../compose/source-asset';
import { pdfCanvasSize, pdfRasterScale } from '../../input/raster-size';
import { readPixelsInBands, type RasterPixels } from '../canvas-pixels';
import { stripPixels } from '../pdf-page';
import { vectorPageParts } from '../vector-page';
import { PageDocumentClient } from '../pdf-document-client';
import type { LightPageMessage, VectorPageMessage } from '../pdf-document-protocol';
import { lightPageParts, LIGHT_PDF_QUALITY, savesLightPdf } from '../light-page';
import { encodeCanvas } from '../encode';
import { releaseCanvas } from '../compose-output';
import type { SourcePageView } from '../pdf-document';
import { putBytes } from '../save-target';
import { settledQuietly } from '../started';
import { Spool, spoolAvailable } from '../spool';
import { SAVE_FAILED, SHADOW_FAILED, STRIP_FAILED } from '../messages';
import type { PageKind, SaveItem, SavePlan, SaveSink } from '../save-sink';


/** A document pdf.js opened on the page: its pages can be placed as vectors. */
function pageDocumentOf(asset: SourceAsset): PDFDocumentProxy | null {
  return asset.kind === 'pdf' && !('rasterise' in asset.document) ? asset.document : null;
}

/** One PDF for a batch, written by the page. */
export function pageSavesBatchAsOnePdf(state: CompositionState, engineWritesPdf: boolean): boolean {
  return !engineWritesPdf && state.batchAsOnePdf && state.outputFormat === 'pdf' && state.batchAssets.length > 1;
}

/**
 * A single result saved as a PDF document by the page: a page of a PDF the
 * page opened (kept as vectors), or any item made light. Asked after the
 * engine's own documents.
 */
export function pageSavesVectorPage(state: CompositionState): boolean {
  const asset = state.baseAsset;
  if (state.outputFormat !== 'pdf' || state.batchAssets.length > 1 || asset === null) return false;
  return pageDocumentOf(asset) !== null || savesLightPdf(state);
}

/** Where the page's raster of `pageNumber` came from: the box, the transform and the raster's size. */
async function sourcePageView(document: PDFDocumentProxy, pageNumber: number) {
  const page = await document.getPage(pageNumber);
  try {
    const natural = page.getViewport({ scale: 1 });
    // The same viewport the page raster was drawn with (input/pdf.ts).
    const viewport = page.getViewport({ scale: pdfRasterScale(natural.width, natural.height) });
    const [x1, y1, x2, y2] = page.view;
    const view: SourcePageView = {
      pageIndex: pageNumber - 1,
      box: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)],
      transform: viewport.transform as SourcePageView['transform'],
    };
    return { view, size: pdfCanvasSize(viewport.width, viewport.height) };
  } finally {
    page.cleanup();
  }
}

/** The raster composition, exactly as the archive's entry would hold it. */
async function rasterPixels(item: SaveItem): Promise<RasterPixels> {
  const pixels = await readPixelsInBands(await item.canvas(), SHADOW_FAILED);
  item.releaseCanvas();
  return pixels;
}

type Prepared =
  | { kind: 'vector'; key: number; page: VectorPageMessage }
  | { kind: 'light'; page: LightPageMessage }
  | { kind: 'raster'; pixels: RasterPixels };

/** A document being written in its worker: items are prepared on the page and added in item order. */
async function beginDocument(state: CompositionState, spool: Spool | null = null) {
  const edge = state.logoPosition === 'top' ? 'top' : 'bottom';
  const strip = state.logoImage ? stripPixels(state.logoImage) : null;
  const stripMessage = strip ? { width: strip.width, height: strip.height, data: strip.data.buffer as ArrayBuffer } : null;
  const document = await PageDocumentClient.begin(stripMessage, state.includePdfHeader && strip !== null, SAVE_FAILED, STRIP_FAILED, spool?.name ?? null);
  // Each source PDF goes to the worker once, under a key of its own.
  const sources = new Map<PDFDocumentProxy, { key: number; usable: Promise<boolean> }>();
  const sourceKey = (source: PDFDocumentProxy) => {
    let entry = sources.get(source);
    if (!entry) {
      const key = sources.size + 1;
      const usable = source.getData().then(
        (bytes) => document.addSource(key, bytes.buffer.byteLength === bytes.byteLength ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer),
        (failure: unknown) => {
          console.warn('Could not read the source PDF:', failure);
          return false;
        },
      );
      entry = { key, usable: settledQuietly(usable) };
      sources.set(source, entry);
    }
    return entry;
  };

  async function prepare(item: SaveItem): Promise<Prepared> {
    const source = pageDocumentOf(item.asset);
    if (source && item.asset.kind === 'pdf') {
      const { key, usable } = sourceKey(source);
      if (await usable) {
        const { view, size } = await sourcePageView(source, item.asset.pageNumber);
        const parts = await vectorPageParts(size, state, item.date, SAVE_FAILED);
        if (parts) {
          const layers = parts.layers ? { width: parts.width, height: parts.height, data: parts.layers } : null;
          const page: VectorPageMessage = { view, width: parts.width, height: parts.height, photo: parts.photo, strip: parts.strip, layers, edge };
          return { kind: 'vector', key, page };
        }
      }
    }
    if (savesLightPdf(state)) {
      const parts = await lightPageParts(await item.photo(), state, item.date, SAVE_FAILED);
      if (parts) {
        try {
          const jpeg = await encodeCanvas(parts.photoLayer, 'image/jpeg', LIGHT_PDF_QUALITY);
          const { width, height, strip: stripDraw } = parts;
          const layers = parts.layers ? { width, height, data: parts.layers } : null;
          const bytes = jpeg.byteOffset === 0 && jpeg.byteLength === jpeg.buffer.byteLength ? (jpeg.buffer as ArrayBuffer) : jpeg.slice().buffer;
          return { kind: 'light', page: { jpeg: bytes, width, height, strip: stripDraw, layers, edge } };
        } finally {
          releaseCanvas(parts.photoLayer);
        }
      }
    }
    return { kind: 'raster', pixels: await rasterPixels(item) };
  }

  /**
   * Adds a prepared item. A vector page is written whole before this
   * resolves, since its raster fallback must keep its place; other pages
   * settle `result` once written.
   */
  async function add(item: SaveItem, prepared: Prepared): Promise<{ result: Promise<PageKind> }> {
    if (prepared.kind === 'vector') {
      const placed = await document.addVector(prepared.key, prepared.page);
      if (!placed) await document.addRaster(await rasterPixels(item), edge);
      return { result: Promise.resolve(placed ? 'vector' : 'raster') };
    }
    const written = prepared.kind === 'light' ? document.addLight(prepared.page) : document.addRaster(prepared.pixels, edge);
    const kind: PageKind = prepared.kind;
    return { result: written.then(() => kind) };
  }

  return { document, prepare, add };
}

/** One item as a one-page PDF document made by the page (an archive's light entry). */
export async function pagePdfEntry(state: CompositionState, item: SaveItem): Promise<Uint8Array> {
  const { document, prepare, add } = await beginDocument(state);
  try {
    await (await add(item, await prepare(item))).result;
    const bytes = await document.finish();
    if (!bytes) throw new Error(SAVE_FAILED);
    return bytes;
  } finally {
    document.drop();
  }
}

/** One document for the whole save: a page per item, handed to the worker in item order. */
export async function pagePdfSink(plan: SavePlan): Promise<SaveSink> {
  const spool = spoolAvailable() ? await Spool.reserve().catch(() => null) : null;
  let begun: Awaited<ReturnType<typeof beginDocument>>;
  try {
    begun = await beginDocument(plan.state, spool);
  } catch (failure) {
    await spool?.remove();
    throw failure;
  }
  const { document, prepare, add } = begun;
  const kinds: PageKind[] = [];
  let whole: Uint8Array | Blob | null = null;
  return {
    depth: 1,
    async prepare(item) {
      const prepared = await prepare(item);
      return {
        async handOver() {
          const { result } = await add(item, prepared);
          return { result: settledQuietly(result.then((kind) => void (kinds[item.index] = kind))) };
        },
        release: () => undefined,
      };
    },
    async finish() {
      const bytes = await document.finish();
      document.drop();
      whole = bytes ?? (spool ? await spool.file() : null);
      if (window.__RTV_TESTABLE__ === true) window.__rtvSinglePdfPages = kinds;
    },
    async commit(target) {
      if (!whole) throw new Error(SAVE_FAILED);
      try {
        await putBytes(target, whole, 'application/pdf', plan.filename);
      } finally {
        whole = null;
        await spool?.remove();
      }
    },
    abandon() {
      document.drop();
      whole = null;
      void spool?.remove();
    },
  };
}
