// PDF documents the program's engine writes: one PDF for a batch ("Guardar el
// lote como un solo PDF", a page per item in batch order, each laid out as that
// item's one-page PDF), a single PDF page saved as PDF, and a PDF page as an
// entry of an archive; and, with "Reducir el tamaño del PDF", every photo saved
// as PDF, as a light page. Pages of PDFs the engine opened stay vectors; the
// raster composition is written only when their vectors fail.
import type { CompositionState } from '../../compose/state';
import type { SourceAsset } from '../../compose/source-asset';
import { runsInShell } from '../../bridge/shell';
import {
  beginNativePdf,
  nativePdfDocuments,
  openStagedNativeOutput,
  type NativePdfDocument,
  type NativePdfPage,
  type NativePdfWriter,
  type NativeVectorPage,
} from '../../bridge/media';
import { readPixelsInBands, type RasterPixels } from '../canvas-pixels';
import { releaseCanvas } from '../compose-output';
import { stripPixels } from '../pdf-page';
import { vectorPageParts, type VectorPageParts } from '../vector-page';
import { lightPageParts, savesLightPdf } from '../light-page';
import { settledQuietly } from '../started';
import { SAVE_FAILED } from '../messages';
import type { PageKind, SaveItem, SavePlan, SaveSink } from '../save-sink';
import { commitStaged } from './engine-commit';

export function onePdfName(dateText: string): string {
  return `${dateText} (lote de archivos).pdf`;
}

/** The program's engine writes PDF documents; elsewhere the page writes them (page-pdf.ts). */
export function enginePdfAvailable(): boolean {
  return runsInShell() && nativePdfDocuments();
}

function nativeDocumentOf(asset: SourceAsset): NativePdfDocument | null {
  return asset.kind === 'pdf' && 'rasterise' in asset.document ? asset.document : null;
}

/** A page of a PDF the engine opened: as PDF output it can stay vectors. */
export function keepsVectors(asset: SourceAsset): boolean {
  return nativeDocumentOf(asset) !== null && nativePdfDocuments();
}

/** The option applies: PDF output, a batch, and the program's engine to write it. */
export function savesBatchAsOnePdf(state: CompositionState): boolean {
  return state.batchAsOnePdf && state.outputFormat === 'pdf' && state.batchAssets.length > 1 && enginePdfAvailable();
}

/**
 * A single result written as a PDF document by the engine: a page of a PDF
 * the engine opened (its page stays vectors), or any item made light.
 */
export function savesVectorPage(state: CompositionState): boolean {
  const asset = state.baseAsset;
  if (state.outputFormat !== 'pdf' || state.batchAssets.length > 1 || asset === null || !runsInShell()) return false;
  return keepsVectors(asset) || (savesLightPdf(state) && enginePdfAvailable());
}

/** An archive entry the engine writes as a PDF document of its own: a vector page, or any PDF entry made light. */
export function writesPdfEntry(state: CompositionState, asset: SourceAsset): boolean {
  return state.outputFormat === 'pdf' && (keepsVectors(asset) || (savesLightPdf(state) && nativePdfDocuments()));
}

/** One item ready for the writer: a page kept as vectors, a light page, or the composition's pixels. */
export type PdfItem =
  | { kind: 'vector'; parts: VectorPageParts; vector: NativeVectorPage }
  | { kind: 'light'; page: NativePdfPage }
  | { kind: 'raster'; pixels: RasterPixels };

/** The raster composition, exactly as the archive's entry would hold it. */
async function rasterPixels(item: SaveItem): Promise<RasterPixels> {
  const pixels = await readPixelsInBands(await item.canvas(), SAVE_FAILED);
  item.releaseCanvas();
  return pixels;
}

/** The page work for one PDF page (vector parts, light parts, or the composition's pixels). */
export async function preparePdfItem(state: CompositionState, item: SaveItem): Promise<PdfItem> {
  const source = nativeDocumentOf(item.asset);
  if (source && item.asset.kind === 'pdf') {
    const page = item.asset.pageNumber;
    const size = await source.rasterSize(page);
    const parts = await vectorPageParts(size, state, item.date, SAVE_FAILED);
    if (parts) return { kind: 'vector', parts, vector: { pdf: source.id, page, photo: parts.photo, strip: parts.strip } };
  }
  if (savesLightPdf(state)) {
    const parts = await lightPageParts(await item.photo(), state, item.date, SAVE_FAILED);
    if (parts) {
      try {
        const photo = await readPixelsInBands(parts.photoLayer, SAVE_FAILED);
        const { width, height, strip, layers } = parts;
        return { kind: 'light', page: { composition: photo.data, width, height, edge: edgeOf(state), vector: null, light: { strip }, layers } };
      } finally {
        releaseCanvas(parts.photoLayer);
      }
    }
  }
  return { kind: 'raster', pixels: await rasterPixels(item) };
}

function rasterPage(state: CompositionState, pixels: RasterPixels): NativePdfPage {
  return { composition: pixels.data, width: pixels.width, height: pixels.height, edge: edgeOf(state), vector: null, light: null, layers: null };
}

function edgeOf(state: CompositionState): 'top' | 'bottom' {
  return state.logoPosition === 'top' ? 'top' : 'bottom';
}

/** A page kept as vectors; when they fail, the item's composition goes in its place. */
async function writeVectorPage(writer: NativePdfWriter, state: CompositionState, item: SaveItem, prepared: PdfItem & { kind: 'vector' }) {
  const edge = edgeOf(state);
  const { parts } = prepared;
  const outcome = await writer.addPage({ composition: null, width: parts.width, height: parts.height, edge, vector: prepared.vector, light: null, layers: parts.layers });
  if (outcome.written) return outcome.vector ? 'vector' : 'raster';
  await writer.addPage(rasterPage(state, await rasterPixels(item)));
  return 'raster';
}

function stripFor(state: CompositionState) {
  if (!state.logoImage) return null;
  const pixels = stripPixels(state.logoImage);
  return { data: pixels.data.buffer as ArrayBuffer, width: pixels.width, height: pixels.height };
}

/** Writes a prepared item; a vector page is written whole before this resolves, other pages once handed over. */
async function writePdfItem(writer: NativePdfWriter, state: CompositionState, item: SaveItem, prepared: PdfItem): Promise<{ result: Promise<PageKind> }> {
  if (prepared.kind === 'vector') {
    const kind = await writeVectorPage(writer, state, item, prepared);
    return { result: Promise.resolve(kind) };
  }
  const page = prepared.kind === 'light' ? prepared.page : rasterPage(state, prepared.pixels);
  const kind: PageKind = prepared.kind;
  return { result: writer.addPage(page).then(() => kind) };
}

/**
 * One item as a one-page PDF entry of an archive output: its page stays
 * vectors (the raster when they fail), or is made light. Settles once the
 * entry is in the archive, so the next entry comes after it.
 */
export async function writePdfEntry(
  output: { readonly id: number },
  name: string,
  state: CompositionState,
  item: SaveItem,
  prepared: PdfItem,
): Promise<void> {
  const strip = stripFor(state);
  const writer = await beginNativePdf(output.id, name, strip, state.includePdfHeader && strip !== null, true);
  try {
    await (await writePdfItem(writer, state, item, prepared)).result;
    await writer.finish();
  } finally {
    writer.drop();
  }
}

/**
 * One PDF document staged in the program's folder: a page per item. Raster
 * pages are handed over as soon as they are read; a vector page is written
 * whole before the next item, since its raster fallback must keep its place.
 */
export async function enginePdfSink(plan: SavePlan): Promise<SaveSink> {
  const { state } = plan;
  const output = await openStagedNativeOutput(false);
  let writer: NativePdfWriter | null = null;
  try {
    const strip = stripFor(state);
    // Vector and light pages are layered: the document is drawn by the engine's layered writer.
    const vectorPages = savesLightPdf(state) || plan.assets.some((a) => nativeDocumentOf(a) !== null);
    writer = await beginNativePdf(output.id, null, strip, state.includePdfHeader && strip !== null, vectorPages);
  } catch (failure) {
    output.abandon();
    throw failure;
  }
  const w = writer;
  const kinds: PageKind[] = [];
  return {
    depth: 2,
    async prepare(item) {
      const prepared = await preparePdfItem(state, item);
      return {
        async handOver() {
          const { result } = await writePdfItem(w, state, item, prepared);
          return { result: settledQuietly(result.then((kind) => void (kinds[item.index] = kind))) };
        },
        release: () => undefined,
      };
    },
    async finish() {
      await w.finish();
      if (window.__RTV_TESTABLE__ === true) window.__rtvSinglePdfPages = kinds;
    },
    commit: (target) => commitStaged(output, target),
    abandon() {
      w.drop();
      output.abandon();
    },
  };
}
