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
export function gridSamples(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, premultiply: boolean): Float64Array {
  const out = new Float64Array(GRID * GRID * 3);
  const r = 1;
  for (let gy = 0; gy < GRID; gy++) {
    const cy = Math.min(height - 1, Math.floor(((gy + 0.5) * height) / GRID));
    for (let gx = 0; gx < GRID; gx++) {
      const cx = Math.min(width - 1, Math.floor(((gx + 0.5) * width) / GRID));
      let n = 0;
      let sr = 0;
      let sg = 0;
      let sb = 0;
      for (let y = Math.max(0, cy - r); y <= Math.min(height - 1, cy + r); y++) {
        for (let x = Math.max(0, cx - r); x <= Math.min(width - 1, cx + r); x++) {
          const i = (y * width + x) * 4;
          const a = premultiply ? rgba[i + 3] / 255 : 1;
          sr += rgba[i] * a;
          sg += rgba[i + 1] * a;
          sb += rgba[i + 2] * a;
          n++;
        }
      }
      const o = (gy * GRID + gx) * 3;
      out[o] = sr / n;
      out[o + 1] = sg / n;
      out[o + 2] = sb / n;
    }
  }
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
    const check = new OffscreenCanvas(width, height);
    const cctx = check.getContext('2d');
    if (!cctx) throw new Error(failureText);
    cctx.drawImage(bitmap, 0, 0);
    const decoded = cctx.getImageData(0, 0, width, height).data;
    check.width = 0;
    check.height = 0;
    if (!samplesAgree(gridSamples(rgba, width, height, true), gridSamples(decoded, width, height, false))) {
      throw new Error(failureText);
    }
  } finally {
    bitmap.close();
  }
  return new Uint8Array(await blob.arrayBuffer());
}
