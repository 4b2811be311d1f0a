// Writes the one-page A4 PDF with jsPDF from rasters the page has already read
// back from its canvases. jsPDF's own paths are either slow (its PNG decoder
// takes seconds per page here) or lossy (its RGBA input drops the alpha, which
// turns the shadow's transparent margin black), so the images are handed over
// as finished Flate streams with a PNG "Up" predictor: colour as DeviceRGB and
// the alpha as a soft mask. Runs in the encoding worker and in node.
import { jsPDF } from 'jspdf';
import { isOpaque, pdfImageStreams, type PdfImageStreams } from './flate-image';
import { SHADOW_FAILED, STRIP_FAILED } from './messages';
import { A4_HEIGHT, A4_WIDTH, pdfPlacement, type PdfPlacement } from './pdf-layout';


export interface Raster {
  width: number;
  height: number;
  /** Straight RGBA, as getImageData gives it. */
  data: Uint8Array | Uint8ClampedArray;
}

const FORMAT = 'RTVFLATE';
const PREDICTOR_PNG_UP = 12;

interface PreparedImage {
  streams: PdfImageStreams;
  withAlpha: boolean;
}

// jsPDF hands its image processors only the bytes given to addImage, so the
// rest of each prepared image is looked up by that array.
const prepared = new WeakMap<Uint8Array, PreparedImage>();

// jsPDF keeps stream data as "binary strings" (one char per byte). Widening
// to UTF-16 and decoding is about twice as fast as String.fromCharCode.
const utf16 = new TextDecoder('utf-16le');

function toBinaryString(bytes: Uint8Array): string {
  const wide = new Uint16Array(bytes.length);
  wide.set(bytes);
  return utf16.decode(wide);
}

let registered = false;

function registerProcessor(): void {
  if (registered) return;
  registered = true;
  const api = jsPDF.API as unknown as Record<string, unknown>;
  api['process' + FORMAT] = function (data: Uint8Array, index: number, alias: string) {
    const image = prepared.get(data);
    if (!image) return undefined;
    const { width, height, colour, alpha } = image.streams;
    return {
      alias,
      index,
      data: toBinaryString(colour),
      width,
      height,
      bitsPerComponent: 8,
      colorSpace: 'DeviceRGB',
      filter: 'FlateDecode',
      predictor: PREDICTOR_PNG_UP,
      decodeParameters: `/Predictor ${PREDICTOR_PNG_UP} /Colors 3 /BitsPerComponent 8 /Columns ${width}`,
      sMask: image.withAlpha ? toBinaryString(alpha) : undefined,
      sMaskBitsPerComponent: image.withAlpha ? 8 : undefined,
    };
  };
}

function checkRaster(r: Raster): boolean {
  return r.width > 0 && r.height > 0 && r.data.length === r.width * r.height * 4;
}

export interface PdfPageResult {
  bytes: Uint8Array;
  placement: PdfPlacement;
}

/**
 * `shadow` is the shadowed composition; `strip`, when given, becomes the page
 * header. Raises with the user's message when an image cannot be embedded
 * with its transparency.
 */
export function writePdfPage(shadow: Raster, strip: Raster | null): PdfPageResult {
  if (!checkRaster(shadow)) throw new Error(SHADOW_FAILED);
  // The shadow canvas has a transparent margin around the composition; a fully
  // opaque raster means the transparency was lost on the way.
  if (isOpaque(shadow.data)) throw new Error(SHADOW_FAILED);
  if (strip && !checkRaster(strip)) throw new Error(STRIP_FAILED);

  registerProcessor();
  const placement = pdfPlacement(shadow.width, shadow.height, strip);
  const doc = new jsPDF({ orientation: 'portrait', unit: 'pt', format: 'a4', compress: false });
  const pageWidth = doc.internal.pageSize.getWidth();
  const pageHeight = doc.internal.pageSize.getHeight();
  if (Math.abs(pageWidth - A4_WIDTH) > 0.01 || Math.abs(pageHeight - A4_HEIGHT) > 0.01) {
    throw new Error(SHADOW_FAILED);
  }

  const images: Array<{ key: Uint8Array; withAlpha: boolean }> = [];
  if (strip && placement.header) {
    const streams = pdfImageStreams(strip.data, strip.width, strip.height);
    const withAlpha = !isOpaque(strip.data);
    prepared.set(streams.colour, { streams, withAlpha });
    images.push({ key: streams.colour, withAlpha });
    const h = placement.header;
    doc.addImage(streams.colour, FORMAT, h.x, h.y, h.width, h.height, 'header', 'NONE');
  }
  const streams = pdfImageStreams(shadow.data, shadow.width, shadow.height);
  prepared.set(streams.colour, { streams, withAlpha: true });
  images.push({ key: streams.colour, withAlpha: true });
  const p = placement.image;
  doc.addImage(streams.colour, FORMAT, p.x, p.y, p.width, p.height, 'composition', 'NONE');

  const bytes = new Uint8Array(doc.output('arraybuffer'));
  // Every image that carries transparency must have come out with its soft mask.
  const wanted = images.filter((i) => i.withAlpha).length;
  if (countOccurrences(bytes, '/SMask ') < wanted) throw new Error(SHADOW_FAILED);
  return { bytes, placement };
}

function countOccurrences(bytes: Uint8Array, text: string): number {
  const pattern = Array.from(text, (c) => c.charCodeAt(0));
  let count = 0;
  outer: for (let i = 0; i + pattern.length <= bytes.length; i++) {
    if (bytes[i] !== pattern[0]) continue;
    for (let j = 1; j < pattern.length; j++) if (bytes[i + j] !== pattern[j]) continue outer;
    count++;
  }
  return count;
}
