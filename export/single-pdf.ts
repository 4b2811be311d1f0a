// "Guardar el lote como un solo PDF": the batch saved as one A4 document, a
// page per item in batch order, each laid out as that item's one-page PDF.
// The program's engine writes the pages into the chosen file as the items
// finish (the page never holds the document); pages of PDFs the engine
// opened stay vectors. Like the archive, a failure saves nothing.
import type { CompositionState, DecodedImage } from '../compose/state';
import type { SourceAsset } from '../input/source-asset';
import { decodeSource } from '../input/decode';
import { readCaptureDate } from '../input/capture-date';
import { imageSize } from '../compose/image-size';
import { chooseOutputPath, runsInShell } from '../bridge/shell';
import {
  beginNativePdf,
  nativePdfDocuments,
  openStagedNativeOutput,
  type NativePdfDocument,
  type NativePdfWriter,
  type NativeVectorPage,
} from '../bridge/media';
import { composeOutputCanvas, releaseCanvas } from './compose-output';
import { readPixels, readPixelsInBands, type RasterPixels } from './canvas-pixels';
import { vectorPageParts, type VectorPageParts } from './vector-page';
import { settledQuietly } from './started';
import { fileDateText, singleFileName } from './names';
import { NO_BACKGROUND, SAVE_FAILED, STRIP_FAILED } from './messages';
import type { SaveProgress } from './save-pipeline';
import { dateOrNow, releaseImage } from './save-items';

export function onePdfName(dateText: string): string {
  return `${dateText} (lote de archivos).pdf`;
}

/** Only the program's engine writes one PDF for a batch; elsewhere the option is not offered. */
export function onePdfAvailable(): boolean {
  return runsInShell() && nativePdfDocuments();
}

/** The option applies: PDF output, a batch, and the program's engine to write it. */
export function savesBatchAsOnePdf(state: CompositionState): boolean {
  return (
    state.batchAsOnePdf &&
    state.outputFormat === 'pdf' &&
    state.batchAssets.length > 1 &&
    onePdfAvailable()
  );
}

/** A single result that is a page of a PDF the engine opened, saved as PDF: its page stays vectors. */
export function savesVectorPage(state: CompositionState): boolean {
  const asset = state.baseAsset;
  return (
    state.outputFormat === 'pdf' &&
    state.batchAssets.length <= 1 &&
    asset !== null &&
    nativeDocumentOf(asset) !== null &&
    runsInShell() &&
    nativePdfDocuments()
  );
}

/** The strip's own pixels, once for the whole document. */
function stripPixels(strip: DecodedImage): { data: ArrayBuffer; width: number; height: number } {
  const { width, height } = imageSize(strip);
  const canvas = document.createElement('canvas');
  try {
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(STRIP_FAILED);
    ctx.drawImage(strip, 0, 0);
    return { data: readPixels(canvas, STRIP_FAILED).data.buffer as ArrayBuffer, width, height };
  } finally {
    releaseCanvas(canvas);
  }
}

function nativeDocumentOf(asset: SourceAsset): NativePdfDocument | null {
  return asset.kind === 'pdf' && 'rasterise' in asset.document ? asset.document : null;
}

/** Testable program only: how each page of the last single PDF went out. */
declare global {
  interface Window {
    __rtvSinglePdfPages?: Array<'vector' | 'raster'>;
  }
}

type PageKind = 'vector' | 'raster';

/** One item ready for the writer: a page kept as vectors, or the composition's pixels. */
type PreparedItem =
  | { kind: 'vector'; asset: SourceAsset; date: Date; parts: VectorPageParts; vector: NativeVectorPage }
  | { kind: 'raster'; pixels: RasterPixels };

/** The raster composition, exactly as the archive's entry would hold it. */
async function rasterItem(state: CompositionState, base: DecodedImage, asset: SourceAsset, first: boolean, date: Date) {
  const photo = first ? base : await decodeSource(asset);
  let canvas: HTMLCanvasElement;
  try {
    canvas = composeOutputCanvas(photo, state, date);
  } finally {
    if (photo !== base) releaseImage(photo);
  }
  try {
    return { kind: 'raster' as const, pixels: await readPixelsInBands(canvas, SAVE_FAILED) };
  } finally {
    releaseCanvas(canvas);
  }
}

async function prepareItem(
  state: CompositionState,
  base: DecodedImage,
  asset: SourceAsset,
  first: boolean,
  knownDate?: Date,
): Promise<PreparedItem> {
  const date = knownDate ?? dateOrNow(await readCaptureDate(asset.file));
  const source = nativeDocumentOf(asset);
  if (source && asset.kind === 'pdf') {
    const size = await source.rasterSize(asset.pageNumber);
    const parts = await vectorPageParts(size, state, date, SAVE_FAILED);
    if (parts) {
      const vector = { pdf: source.id, page: asset.pageNumber, photo: parts.photo, strip: parts.strip };
      return { kind: 'vector', asset, date, parts, vector };
    }
  }
  return rasterItem(state, base, asset, first, date);
}

/** Writes one prepared item; a page whose vectors fail is composed and written as its raster. */
async function writeItem(
  writer: NativePdfWriter,
  state: CompositionState,
  base: DecodedImage,
  item: PreparedItem,
  first: boolean,
): Promise<PageKind> {
  const edge = state.logoPosition === 'top' ? 'top' : 'bottom';
  if (item.kind === 'vector') {
    const { parts } = item;
    const outcome = await writer.addPage(null, parts.width, parts.height, edge, item.vector, parts.layers);
    if (outcome.written) return outcome.vector ? 'vector' : 'raster';
    const raster = await rasterItem(state, base, item.asset, first, item.date);
    await writer.addPage(raster.pixels.data, raster.pixels.width, raster.pixels.height, edge, null, null);
    return 'raster';
  }
  const { pixels } = item;
  await writer.addPage(pixels.data, pixels.width, pixels.height, edge, null, null);
  return 'raster';
}

/**
 * Writes every item into a staged file, then asks where to save it; gives
 * the suggested name, or null when the dialog was cancelled (nothing kept).
 */
export async function saveBatchAsOnePdf(state: CompositionState, onProgress?: SaveProgress): Promise<string | null> {
  const base = state.baseImage;
  if (!base || !state.baseAsset) throw new Error(NO_BACKGROUND);
  const filename = onePdfName(fileDateText(dateOrNow(state.baseDate)));
  return writeNativePdf(state, base, [...state.batchAssets], filename, undefined, onProgress);
}

/** The single result as a one-page PDF whose page stays vectors; null when the dialog was cancelled. */
export async function saveVectorPage(state: CompositionState): Promise<string | null> {
  const base = state.baseImage;
  if (!base || !state.baseAsset) throw new Error(NO_BACKGROUND);
  const date = dateOrNow(state.baseDate);
  return writeNativePdf(state, base, [state.baseAsset], singleFileName(fileDateText(date), 'pdf'), date);
}

/** A page of a PDF the engine opened: as PDF output it can stay vectors. */
export function keepsVectors(asset: SourceAsset): boolean {
  return nativeDocumentOf(asset) !== null && nativePdfDocuments();
}

/**
 * One item as a one-page PDF entry of an archive output: its page stays
 * vectors (the raster when they fail). Settles once the entry is in the
 * archive, so the next entry comes after it.
 */
export async function writePdfEntry(
  output: { readonly id: number },
  name: string,
  state: CompositionState,
  base: DecodedImage,
  asset: SourceAsset,
  first: boolean,
  date: Date,
): Promise<PageKind> {
  const strip = state.logoImage ? stripPixels(state.logoImage) : null;
  const writer = await beginNativePdf(output.id, name, strip, state.includePdfHeader && strip !== null, true);
  try {
    const kind = await writeItem(writer, state, base, await prepareItem(state, base, asset, first, date), first);
    await writer.finish();
    return kind;
  } finally {
    writer.drop();
  }
}

async function writeNativePdf(
  state: CompositionState,
  base: DecodedImage,
  assets: SourceAsset[],
  filename: string,
  date?: Date,
  onProgress?: SaveProgress,
): Promise<string | null> {
  // Staged in the program's own folder while the items are made; the dialog
  // comes when the document is whole, as for the archive.
  const output = await openStagedNativeOutput(false);
  let writer: NativePdfWriter | null = null;
  try {
    const strip = state.logoImage ? stripPixels(state.logoImage) : null;
    const vectorPages = assets.some((a) => nativeDocumentOf(a) !== null);
    writer = await beginNativePdf(output.id, null, strip, state.includePdfHeader && strip !== null, vectorPages);
    const kinds: PageKind[] = [];
    // While the engine writes one item, the page prepares the next; items
    // are handed over strictly in order, one at a time.
    let written: Promise<void> = Promise.resolve();
    try {
      for (let i = 0; i < assets.length; i++) {
        const item = await prepareItem(state, base, assets[i], i === 0, date);
        await written;
        const done = i + 1;
        const w = writer;
        written = settledQuietly(
          writeItem(w, state, base, item, i === 0).then((kind) => {
            kinds.push(kind);
            onProgress?.(done, assets.length);
          }),
        );
      }
      await written;
    } catch (failure) {
      // Items finished before the failure still count in the progress shown.
      await written.catch(() => undefined);
      throw failure;
    }
    await writer.finish();
    if (window.__RTV_TESTABLE__ === true) window.__rtvSinglePdfPages = kinds;
    const path = await chooseOutputPath(filename);
    if (path === null || path === undefined || path === '') {
      output.abandon();
      return null;
    }
    await output.commitTo(path);
    return filename;
  } catch (failure) {
    writer?.drop();
    output.abandon();
    throw failure;
  }
}
