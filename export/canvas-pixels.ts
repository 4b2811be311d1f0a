// Reading a canvas back, with the web view's silent failures made loud.
import shared from '../values/shared.json';
import { nextTask } from './started';

/**
 * Above this many pixels WebKit leaves a canvas without backing store: it
 * draws nothing, reads back zeros and encodes to nothing, all without an
 * exception.
 */
export const MAX_CANVAS_PIXELS = shared.canvas.maxPixels;

export function canvasFits(width: number, height: number): boolean {
  return width > 0 && height > 0 && width * height <= MAX_CANVAS_PIXELS;
}

/** The canvas's pixels as straight RGBA; raises `failureText` when they cannot be read. */
export function readPixels(canvas: HTMLCanvasElement, failureText: string): ImageData {
  const { width, height } = canvas;
  if (!canvasFits(width, height)) throw new Error(failureText);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(failureText);
  try {
    return ctx.getImageData(0, 0, width, height);
  } catch (e) {
    console.error('Canvas read:', e);
    throw new Error(failureText);
  }
}

/** Pixels read per task: about 25 ms of the page's time here. */
const BAND_PIXELS = 1 << 21;

export interface RasterPixels {
  width: number;
  height: number;
  /** Straight RGBA. */
  data: ArrayBuffer;
}

/**
 * Like `readPixels`, but large canvases are read in bands of rows with a turn
 * of the event loop between bands, so reading a 4032 x 3528 composition does
 * not block the page for 200 ms at once. The canvas must not change meanwhile.
 */
export async function readPixelsInBands(canvas: HTMLCanvasElement, failureText: string): Promise<RasterPixels> {
  const { width, height } = canvas;
  if (!canvasFits(width, height)) throw new Error(failureText);
  if (width * height <= BAND_PIXELS) {
    const whole = readPixels(canvas, failureText);
    return { width, height, data: whole.data.buffer as ArrayBuffer };
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(failureText);
  const out = new Uint8ClampedArray(width * height * 4);
  const rows = Math.max(1, Math.floor(BAND_PIXELS / width));
  for (let top = 0; top < height; top += rows) {
    const h = Math.min(rows, height - top);
    try {
      out.set(ctx.getImageData(0, top, width, h).data, top * width * 4);
    } catch (e) {
      console.error('Canvas read:', e);
      throw new Error(failureText);
    }
    if (top + h < height) await nextTask();
  }
  return { width, height, data: out.buffer };
}
