// PDF documents the page writes itself (the web app, and the program without
// its engine's documents): one PDF for a batch ("Guardar el lote como un solo
// PDF", a page per item in batch order) and a single PDF page saved as PDF.
// Pages of PDFs the page opened stay vectors, laid out as the engine lays
// them out; the raster composition goes in when their vectors cannot be
// drawn. The document is made in its own worker (pdf-document-worker.ts) and
// held whole until it is put at the chosen place.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { CompositionState } from '../../compose/state';
import type { SourceAsset } from '../../input/source-asset';
import { pdfCanvasSize, pdfRasterScale } from '../../input/raster-size';
import { readPixelsInBands, type RasterPixels } from '../canvas-pixels';
import { stripPixels } from '../pdf-page';
import { vectorPageParts } from '../vector-page';
import { PageDocumentClient } from '../pdf-document-client';
import type { VectorPageMessage } from '../pdf-document-protocol';
import type { SourcePageView } from '../pdf-document';
import { putBytes } from '../save-target';
import { settledQuietly } from '../started';
import { SAVE_FAILED, SHADOW_FAILED, STRIP_FAILED } from '../messages';
import type { SaveItem, SavePlan, SaveSink } from '../save-sink';

type PageKind = 'vector' | 'raster';

declare global {
  interface Window {
    /** Testable builds: how each page of the last PDF document went out. */
    __rtvSinglePdfPages?: PageKind[];
  }
}

/** A document pdf.js opened on the page: its pages can be placed as vectors. */
function pageDocumentOf(asset: SourceAsset): PDFDocumentProxy | null {
  return asset.kind === 'pdf' && !('rasterise' in asset.document) ? asset.document : null;
}

/** One PDF for a batch, written by the page. */
export function pageSavesBatchAsOnePdf(state: CompositionState, engineWritesPdf: boolean): boolean {
  return !engineWritesPdf && state.batchAsOnePdf && state.outputFormat === 'pdf' && state.batchAssets.length > 1;
}

/** A single page of a PDF the page opened, saved as PDF: written by the page, its page kept as vectors. */
export function pageSavesVectorPage(state: CompositionState): boolean {
  const asset = state.baseAsset;
  return state.outputFormat === 'pdf' && state.batchAssets.length <= 1 && asset !== null && pageDocumentOf(asset) !== null;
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

type Prepared = { kind: 'vector'; key: number; page: VectorPageMessage } | { kind: 'raster'; pixels: RasterPixels };

/**
 * One document for the whole save: a page per item, handed to the worker in
 * item order. A vector page is written whole before the next item, since its
 * raster fallback must keep its place.
 */
export async function pagePdfSink(plan: SavePlan): Promise<SaveSink> {
  const { state } = plan;
  const edge = state.logoPosition === 'top' ? 'top' : 'bottom';
  const strip = state.logoImage ? stripPixels(state.logoImage) : null;
  const stripMessage = strip ? { width: strip.width, height: strip.height, data: strip.data.buffer as ArrayBuffer } : null;
  const document = await PageDocumentClient.begin(stripMessage, state.includePdfHeader && strip !== null, SAVE_FAILED, STRIP_FAILED);
  // Each source PDF goes to the worker once, under a key of its own.
  const sources = new Map<PDFDocumentProxy, { key: number; usable: Promise<boolean> }>();
  const sourceKey = (source: PDFDocumentProxy) => {
    let entry = sources.get(source);
    if (!entry) {
      const key = sources.size + 1;
      const usable = source.getData().then(
        (bytes) => document.addSource(key, bytes.buffer.byteLength === bytes.byteLength ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer),
        (failure: unknown) => {
          console.warn('No se pudo leer el PDF de origen:', failure);
          return false;
        },
      );
      entry = { key, usable: settledQuietly(usable) };
      sources.set(source, entry);
    }
    return entry;
  };
  const kinds: PageKind[] = [];
  let whole: Uint8Array | null = null;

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
    return { kind: 'raster', pixels: await rasterPixels(item) };
  }

  return {
    depth: 1,
    async prepare(item) {
      const prepared = await prepare(item);
      return {
        async handOver() {
          if (prepared.kind === 'vector') {
            const placed = await document.addVector(prepared.key, prepared.page);
            if (!placed) await document.addRaster(await rasterPixels(item), edge);
            kinds[item.index] = placed ? 'vector' : 'raster';
            return { result: Promise.resolve() };
          }
          const written = document.addRaster(prepared.pixels, edge).then(() => void (kinds[item.index] = 'raster'));
          return { result: settledQuietly(written) };
        },
        release: () => undefined,
      };
    },
    async finish() {
      whole = await document.finish();
      document.drop();
      if (window.__RTV_TESTABLE__ === true) window.__rtvSinglePdfPages = kinds;
    },
    async commit(target) {
      if (!whole) throw new Error(SAVE_FAILED);
      await putBytes(target, whole, 'application/pdf', plan.filename);
      whole = null;
    },
    abandon() {
      document.drop();
      whole = null;
    },
  };
}
