// Lossless image compression done by the page itself, shared by the PNG
// encoder and the PDF page writer. Both formats store zlib streams of rows that
// carry a leading filter byte (PNG filters / PDF PNG predictors), so one row
// filter and one deflate call serve both. Runs in workers and in node.
import { zlibSync } from 'fflate';

/** PNG filter type / PDF predictor row tag for "Up". */
const FILTER_UP = 2;

/**
 * Picks `channels` of the RGBA pixels (`first` is the first channel taken:
 * 0 for RGB with channels 3, 3 for alpha with channels 1, 0 with channels 4
 * for RGBA) and writes them row by row behind an "Up" filter byte.
 */
export function upFilteredRows(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  first: number,
  channels: number,
): Uint8Array {
  return upFilteredBand(rgba, width, 0, height, first, channels);
}

/** `upFilteredRows` for rows `top` to `bottom` (exclusive) only; the row above `top` is read for the filter. */
function upFilteredBand(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  top: number,
  bottom: number,
  first: number,
  channels: number,
): Uint8Array<ArrayBuffer> {
  const rowBytes = width * channels;
  const out = new Uint8Array((bottom - top) * (rowBytes + 1));
  const srcStride = width * 4;
  let o = 0;
  for (let y = top; y < bottom; y++) {
    out[o++] = FILTER_UP;
    const row = y * srcStride + first;
    const prev = row - srcStride;
    if (channels === 4) {
      if (y === 0) {
        out.set(rgba.subarray(row, row + srcStride), o);
        o += srcStride;
      } else {
        for (let i = 0; i < srcStride; i++) out[o++] = (rgba[row + i] - rgba[prev + i]) & 0xff;
      }
    } else if (channels === 3) {
      if (y === 0) {
        for (let i = 0; i < srcStride; i += 4) {
          out[o++] = rgba[row + i];
          out[o++] = rgba[row + i + 1];
          out[o++] = rgba[row + i + 2];
        }
      } else {
        for (let i = 0; i < srcStride; i += 4) {
          out[o++] = (rgba[row + i] - rgba[prev + i]) & 0xff;
          out[o++] = (rgba[row + i + 1] - rgba[prev + i + 1]) & 0xff;
          out[o++] = (rgba[row + i + 2] - rgba[prev + i + 2]) & 0xff;
        }
      }
    } else {
      if (y === 0) {
        for (let i = 0; i < srcStride; i += 4) out[o++] = rgba[row + i];
      } else {
        for (let i = 0; i < srcStride; i += 4) out[o++] = (rgba[row + i] - rgba[prev + i]) & 0xff;
      }
    }
  }
  return out;
}

/** True when every pixel's alpha is 255. */
export function isOpaque(rgba: Uint8Array | Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}

/**
 * True when the raster holds nothing at all: every byte zero. That is what a
 * canvas gives back when the web view could not allocate its backing store
 * (too large, out of memory): no exception, only emptiness.
 */
export function isBlank(rgba: Uint8Array | Uint8ClampedArray): boolean {
  const aligned = rgba.byteOffset % 4 === 0 && rgba.byteLength % 4 === 0;
  if (aligned) {
    const words = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.byteLength / 4);
    for (let i = 0; i < words.length; i++) if (words[i] !== 0) return false;
    return true;
  }
  for (let i = 0; i < rgba.length; i++) if (rgba[i] !== 0) return false;
  return true;
}

/** A zlib stream by fflate's one-shot compressor at its default level (its streaming classes are not used). */
export function deflateImageRows(rows: Uint8Array): Uint8Array {
  return zlibSync(rows);
}

/** Colour and alpha of an RGBA raster as the two zlib streams of a PDF image and its soft mask (PNG "Up" predictor). */
export interface PdfImageStreams {
  width: number;
  height: number;
  colour: Uint8Array;
  alpha: Uint8Array;
}

export function pdfImageStreams(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): PdfImageStreams {
  const colour = deflateImageRows(upFilteredRows(rgba, width, height, 0, 3));
  const alpha = deflateImageRows(upFilteredRows(rgba, width, height, 3, 1));
  return { width, height, colour, alpha };
}

/** Filtered bytes handed to the browser's compressor at a time. */
const BAND_BYTES = 1 << 20;

/**
 * One plane of a PDF image (the RGB colour, or the alpha) as a zlib stream of
 * "Up"-predicted rows.
 */
export function pdfImageStream(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  plane: 'colour' | 'alpha',
): Promise<Uint8Array> {
  const [first, channels] = plane === 'colour' ? [0, 3] : [3, 1];
  return filteredRowsStream(rgba, width, height, first, channels);
}

/**
 * `upFilteredRows` as one zlib stream, by the browser's own zlib where it has
 * one: about twice as fast as fflate in the program's web view, and the rows
 * are filtered and handed over a band at a time instead of all at once.
 */
export async function filteredRowsStream(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  first: number,
  channels: number,
): Promise<Uint8Array> {
  if (typeof CompressionStream !== 'function') return deflateImageRows(upFilteredRows(rgba, width, height, first, channels));
  // "deflate" is the zlib format, as FlateDecode wants it, at zlib's default level.
  const compressor = new CompressionStream('deflate');
  const compressed = new Response(compressor.readable).arrayBuffer();
  const writer = compressor.writable.getWriter();
  const rows = Math.max(1, Math.floor(BAND_BYTES / (width * channels + 1)));
  try {
    for (let top = 0; top < height; top += rows) {
      await writer.ready;
      writer.write(upFilteredBand(rgba, width, top, Math.min(height, top + rows), first, channels)).catch(() => undefined);
    }
    await writer.close();
  } catch (failure) {
    compressed.catch(() => undefined);
    throw failure;
  }
  return new Uint8Array(await compressed);
}
