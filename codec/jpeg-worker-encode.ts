// JPEG encoding in the encoding worker with the web view's own encoder on an
// OffscreenCanvas: the same encoder as the canvas's toBlob, without blocking
// the page (toBlob runs on the page's thread for 60 to 110 ms per 1920 x 1080
// item here). Offscreen canvases have been seen to come out all black in
// some configurations, so every result is decoded again and compared with
// the pixels it was made from; a mismatch raises instead of saving a wrong image.

/** Samples per side of the grid the decoded result is compared on. */
const GRID = 24;
/** Largest mean difference per channel accepted between source and decoded JPEG. */
const TOLERANCE = 24;

/**
 * Mean of each channel over a small block around each grid point, of straight
 * RGBA composited onto black as the JPEG encoder sees it (alpha premultiplied).
 */
/** The grid points and the block of rows around each one that is averaged. */
function gridRow(gy: number, height: number): { cy: number; top: number; bottom: number } {
  const cy = Math.min(height - 1, Math.floor(((gy + 0.5) * height) / GRID));
  return { cy, top: Math.max(0, cy - 1), bottom: Math.min(height - 1, cy + 1) };
}

function gridColumn(gx: number, width: number): { left: number; right: number } {
  const cx = Math.min(width - 1, Math.floor(((gx + 0.5) * width) / GRID));
  return { left: Math.max(0, cx - 1), right: Math.min(width - 1, cx + 1) };
}

/**
 * Mean of each channel over the 3 x 3 block around each grid point, reading
 * rows [top, bottom] from `rows`, whose first row is image row `origin`. With
 * `premultiply`, straight RGBA is composited onto black first, as the JPEG
 * encoder sees it.
 */
function sampleRows(
  out: Float64Array,
  gy: number,
  rows: Uint8Array | Uint8ClampedArray,
  origin: number,
  width: number,
  top: number,
  bottom: number,
  premultiply: boolean,
): void {
  for (let gx = 0; gx < GRID; gx++) {
    const { left, right } = gridColumn(gx, width);
    let n = 0;
    let sr = 0;
    let sg = 0;
    let sb = 0;
    for (let y = top; y <= bottom; y++) {
      for (let x = left; x <= right; x++) {
        const i = ((y - origin) * width + x) * 4;
        const a = premultiply ? rows[i + 3] / 255 : 1;
        sr += rows[i] * a;
        sg += rows[i + 1] * a;
        sb += rows[i + 2] * a;
        n++;
      }
    }
    const o = (gy * GRID + gx) * 3;
    out[o] = sr / n;
    out[o + 1] = sg / n;
    out[o + 2] = sb / n;
  }
}

/** Grid samples of a whole raster. */
export function gridSamples(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, premultiply: boolean): Float64Array {
  const out = new Float64Array(GRID * GRID * 3);
  for (let gy = 0; gy < GRID; gy++) {
    const { top, bottom } = gridRow(gy, height);
    sampleRows(out, gy, rgba, 0, width, top, bottom, premultiply);
  }
  return out;
}

/** Grid samples of a decoded image, reading back only the few rows around each grid row. */
function bitmapSamples(bitmap: ImageBitmap, width: number, height: number, failureText: string): Float64Array {
  const out = new Float64Array(GRID * GRID * 3);
  const band = new OffscreenCanvas(width, 3);
  const ctx = band.getContext('2d');
  if (!ctx) throw new Error(failureText);
  for (let gy = 0; gy < GRID; gy++) {
    const { top, bottom } = gridRow(gy, height);
    const rows = bottom - top + 1;
    ctx.clearRect(0, 0, width, 3);
    ctx.drawImage(bitmap, 0, top, width, rows, 0, 0, width, rows);
    sampleRows(out, gy, ctx.getImageData(0, 0, width, rows).data, top, width, top, bottom, false);
  }
  band.width = 0;
  band.height = 0;
  return out;
}

export function samplesAgree(a: Float64Array, b: Float64Array): boolean {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length <= TOLERANCE;
}

export function offscreenJpegAvailable(): boolean {
  return typeof OffscreenCanvas !== 'undefined' && typeof createImageBitmap !== 'undefined';
}

export async function encodeJpegOffscreen(
  rgba: Uint8Array<ArrayBuffer>,
  width: number,
  height: number,
  quality: number,
  failureText: string,
): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(failureText);
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength), width, height), 0, 0);
  const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality });
  canvas.width = 0;
  canvas.height = 0;
  if (!blob || blob.size === 0 || blob.type !== 'image/jpeg') throw new Error(failureText);

  // Decode the result again and compare it with its source.
  const bitmap = await createImageBitmap(blob);
  try {
    if (bitmap.width !== width || bitmap.height !== height) throw new Error(failureText);
    if (!samplesAgree(gridSamples(rgba, width, height, true), bitmapSamples(bitmap, width, height, failureText))) {
      throw new Error(failureText);
    }
  } finally {
    bitmap.close();
  }
  return new Uint8Array(await blob.arrayBuffer());
}
