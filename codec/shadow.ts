// The PDF page's drop shadow, computed from the composition's pixels in the
// encoding worker. Drawing it with the canvas shadow (`makeShadowCanvas`) costs
// the page 70 to 90 ms of blocked event loop per 1920 x 1080 item here; this
// gives the same raster off the event loop: the composition's alpha, offset
// and blurred with the canvas model's Gaussian (blur 40 = standard deviation
// 20, approximated by three box blurs per direction, as the web view does),
// black at 25 %, with the composition drawn over it. Runs in node too.
import shared from '../values/shared.json';

export const SHADOW_MARGIN = shared.shadow.margin;
export const SHADOW_ALPHA = shared.shadow.alpha;
export const SHADOW_BLUR = shared.shadow.blur;
export const SHADOW_OFFSET = shared.shadow.offset;

export type StripEdge = 'top' | 'bottom';

/** Size of the three box blurs that approximate a Gaussian of standard deviation `sigma`. */
export function boxBlurSize(sigma: number): number {
  return Math.floor((sigma * 3 * Math.sqrt(2 * Math.PI)) / 4 + 0.5);
}

/**
 * One box blur along rows of `src` into `dst` (both `width` x `height`), the
 * window covering [x - before, x + after]; outside the raster counts as 0.
 */
function boxRows(src: Float32Array, dst: Float32Array, width: number, height: number, before: number, after: number): void {
  const scale = 1 / (before + after + 1);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let sum = 0;
    for (let x = 0; x < Math.min(after, width); x++) sum += src[row + x];
    for (let x = 0; x < width; x++) {
      const enter = x + after;
      if (enter < width) sum += src[row + enter];
      dst[row + x] = sum * scale;
      const leave = x - before;
      if (leave >= 0) sum -= src[row + leave];
    }
  }
}

/** The same along columns, row by row so memory is read in order. */
function boxColumns(src: Float32Array, dst: Float32Array, width: number, height: number, before: number, after: number): void {
  const scale = 1 / (before + after + 1);
  const sum = new Float32Array(width);
  for (let y = 0; y < Math.min(after, height); y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) sum[x] += src[row + x];
  }
  for (let y = 0; y < height; y++) {
    const enter = y + after;
    if (enter < height) {
      const row = enter * width;
      for (let x = 0; x < width; x++) sum[x] += src[row + x];
    }
    const out = y * width;
    for (let x = 0; x < width; x++) dst[out + x] = sum[x] * scale;
    const leave = y - before;
    if (leave >= 0) {
      const row = leave * width;
      for (let x = 0; x < width; x++) sum[x] -= src[row + x];
    }
  }
}

/** The three box windows as [before, after]: sizes d, d, d for an odd d, else d, d, d + 1. */
function boxWindows(sigma: number): Array<[number, number]> {
  const d = boxBlurSize(sigma);
  const half = d >> 1;
  return d % 2 === 1
    ? [
        [half, half],
        [half, half],
        [half, half],
      ]
    : [
        [half, half - 1],
        [half - 1, half],
        [half, half],
      ];
}

/** Three box blurs per direction. */
export function gaussianBlur(plane: Float32Array, width: number, height: number, sigma: number): Float32Array {
  const windows = boxWindows(sigma);
  let a: Float32Array = plane;
  let b: Float32Array = new Float32Array(plane.length);
  for (const [before, after] of windows) {
    boxRows(a, b, width, height, before, after);
    [a, b] = [b, a];
  }
  for (const [before, after] of windows) {
    boxColumns(a, b, width, height, before, after);
    [a, b] = [b, a];
  }
  return a;
}

/** The three box blurs of a 1-D line holding 1 on [start, start + length) and 0 elsewhere. */
function blurredRun(size: number, start: number, length: number, sigma: number): Float32Array {
  let a = new Float32Array(size);
  a.fill(1, start, start + length);
  let b = new Float32Array(size);
  for (const [before, after] of boxWindows(sigma)) {
    boxRows(a, b, size, 1, before, after);
    [a, b] = [b, a];
  }
  return a;
}

function isOpaque(rgba: Uint8Array | Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}

/**
 * The composition (straight RGBA, `width` x `height`) on a transparent raster
 * 148 px larger, at (74, 74), over its shadow: offset 24 px to the right and
 * 24 px away from the strip's edge (down for a strip at the bottom, up for
 * one at the top).
 */
export function shadowRaster(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  edge: StripEdge,
): { width: number; height: number; data: Uint8ClampedArray } {
  const W = width + 2 * SHADOW_MARGIN;
  const H = height + 2 * SHADOW_MARGIN;
  const dx = SHADOW_MARGIN + SHADOW_OFFSET;
  const dy = SHADOW_MARGIN + (edge === 'top' ? -SHADOW_OFFSET : SHADOW_OFFSET);
  const out = new Uint8ClampedArray(W * H * 4);
  if (isOpaque(rgba)) opaqueShadow(rgba, width, height, W, H, dx, dy, out);
  else blurredShadow(rgba, width, height, W, H, dx, dy, out);
  return { width: W, height: H, data: out };
}

/**
 * The shadow an opaque `width` x `height` composition casts, with nothing
 * over it: a page whose own drawing covers the composition needs only this.
 */
export function opaqueShadowOnly(width: number, height: number, edge: StripEdge): { width: number; height: number; data: Uint8ClampedArray } {
  const W = width + 2 * SHADOW_MARGIN;
  const H = height + 2 * SHADOW_MARGIN;
  const dy = SHADOW_MARGIN + (edge === 'top' ? -SHADOW_OFFSET : SHADOW_OFFSET);
  const out = new Uint8ClampedArray(W * H * 4);
  opaqueShadow(null, width, height, W, H, SHADOW_MARGIN + SHADOW_OFFSET, dy, out);
  return { width: W, height: H, data: out };
}

/**
 * An opaque composition (the usual case) casts a rectangle, whose blur is the
 * product of two 1-D blurs: the same numbers as blurring the whole plane, in
 * a fraction of the time. Under the composition nothing of it shows.
 */
function opaqueShadow(
  rgba: Uint8Array | Uint8ClampedArray | null,
  width: number,
  height: number,
  W: number,
  H: number,
  dx: number,
  dy: number,
  out: Uint8ClampedArray,
): void {
  const sigma = SHADOW_BLUR / 2;
  const fx = blurredRun(W, dx, width, sigma);
  const fy = blurredRun(H, dy, height, sigma);
  const top = SHADOW_MARGIN;
  const left = SHADOW_MARGIN;
  for (let y = 0; y < H; y++) {
    const inside = y >= top && y < top + height;
    const k = fy[y] * 255 * SHADOW_ALPHA;
    const row = y * W * 4;
    if (k > 0) {
      // Uint8ClampedArray rounds to the nearest integer on assignment.
      if (inside) {
        for (let x = 0; x < left; x++) out[row + x * 4 + 3] = fx[x] * k;
        for (let x = left + width; x < W; x++) out[row + x * 4 + 3] = fx[x] * k;
      } else {
        for (let x = 0; x < W; x++) out[row + x * 4 + 3] = fx[x] * k;
      }
    }
    if (inside && rgba) {
      const src = (y - top) * width * 4;
      out.set(rgba.subarray(src, src + width * 4), row + left * 4);
    }
  }
}

/** Any composition: its alpha plane blurred, then the composition drawn over the shadow. */
function blurredShadow(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  W: number,
  H: number,
  dx: number,
  dy: number,
  out: Uint8ClampedArray,
): void {
  const mask = new Float32Array(W * H);
  for (let y = 0; y < height; y++) {
    const src = y * width * 4 + 3;
    const dst = (y + dy) * W + dx;
    for (let x = 0; x < width; x++) mask[dst + x] = rgba[src + x * 4];
  }
  const blurred = gaussianBlur(mask, W, H, SHADOW_BLUR / 2);
  for (let i = 0, p = 3; i < blurred.length; i++, p += 4) out[p] = blurred[i] * SHADOW_ALPHA;
  // Source-over of the composition on the black shadow.
  for (let y = 0; y < height; y++) {
    let s = y * width * 4;
    let d = ((y + SHADOW_MARGIN) * W + SHADOW_MARGIN) * 4;
    for (let x = 0; x < width; x++, s += 4, d += 4) {
      const a = rgba[s + 3];
      if (a === 255) {
        out[d] = rgba[s];
        out[d + 1] = rgba[s + 1];
        out[d + 2] = rgba[s + 2];
        out[d + 3] = 255;
      } else if (a !== 0) {
        const fa = a / 255;
        const outA = fa + (out[d + 3] / 255) * (1 - fa);
        const k = fa / outA;
        out[d] = rgba[s] * k;
        out[d + 1] = rgba[s + 1] * k;
        out[d + 2] = rgba[s + 2] * k;
        out[d + 3] = outA * 255;
      }
    }
  }
}
