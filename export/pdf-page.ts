// The one-page A4 PDF: the composition floating with a soft drop shadow on a
// white page, optionally under a copy of the strip as header. The page reads
// the composition's pixels; the worker casts the shadow (shadow.ts),
// compresses the image in bands and writes the page as a document of one
// page (codec/pdf-document.ts).
import type { CompositionState, DecodedImage, LogoPosition } from '../compose/state';
import { imageSize } from '../compose/image-size';
import { runInEncoder } from '../codec/encode-client';
import { canvasFits, readPixels, readPixelsInBands } from './canvas-pixels';
import { SHADOW_FAILED, STRIP_FAILED } from './messages';
import { settledQuietly, type Started } from './started';
import { SHADOW_ALPHA, SHADOW_BLUR, SHADOW_MARGIN, SHADOW_OFFSET } from '../codec/shadow';

export const SHADOW_COLOR = `rgba(0,0,0,${SHADOW_ALPHA})`;

/**
 * A new canvas 148 px larger in each direction with the composition at
 * (74, 74) and its shadow falling right and away from the strip's edge, drawn
 * by the canvas. The PDF page gets the same raster from `shadowRaster` in the
 * worker (the canvas blur blocks the page for 70 to 90 ms per item); this one
 * is the reference the worker's shadow is checked against.
 */
export function makeShadowCanvas(canvas: HTMLCanvasElement, position: LogoPosition): HTMLCanvasElement {
  const width = canvas.width + 2 * SHADOW_MARGIN;
  const height = canvas.height + 2 * SHADOW_MARGIN;
  if (!canvasFits(canvas.width, canvas.height) || !canvasFits(width, height)) throw new Error(SHADOW_FAILED);
  const shadow = document.createElement('canvas');
  shadow.width = width;
  shadow.height = height;
  const ctx = shadow.getContext('2d');
  if (!ctx) throw new Error(SHADOW_FAILED);
  ctx.shadowColor = SHADOW_COLOR;
  ctx.shadowBlur = SHADOW_BLUR;
  ctx.shadowOffsetX = SHADOW_OFFSET;
  ctx.shadowOffsetY = position === 'top' ? -SHADOW_OFFSET : SHADOW_OFFSET;
  ctx.drawImage(canvas, SHADOW_MARGIN, SHADOW_MARGIN);
  return shadow;
}

/** The strip at its natural size as straight RGBA. */
export function stripPixels(strip: DecodedImage): ImageData {
  const { width, height } = imageSize(strip);
  if (!canvasFits(width, height)) throw new Error(STRIP_FAILED);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  try {
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(STRIP_FAILED);
    ctx.drawImage(strip, 0, 0);
    return readPixels(canvas, STRIP_FAILED);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

function bytesToBase64(bytes: Uint8Array): string {
  const CHUNK = 0x8000;
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]);
  }
  return btoa(binary);
}

/** The strip re-encoded as a PNG data URL (encoded in the worker, like every PNG). */
export async function encodeStripPng(strip: DecodedImage): Promise<string> {
  const pixels = stripPixels(strip);
  const image = { width: pixels.width, height: pixels.height, data: pixels.data.buffer as ArrayBuffer };
  const bytes = await runInEncoder({ op: 'png', image, failureText: STRIP_FAILED }, [image.data]);
  return 'data:image/png;base64,' + bytesToBase64(bytes);
}

/**
 * Reads the composition (and the strip for the header) from their canvases
 * and hands them to the worker that casts the shadow and writes the PDF. Once
 * this resolves the composition canvas is no longer needed.
 */
export async function startPdfPage(canvas: HTMLCanvasElement, state: CompositionState): Promise<Started<Uint8Array>> {
  const { width, height } = canvas;
  if (!canvasFits(width, height) || !canvasFits(width + 2 * SHADOW_MARGIN, height + 2 * SHADOW_MARGIN)) {
    throw new Error(SHADOW_FAILED);
  }
  const composition = await readPixelsInBands(canvas, SHADOW_FAILED);
  const strip = state.includePdfHeader && state.logoImage ? stripPixels(state.logoImage) : null;
  const stripMsg = strip ? { width: strip.width, height: strip.height, data: strip.data.buffer as ArrayBuffer } : null;
  const transfer: Transferable[] = stripMsg ? [composition.data, stripMsg.data] : [composition.data];
  const result = runInEncoder(
    { op: 'pdf', composition, edge: state.logoPosition, strip: stripMsg, failureText: SHADOW_FAILED },
    transfer,
  );
  return { result: settledQuietly(result) };
}

export async function buildPdfPage(canvas: HTMLCanvasElement, state: CompositionState): Promise<Uint8Array> {
  return (await startPdfPage(canvas, state)).result;
}
