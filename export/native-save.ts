// Saving in the desktop program with the media engine: the result is written
// to disk while it is made. Each item is composed here and its pixels handed
// to the engine, which encodes them on its threads and appends them to a file
// the main program staged in its own folder; the archive is never held in the
// page. As in every save, the dialog is asked once the result is made; the
// main program then moves the staged file onto the chosen path (synced, in
// one rename). A failure or a cancel leaves nothing behind.
import type { CompositionState, DecodedImage, OutputFormat } from '../compose/state';
import type { SourceAsset } from '../input/source-asset';
import { chooseOutputPath, runsInShell } from '../bridge/shell';
import { encodeIntoOutput, nativeMedia, openStagedNativeOutput, type NativePixels } from '../bridge/media';
import { decodeSource } from '../input/decode';
import { readCaptureDate } from '../input/capture-date';
import { composeOutputCanvas, releaseCanvas } from './compose-output';
import { readPixelsInBands } from './canvas-pixels';
import { stripPixels } from './pdf-page';
import { nextTask } from './started';
import { archiveName, fileDateText, singleFileName, uniqueEntryName, type EntryCounter } from './names';
import { IMAGE_FAILED, NO_BACKGROUND, SHADOW_FAILED } from './messages';
import { dateOrNow, releaseImage } from './save-items';
import type { SaveProgress } from './save-pipeline';
import { keepsVectors, writePdfEntry } from './single-pdf';

/** The desktop program with its media engine: results are written by the engine. */
export function nativeSaveAvailable(): boolean {
  return runsInShell() && nativeMedia();
}

/**
 * Composes one item, reads its pixels and releases the canvas; what the
 * engine needs to encode it. The strip for the PDF header is read alongside.
 */
async function composedPixels(photo: DecodedImage, state: CompositionState, date: Date, format: OutputFormat) {
  const canvas = composeOutputCanvas(photo, state, date);
  try {
    await nextTask();
    const image = await readPixelsInBands(canvas, format === 'pdf' ? SHADOW_FAILED : IMAGE_FAILED);
    const header = format === 'pdf' && state.includePdfHeader && state.logoImage ? stripPixels(state.logoImage) : null;
    const strip: NativePixels | null = header
      ? { width: header.width, height: header.height, data: header.data.buffer as ArrayBuffer }
      : null;
    return { image, strip };
  } finally {
    releaseCanvas(canvas);
  }
}

/**
 * Items are taken strictly in order; while the engine encodes one, the page
 * decodes and composes the next, and hands it over once the one before it is
 * written: one item in the engine, one decoded photo and one canvas at a time.
 */
async function writeBatch(
  output: { readonly id: number },
  state: CompositionState,
  base: DecodedImage,
  assets: readonly SourceAsset[],
  format: OutputFormat,
  onProgress?: SaveProgress,
): Promise<void> {
  const counter: EntryCounter = new Map();
  let previous: Promise<void> = Promise.resolve();
  try {
    for (let i = 0; i < assets.length; i++) {
      // A PDF page as a PDF entry stays vectors (single-pdf.ts); it is not decoded here.
      if (format === 'pdf' && keepsVectors(assets[i])) {
        const date = dateOrNow(await readCaptureDate(assets[i].file));
        await previous;
        const done = i + 1;
        const name = uniqueEntryName(fileDateText(date), counter, format);
        previous = writePdfEntry(output, name, state, base, assets[i], i === 0, date).then(() => onProgress?.(done, assets.length));
        previous.catch(() => undefined);
        continue;
      }
      // The first item was decoded when the batch was loaded.
      const photo = i === 0 ? base : await decodeSource(assets[i]);
      let date: Date;
      let pixels: Awaited<ReturnType<typeof composedPixels>>;
      try {
        date = dateOrNow(await readCaptureDate(assets[i].file));
        pixels = await composedPixels(photo, state, date, format);
      } finally {
        if (photo !== base) releaseImage(photo);
      }
      await previous;
      const name = uniqueEntryName(fileDateText(date), counter, format);
      const done = i + 1;
      previous = encodeIntoOutput(output, pixels.image, { format, name, edge: state.logoPosition, strip: pixels.strip }).then(
        () => onProgress?.(done, assets.length),
      );
      // Awaited on the next turn or after the loop; never left unhandled meanwhile.
      previous.catch(() => undefined);
    }
    await previous;
  } catch (failure) {
    // Items written before the failure still count in the progress shown.
    await previous.catch(() => undefined);
    throw failure;
  }
}

/**
 * Writes the result through the engine, then asks where to save it. Gives the
 * suggested file name once saved, or null when the dialog was cancelled.
 */
export async function saveThroughEngine(state: CompositionState, onProgress?: SaveProgress): Promise<string | null> {
  const base = state.baseImage;
  if (!base || !state.baseAsset) throw new Error(NO_BACKGROUND);
  // The output format is taken once; its key is also the extension.
  const format = state.outputFormat;
  const assets = [...state.batchAssets];
  const batch = assets.length > 1;
  // A single result and the archive are named after the background's date.
  const date = dateOrNow(state.baseDate);
  const filename = batch ? archiveName(fileDateText(date)) : singleFileName(fileDateText(date), format);
  const output = await openStagedNativeOutput(batch);
  try {
    if (batch) {
      await writeBatch(output, state, base, assets, format, onProgress);
    } else {
      const { image, strip } = await composedPixels(base, state, date, format);
      await encodeIntoOutput(output, image, { format, edge: state.logoPosition, strip });
    }
    const path = await chooseOutputPath(filename);
    if (path === null || path === undefined || path === '') {
      output.abandon();
      return null;
    }
    await output.commitTo(path);
    return filename;
  } catch (failure) {
    output.abandon();
    throw failure;
  }
}
