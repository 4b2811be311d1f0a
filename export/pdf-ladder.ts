// The pages of a PDF document, above whichever writer makes it (the engine's
// or the page's own): a page of a source PDF the writer can draw stays
// vectors; else, with "Reducir el tamaño del PDF", a photo goes in as a light
// page; else the composition goes in as a raster. A vector page whose vectors
// fail gets the item's raster in its place. The writers differ only in how a
// page reaches the file.
import type { CompositionState } from '../compose/state';
import { readPixelsInBands, type RasterPixels } from './canvas-pixels';
import { releaseCanvas } from './compose-output';
import { lightPageParts, savesLightPdf, type LightPageParts } from './light-page';
import { stripPixels } from './pdf-page';
import { vectorPageParts, type VectorPageParts } from './vector-page';
import { settledQuietly, type Started } from './started';
import { SAVE_FAILED, SHADOW_FAILED } from './messages';
import type { PageKind, SaveItem, SaveSink, SaveTarget } from './save-sink';
import { testableBuild } from '../bridge/globals';

export type Edge = 'top' | 'bottom';

/** The strip every writer draws from: straight RGBA, read once per document. */
export interface StripRaster {
  width: number;
  height: number;
  data: ArrayBuffer;
}

/** What a writer needs to start a document. */
export interface DocumentSettings {
  strip: StripRaster | null;
  /** The strip also as the header above the first page. */
  header: boolean;
  edge: Edge;
}

export function documentSettings(state: CompositionState): DocumentSettings {
  const strip = state.logoImage ? stripPixels(state.logoImage) : null;
  return {
    strip: strip ? { width: strip.width, height: strip.height, data: strip.data.buffer as ArrayBuffer } : null,
    header: state.includePdfHeader && strip !== null,
    edge: state.logoPosition === 'top' ? 'top' : 'bottom',
  };
}

/** A source page the writer can draw as vectors: its raster's size, and how its parts become the writer's page. */
export interface VectorSource<V> {
  size: { width: number; height: number };
  page(parts: VectorPageParts): V;
}

/** How a writer's pages are made on the page. `V` and `L` are its own forms of a vector and a light page. */
export interface PageMaker<V, L> {
  /** The item's source page as vectors, where this writer can draw it; null otherwise. */
  vectorSource(item: SaveItem): Promise<VectorSource<V> | null>;
  /** A light page from its parts (the caller releases the photo layer). */
  lightPage(parts: LightPageParts): Promise<L>;
}

/** One document being written. */
export interface PdfWriter<V = unknown, L = unknown> extends PageMaker<V, L> {
  /** How the page went in, or null when its vectors failed and nothing was added. */
  addVector(page: V): Promise<PageKind | null>;
  addLight(page: L): Promise<void>;
  addRaster(pixels: RasterPixels): Promise<void>;
  /** Completes the document (its trailer). */
  finish(): Promise<void>;
  /** Puts the finished document at the chosen place. */
  commit(target: SaveTarget): Promise<void>;
  /** Drops the document: nothing of it is left once this settles. Safe to call more than once and after a commit. */
  drop(): Promise<void> | void;
}

/** An item's page, ready to be added: made on the page while earlier pages are written. */
export type PreparedPage<V, L> =
  | { kind: 'vector'; page: V }
  | { kind: 'light'; page: L }
  | { kind: 'raster'; pixels: RasterPixels };

/** The composition's pixels, exactly as an archive's entry would hold them. */
async function rasterPixels(item: SaveItem): Promise<RasterPixels> {
  const pixels = await readPixelsInBands(await item.canvas(), SHADOW_FAILED);
  item.releaseCanvas();
  return pixels;
}

/** The page work for one item: vector parts, light parts, or the composition's pixels. */
export async function preparePage<V, L>(writer: PageMaker<V, L>, state: CompositionState, item: SaveItem): Promise<PreparedPage<V, L>> {
  const faces = await item.faces();
  const source = await writer.vectorSource(item);
  if (source) {
    // Hidden faces go over the vectors as the composition's own pixels, mosaic and all.
    const cover = faces.length > 0 ? { composition: await item.canvas(), zones: faces } : null;
    const parts = await vectorPageParts(source.size, state, item.date, SAVE_FAILED, cover);
    if (parts) return { kind: 'vector', page: source.page(parts) };
  }
  if (savesLightPdf(state)) {
    const parts = await lightPageParts(await item.photo(), state, item.date, SAVE_FAILED, faces);
    if (parts) {
      try {
        return { kind: 'light', page: await writer.lightPage(parts) };
      } finally {
        releaseCanvas(parts.photoLayer);
      }
    }
  }
  return { kind: 'raster', pixels: await rasterPixels(item) };
}

/**
 * Adds a prepared page. A vector page is written whole before this resolves,
 * since its raster fallback must keep its place; other pages resolve once
 * handed over and settle `result` once written.
 */
export async function addPage<V, L>(writer: PdfWriter<V, L>, item: SaveItem, prepared: PreparedPage<V, L>): Promise<Started<PageKind>> {
  if (prepared.kind === 'vector') {
    const placed = await writer.addVector(prepared.page);
    if (placed) return { result: Promise.resolve(placed) };
    await writer.addRaster(await rasterPixels(item));
    return { result: Promise.resolve<PageKind>('raster') };
  }
  const written = prepared.kind === 'light' ? writer.addLight(prepared.page) : writer.addRaster(prepared.pixels);
  const kind: PageKind = prepared.kind;
  return { result: written.then(() => kind) };
}

/** One prepared item as a whole one-page document (an archive's PDF entry); resolves once it is complete. */
export async function writeOnePage<V, L>(writer: PdfWriter<V, L>, item: SaveItem, prepared: PreparedPage<V, L>): Promise<void> {
  await (await addPage(writer, item, prepared)).result;
  await writer.finish();
}

declare global {
  interface Window {
    /** Testable builds: how each page of the last PDF document went out. */
    __rtvSinglePdfPages?: PageKind[];
  }
}

/** A save into one PDF document: a page per item, added in item order. */
export function documentSink<V, L>(writer: PdfWriter<V, L>, state: CompositionState, depth: number): SaveSink {
  const kinds: PageKind[] = [];
  return {
    depth,
    async prepare(item) {
      const prepared = await preparePage(writer, state, item);
      return {
        async handOver() {
          const { result } = await addPage(writer, item, prepared);
          return { result: settledQuietly(result.then((kind) => void (kinds[item.index] = kind))) };
        },
        release: () => undefined,
      };
    },
    async finish() {
      await writer.finish();
      if (testableBuild()) window.__rtvSinglePdfPages = kinds;
    },
    commit: (target) => writer.commit(target),
    abandon: () => writer.drop(),
  };
}
