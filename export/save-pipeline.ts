// The download button: compose and encode the current work (one file, or one
// ZIP archive for a batch), name it after the capture date and save it.
import type { PageContext } from '../page/page-context';
import type { CompositionState, DecodedImage, OutputFormat } from '../compose/state';
import type { SourceAsset } from '../input/source-asset';
import { decodeSource } from '../input/decode';
import { readCaptureDate } from '../input/capture-date';
import { chooseOutputPath, runsInShell, writeFile } from '../bridge/shell';
import { composeOutputCanvas, releaseCanvas } from './compose-output';
import { encodeOutput, startEncoding, type EncodedOutput } from './encode';
import { nextTask, settledQuietly, type Started } from './started';
import { releaseEncoder } from './encode-client';
import { archiveName, fileDateText, singleFileName, uniqueEntryName, type EntryCounter } from './names';
import { NO_BACKGROUND, PROCESSING, SAVE_FAILED, progressText, savedText } from './messages';
import { ZipArchive } from './zip';
import { askSaveLocation, savePickerAvailable, writeToFile } from './save-picker';
import { beginBusy, endBusy, updateBusyText } from '../page/busy';
import { dateOrNow, releaseImage } from './save-items';
import { nativeSaveAvailable, saveThroughEngine } from './native-save';
import { saveBatchAsOnePdf, saveVectorPage, savesBatchAsOnePdf, savesVectorPage } from './single-pdf';

/** Bytes with their media type. */
export interface OutputBlob {
  bytes: Uint8Array;
  type: string;
}

/** A finished output before it is written. */
export interface SaveResult {
  blob: OutputBlob;
  /** The suggested file name, without folder. */
  filename: string;
}

export type SaveProgress = (done: number, total: number) => void;

/** How long a browser download keeps its temporary address. */
export const DOWNLOAD_URL_LIFETIME_MS = 30_000;

/** One item as a single result: composed, then encoded in the next task. */
export async function composeAndEncode(photo: DecodedImage, state: CompositionState, date: Date, format: OutputFormat) {
  const canvas = composeOutputCanvas(photo, state, date);
  try {
    await nextTask();
    return await encodeOutput(canvas, format, state);
  } finally {
    releaseCanvas(canvas);
  }
}


/**
 * Items are taken strictly in order, but two of them overlap: while the worker
 * encodes one item, the page decodes and composes the next. The page hands an
 * item over only when the one before it is finished, so at most one item is
 * being encoded, and one decoded photo and one canvas exist at a time.
 */
async function buildArchive(
  state: CompositionState,
  base: DecodedImage,
  assets: readonly SourceAsset[],
  ext: OutputFormat,
  onProgress?: SaveProgress,
): Promise<SaveResult> {
  // The archive is named when the save starts; the entries by their own dates.
  const archiveDate = dateOrNow(state.baseDate);
  const archive = new ZipArchive(SAVE_FAILED);
  const counter: EntryCounter = new Map();
  // Finished items go into the archive one after another, in batch order.
  let finished: Promise<void> = Promise.resolve();
  try {
    for (let i = 0; i < assets.length; i++) {
      const asset = assets[i];
      // The first item was decoded when the batch was loaded.
      const photo = i === 0 ? base : await decodeSource(asset);
      let canvas: HTMLCanvasElement;
      let date: Date;
      try {
        date = dateOrNow(await readCaptureDate(asset.file));
        canvas = composeOutputCanvas(photo, state, date);
      } finally {
        if (photo !== base) releaseImage(photo);
      }
      let started: Started<EncodedOutput>;
      try {
        await finished;
        await nextTask();
        started = await startEncoding(canvas, ext, state);
      } finally {
        releaseCanvas(canvas);
      }
      const name = uniqueEntryName(fileDateText(date), counter, ext);
      const done = i + 1;
      finished = settledQuietly(
        finished.then(async () => {
          archive.add(name, (await started.result).bytes);
          onProgress?.(done, assets.length);
        }),
      );
    }
    await finished;
    const bytes = await archive.finish();
    return { blob: { bytes, type: 'application/zip' }, filename: archiveName(fileDateText(archiveDate)) };
  } catch (failure) {
    // Items finished before the failure still count in the progress shown.
    await finished.catch(() => undefined);
    throw failure;
  } finally {
    archive.dispose();
  }
}

export async function buildSaveResult(state: CompositionState, onProgress?: SaveProgress): Promise<SaveResult> {
  const base = state.baseImage;
  if (!base || !state.baseAsset) throw new Error(NO_BACKGROUND);
  // The output format is taken once; its key is also the extension.
  const ext = state.outputFormat;
  const assets = [...state.batchAssets];
  try {
    if (assets.length > 1) return await buildArchive(state, base, assets, ext, onProgress);
    const date = dateOrNow(state.baseDate);
    const output = await composeAndEncode(base, state, date, ext);
    return { blob: { bytes: output.bytes, type: output.type }, filename: singleFileName(fileDateText(date), ext) };
  } finally {
    releaseEncoder();
  }
}

/** Outside the shell: a download under the suggested name through a temporary link. */
export function downloadInBrowser(result: SaveResult): void {
  const url = URL.createObjectURL(new Blob([result.blob.bytes as BlobPart], { type: result.blob.type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = result.filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}

/** True when the bytes were handed over, false when the user cancelled the dialog. */
export async function saveResultToDisk(result: SaveResult): Promise<boolean> {
  if (!runsInShell()) {
    if (savePickerAvailable()) {
      const chosen = await askSaveLocation(result.filename);
      if (chosen === null) return false;
      if (chosen !== 'no-dialog') {
        await writeToFile(chosen, result.blob.bytes);
        return true;
      }
    }
    downloadInBrowser(result);
    return true;
  }
  const path = await chooseOutputPath(result.filename);
  if (path === null || path === undefined || path === '') return false;
  // The shell writes to a temporary file and renames it over the target, so a
  // failed write leaves neither a partial file nor a damaged old one.
  await writeFile(path, result.blob.bytes);
  return true;
}

export async function downloadResult(ctx: PageContext): Promise<void> {
  const button = ctx.requireControl<HTMLButtonElement>('download-btn');
  if (button.disabled) return;
  const token = Symbol('save');
  beginBusy(ctx, token, PROCESSING);
  const progress: SaveProgress = (done, total) => {
    const text = progressText(done, total);
    updateBusyText(token, text);
    button.textContent = text;
  };
  try {
    // PDF output the program's engine writes: one PDF for the batch, or a PDF page kept as vectors.
    if (savesBatchAsOnePdf(ctx.state) || savesVectorPage(ctx.state)) {
      const saved = savesBatchAsOnePdf(ctx.state) ? await saveBatchAsOnePdf(ctx.state, progress) : await saveVectorPage(ctx.state);
      if (saved) ctx.showStatus(savedText(saved));
      return;
    }
    if (nativeSaveAvailable()) {
      // The engine writes the result to disk as it is made.
      const saved = await saveThroughEngine(ctx.state, progress);
      if (saved !== null) ctx.showStatus(savedText(saved));
    } else {
      const result = await buildSaveResult(ctx.state, progress);
      if (await saveResultToDisk(result)) ctx.showStatus(savedText(result.filename));
    }
  } catch (failure) {
    console.error('No se pudo guardar el resultado:', failure);
    ctx.showStatus(failure instanceof Error && failure.message ? failure.message : SAVE_FAILED, true);
  } finally {
    endBusy(ctx, token);
  }
}
