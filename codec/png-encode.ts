// A PNG writer for canvas pixels. The web view's own PNG encoder blocks the
// page for the whole encoding (about a second at 1920 x 1080), so the page
// hands the pixels to a worker that runs this instead.
import { deflateImageRows, filteredRowsStream, isOpaque, upFilteredRows } from './flate-image';
import { zlibSync } from 'fflate';

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

let crcTable: Uint32Array | null = null;

function table(): Uint32Array {
  if (crcTable) return crcTable;
  crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  return crcTable;
}

export function crc32(bytes: Uint8Array, start = 0, end = bytes.length): number {
  const t = table();
  let c = 0xffffffff;
  for (let i = start; i < end; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
  return out;
}

/** An iCCP chunk's content: profile name, compression method 0, zlib stream. */
function iccpData(profile: Uint8Array): Uint8Array {
  const name = 'ICC profile';
  const packed = zlibSync(profile);
  const out = new Uint8Array(name.length + 2 + packed.length);
  for (let i = 0; i < name.length; i++) out[i] = name.charCodeAt(i);
  out.set(packed, name.length + 2);
  return out;
}

export interface PngOptions {
  /** Stored as an iCCP chunk: the pixels are in that profile's colours. */
  iccProfile?: Uint8Array | null;
  /**
   * Rows unfiltered in stored (uncompressed) DEFLATE blocks: for a picture
   * handed straight to the web view's decoder and never saved, where
   * compressing costs more than the bigger file does.
   */
  stored?: boolean;
}

/** Unfiltered RGBA rows in a zlib stream of stored blocks. */
function storedRows(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Uint8Array {
  const rowBytes = width * 4;
  const rows = new Uint8Array(height * (rowBytes + 1));
  for (let y = 0; y < height; y++) rows.set(rgba.subarray(y * rowBytes, (y + 1) * rowBytes), y * (rowBytes + 1) + 1);
  return zlibSync(rows, { level: 0 });
}

/**
 * Encodes straight (non-premultiplied) RGBA pixels as an 8-bit PNG. A raster
 * without any transparent pixel is stored as RGB, which is smaller and faster;
 * otherwise the alpha channel is kept. With an ICC profile the pixels are
 * stored in that profile's colours and the web view converts them when it
 * decodes the file.
 */
export function encodePng(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, options: PngOptions = {}): Uint8Array {
  checkSize(rgba, width, height);
  const { iccProfile, stored = false } = options;
  const opaque = !stored && isOpaque(rgba);
  let idat: Uint8Array;
  if (stored) idat = storedRows(rgba, width, height);
  else idat = deflateImageRows(opaque ? upFilteredRows(rgba, width, height, 0, 3) : upFilteredRows(rgba, width, height, 0, 4));
  return pngFile(width, height, opaque, idat, iccProfile);
}

/**
 * `encodePng` for a file that is saved: its rows compressed a band at a time
 * by the browser's own zlib where it has one (see `filteredRowsStream`).
 */
export async function encodePngBanded(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> {
  checkSize(rgba, width, height);
  const opaque = isOpaque(rgba);
  return pngFile(width, height, opaque, await filteredRowsStream(rgba, width, height, 0, opaque ? 3 : 4));
}

function checkSize(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): void {
  if (!(width > 0 && height > 0) || rgba.length !== width * height * 4) {
    throw new Error('PNG: tamaño de imagen no válido');
  }
}

/** The file around its compressed rows: RGB when `opaque`, else RGBA. */
function pngFile(width: number, height: number, opaque: boolean, idat: Uint8Array, iccProfile?: Uint8Array | null): Uint8Array {
  const ihdr = new Uint8Array(13);
  const header = new DataView(ihdr.buffer);
  header.setUint32(0, width);
  header.setUint32(4, height);
  ihdr[8] = 8; // bit depth
  ihdr[9] = opaque ? 2 : 6; // truecolour / truecolour with alpha
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // no interlace
  const head = [Uint8Array.from(SIGNATURE), chunk('IHDR', ihdr)];
  if (iccProfile && iccProfile.length > 0) head.push(chunk('iCCP', iccpData(iccProfile)));
  const end = chunk('IEND', new Uint8Array(0));
  // The image data goes straight into the file, not through chunk(): it is
  // by far the largest part and is copied once less.
  const headBytes = head.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(headBytes + 12 + idat.length + end.length);
  let o = 0;
  for (const p of head) {
    out.set(p, o);
    o += p.length;
  }
  const view = new DataView(out.buffer);
  view.setUint32(o, idat.length);
  out.set([0x49, 0x44, 0x41, 0x54], o + 4); // "IDAT"
  out.set(idat, o + 8);
  view.setUint32(o + 8 + idat.length, crc32(out, o + 4, o + 8 + idat.length));
  out.set(end, o + 12 + idat.length);
  return out;
}
