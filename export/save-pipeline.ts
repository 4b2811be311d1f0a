// The one loop every save runs: items strictly in order, each prepared on the
// page (decoded, composed) while earlier ones are still being written, at most
// `sink.depth` of them handed over and unwritten at a time; photos decoded off
// the page's thread are started ahead (the next one, or one per HEIC worker),
// so decoding overlaps composing. It reports
// progress as items are written, stops on the first failure and on Cancel,
// and lets go of every photo and canvas it made.
import type { DecodedImage } from '../compose/state';
import type { SourceAsset } from '../compose/source-asset';
import { decodeAheadDepth, decodeSource, type DrawScale } from '../input/decode';
import { photoDrawScale } from '../compose/layout';
import { imageSize } from '../compose/image-size';
import { HEIC_WORKERS } from '../input/heic';
import { readCaptureDate } from '../input/capture-date';
import { facesToSave } from '../input/face-search';
import type { FaceZone } from '../compose/face-mosaic';
import { composeOutputCanvas, releaseCanvas } from './compose-output';
import { fileDateText, uniqueEntryName, type EntryCounter } from './names';
import { dateOrNow, releaseImage } from './save-items';
import { settledQuietly } from './started';
import { SAVE_CANCELLED } from './messages';
import type { PreparedItem, SaveItem, SavePlan, SaveSink } from './save-sink';
import { testableBuild } from '../bridge/globals';

export type SaveProgress = (done: number, total: number) => void;

declare global {
  interface Window {
    /** Testable program only: awaited before each item is prepared, so a test can hold a save mid-way. */
    __rtvSaveGate?: (index: number) => Promise<void> | void;
    /** Testable program only: the items of the last save whose decoding began before their turn. */
    __rtvDecodedAhead?: number[];
  }
}

function heldByTest(index: number): Promise<void> | void {
  if (testableBuild()) return window.__rtvSaveGate?.(index);
}

/** The save was stopped by the user; nothing of it is kept. */
export class SaveCancelled extends Error {
  constructor() {
    super(SAVE_CANCELLED);
    this.name = 'SaveCancelled';
  }
}

/** `work`, or SaveCancelled as soon as `signal` aborts (the work itself runs on, unobserved). */
export function unlessCancelled<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) {
    settledQuietly(work);
    return Promise.reject(new SaveCancelled());
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new SaveCancelled());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (failure: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(failure);
      },
    );
  });
}

/** How much smaller than itself the save draws a photo: it is only composed, never shown. */
function drawScaleOf(plan: SavePlan): DrawScale {
  const strip = plan.state.logoImage ? imageSize(plan.state.logoImage) : null;
  return (photo) => photoDrawScale(photo, strip, plan.state);
}

/** An item's photo and canvas, made on first use and let go in `dispose` (also when still being made). */
class PipelineItem implements SaveItem {
  private photoWork: Promise<DecodedImage> | null;
  private canvasWork: Promise<HTMLCanvasElement> | null = null;
  private facesWork: Promise<readonly FaceZone[]> | null = null;
  private disposed = false;

  constructor(
    private readonly plan: SavePlan,
    readonly index: number,
    readonly asset: SourceAsset,
    readonly date: Date,
    readonly name: string,
    /** The photo's decoding, when it was started ahead of the item. */
    early: Promise<DecodedImage> | undefined,
  ) {
    this.photoWork = early ?? null;
  }

  photo(): Promise<DecodedImage> {
    if (this.disposed) return Promise.reject(new SaveCancelled());
    // The first item was decoded when it was loaded; it stays the page's.
    this.photoWork ??= this.index === 0 ? Promise.resolve(this.plan.base) : decodeSource(this.asset, drawScaleOf(this.plan));
    this.photoWork.then((photo) => this.disposed && this.dropPhoto(photo), () => undefined);
    return this.photoWork;
  }

  faces(): Promise<readonly FaceZone[]> {
    if (this.disposed) return Promise.reject(new SaveCancelled());
    // Never written before its faces were looked for.
    this.facesWork ??= facesToSave(this.plan.state, this.asset, () => this.photo());
    return this.facesWork;
  }

  canvas(): Promise<HTMLCanvasElement> {
    if (this.disposed) return Promise.reject(new SaveCancelled());
    this.canvasWork ??= Promise.all([this.photo(), this.faces().catch((e: unknown) => e as Error)]).then(([photo, faces]) => {
      try {
        if (this.disposed) throw new SaveCancelled();
        if (faces instanceof Error) throw faces;
        return composeOutputCanvas(photo, this.plan.state, this.date, faces);
      } finally {
        // Composed: the photo is no longer needed.
        this.dropPhoto(photo);
      }
    });
    this.canvasWork.then((canvas) => this.disposed && releaseCanvas(canvas), () => undefined);
    return this.canvasWork;
  }

  releaseCanvas(): void {
    this.canvasWork?.then(releaseCanvas, () => undefined);
  }

  private dropPhoto(photo: DecodedImage): void {
    if (photo !== this.plan.base) releaseImage(photo);
  }

  dispose(): void {
    this.disposed = true;
    this.photoWork?.then((photo) => this.dropPhoto(photo), () => undefined);
    this.releaseCanvas();
  }
}

/** Frees a prepared item once its preparation settles, also when nobody waits for it any more. */
function releaseWhenPrepared(work: Promise<PreparedItem>): void {
  work.then((prepared) => prepared.release(), () => undefined);
}

/**
 * Runs every item of `plan` through `sink` and finishes it. Rejects with
 * SaveCancelled when `signal` aborts (at once; the item in flight is left to
 * the sink's `abandon`), or with the first failure.
 */
export async function runSave(plan: SavePlan, sink: SaveSink, signal: AbortSignal, onProgress?: SaveProgress): Promise<void> {
  const total = plan.assets.length;
  const counter: EntryCounter = new Map();
  // Handed over, not yet written, oldest first.
  const unwritten: Array<Promise<void>> = [];
  let done = 0;
  // Photos of later items whose decoding has begun, by index.
  const ahead = new Map<number, Promise<DecodedImage>>();
  if (testableBuild()) window.__rtvDecodedAhead = [];
  const decodeAhead = (from: number) => {
    for (let j = from; j < Math.min(total, from + HEIC_WORKERS); j++) {
      if (ahead.has(j) || j - from >= decodeAheadDepth(plan.assets[j])) continue;
      const work = decodeSource(plan.assets[j], drawScaleOf(plan));
      if (testableBuild()) window.__rtvDecodedAhead?.push(j);
      // A failure is its item's, told at its turn.
      work.catch(() => undefined);
      ahead.set(j, work);
    }
  };
  const oldestWritten = async () => {
    await unlessCancelled(unwritten[0], signal);
    unwritten.shift();
    done += 1;
    if (plan.batch) onProgress?.(done, total);
  };
  try {
    for (let i = 0; i < total; i++) {
      await unlessCancelled(Promise.resolve(heldByTest(i)), signal);
      const asset = plan.assets[i];
      const date = plan.batch ? dateOrNow(await unlessCancelled(readCaptureDate(asset.file), signal)) : plan.singleDate;
      const name = plan.batch ? uniqueEntryName(fileDateText(date), counter, plan.format) : plan.filename;
      const item = new PipelineItem(plan, i, asset, date, name, ahead.get(i));
      ahead.delete(i);
      try {
        const preparing = sink.prepare(item);
        decodeAhead(i + 1);
        let prepared: PreparedItem;
        try {
          prepared = await unlessCancelled(preparing, signal);
        } catch (failure) {
          releaseWhenPrepared(preparing);
          throw failure;
        }
        try {
          while (unwritten.length >= sink.depth) await oldestWritten();
          const started = await unlessCancelled(prepared.handOver(), signal);
          unwritten.push(settledQuietly(started.result));
        } finally {
          prepared.release();
        }
      } finally {
        item.dispose();
      }
    }
    while (unwritten.length > 0) await oldestWritten();
    await unlessCancelled(sink.finish(), signal);
  } catch (failure) {
    // Items written before a failure still count in the progress shown.
    if (!(failure instanceof SaveCancelled)) {
      while (unwritten.length > 0) {
        try {
          await oldestWritten();
        } catch {
          break;
        }
      }
    }
    throw failure;
  } finally {
    for (const work of ahead.values()) work.then(releaseImage, () => undefined);
  }
}
