// Encoding one composed canvas into the bytes of an output file.
import type { CompositionState, OutputFormat } from '../compose/state';
import shared from '../values/shared.json';
import { runInEncoder } from '../codec/encode-client';
import { IMAGE_FAILED } from './messages';
import { startPdfPage } from './pdf-page';
import { canvasFits, readPixelsInBands } from './canvas-pixels';
import { settledQuietly, type Started } from './started';

export { MAX_CANVAS_PIXELS, canvasFits, readPixels, readPixelsInBands } from './canvas-pixels';

export type OutputMime = 'image/png' | 'image/jpeg' | 'application/pdf';

/** The bytes of one output file with their media type. */
export interface EncodedOutput {
  bytes: Uint8Array;
  type: OutputMime;
}

/** The table holds the engine's 0-100 scale. */
export const JPEG_QUALITY = shared.jpeg.quality / 100;

/**
 * A cheap test for a canvas that holds nothing at all, for the encoders that
 * never read every pixel: the canvas shrunk to a few pixels is all zeros only
 * when (almost) every pixel is fully transparent.
 */
export function looksBlank(canvas: HTMLCanvasElement): boolean {
  const probe = document.createElement('canvas');
  probe.width = 16;
  probe.height = 16;
  const ctx = probe.getContext('2d');
  if (!ctx) return false;
  try {
    ctx.drawImage(canvas, 0, 0, probe.width, probe.height);
    const data = ctx.getImageData(0, 0, probe.width, probe.height).data;
    for (let i = 0; i < data.length; i++) if (data[i] !== 0) return false;
    return true;
  } finally {
    probe.width = 0;
    probe.height = 0;
  }
}

function toBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob(resolve, type, quality);
    } catch (e) {
      console.error('Canvas encoding:', e);
      resolve(null);
    }
  });
}

/**
 * PNG: the canvas's pixels are read now and encoded in the worker (the web
 * view's own PNG encoder freezes the page for about a second per 1920 x 1080
 * image). Transparent pixels stay transparent.
 */
async function startPng(canvas: HTMLCanvasElement): Promise<Started<Uint8Array>> {
  const image = await readPixelsInBands(canvas, IMAGE_FAILED);
  const result = runInEncoder({ op: 'png', image, failureText: IMAGE_FAILED }, [image.data]).then((bytes) => {
    if (bytes.length === 0) throw new Error(IMAGE_FAILED);
    return bytes;
  });
  return { result: settledQuietly(result) };
}

let workerJpeg: Promise<boolean> | null = null;

/** Whether the worker can encode JPEG (asked once per page). */
function jpegInWorker(): Promise<boolean> {
  workerJpeg ??= runInEncoder({ op: 'jpeg-support', failureText: IMAGE_FAILED }, []).then(
    (answer) => answer[0] === 1,
    () => false,
  );
  return workerJpeg;
}

/**
 * JPEG: the pixels are read now and encoded in the worker by the web view's
 * own encoder on an offscreen canvas; without that, by the canvas itself.
 */
async function startJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Started<Uint8Array>> {
  if (!canvasFits(canvas.width, canvas.height)) throw new Error(IMAGE_FAILED);
  if (!(await jpegInWorker())) return { result: Promise.resolve(await encodeWithCanvas(canvas, 'image/jpeg', quality)) };
  const image = await readPixelsInBands(canvas, IMAGE_FAILED);
  const result = runInEncoder({ op: 'jpeg', image, quality, failureText: IMAGE_FAILED }, [image.data]);
  return { result: settledQuietly(result) };
}

/** The canvas's own encoder, on the page's thread. */
async function encodeWithCanvas(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Uint8Array> {
  if (!canvasFits(canvas.width, canvas.height)) throw new Error(IMAGE_FAILED);
  if (looksBlank(canvas)) throw new Error(IMAGE_FAILED);
  const blob = await toBlob(canvas, type, quality);
  if (!blob || blob.size === 0) throw new Error(IMAGE_FAILED);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes.length === 0) throw new Error(IMAGE_FAILED);
  return bytes;
}

export async function encodeCanvas(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Uint8Array> {
  if (type === 'image/png') return (await startPng(canvas)).result;
  if (type === 'image/jpeg') return (await startJpeg(canvas, quality)).result;
  return encodeWithCanvas(canvas, type, quality);
}

/**
 * Starts encoding: once this resolves, everything needed has been read from
 * the canvas, which the caller may release while `result` is still being
 * made in the worker.
 */
export async function startEncoding(
  canvas: HTMLCanvasElement,
  format: OutputFormat | string,
  state: CompositionState,
): Promise<Started<EncodedOutput>> {
  if (format === 'pdf') {
    const started = await startPdfPage(canvas, state);
    return { result: settledQuietly(started.result.then((bytes) => ({ bytes, type: 'application/pdf' as const }))) };
  }
  if (format === 'jpg') {
    const started = await startJpeg(canvas, JPEG_QUALITY);
    return { result: settledQuietly(started.result.then((bytes) => ({ bytes, type: 'image/jpeg' as const }))) };
  }
  // PNG is lossless; a quality means nothing to it.
  const started = await startPng(canvas);
  return { result: settledQuietly(started.result.then((bytes) => ({ bytes, type: 'image/png' as const }))) };
}

export async function encodeOutput(
  canvas: HTMLCanvasElement,
  format: OutputFormat | string,
  state: CompositionState,
): Promise<EncodedOutput> {
  return (await startEncoding(canvas, format, state)).result;
}
