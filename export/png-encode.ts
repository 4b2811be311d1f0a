// A PNG writer for canvas pixels. The web view's own PNG encoder blocks the
// page for the whole encoding (about a second at 1920 x 1080), so the page
// hands the pixels to a worker that runs this instead.
import { deflateImageRows, isOpaque, upFilteredRows } from './flate-image';
import { zlibRle } from './rle-deflate';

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
  const packed = zlibRle(profile);
  const out = new Uint8Array(name.length + 2 + packed.length);
  for (let i = 0; i < name.length; i++) out[i] = name.charCodeAt(i);
  out.set(packed, name.length + 2);
  return out;
}

/**
 * Encodes straight (non-premultiplied) RGBA pixels as an 8-bit PNG. A raster
 * without any transparent pixel is stored as RGB, which is smaller and faster;
 * otherwise the alpha channel is kept. With an ICC profile the pixels are
 * stored in that profile's colours and the web view converts them when it
 * decodes the file.
 */
export function encodePng(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, iccProfile?: Uint8Array | null): Uint8Array {
  if (!(width > 0 && height > 0) || rgba.length !== width * height * 4) {
    throw new Error('PNG: tamaño de imagen no válido');
  }
  const opaque = isOpaque(rgba);
  const ihdr = new Uint8Array(13);
  const view = new DataView(ihdr.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  ihdr[8] = 8; // bit depth
  ihdr[9] = opaque ? 2 : 6; // truecolour / truecolour with alpha
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // no interlace
  const rows = opaque ? upFilteredRows(rgba, width, height, 0, 3) : upFilteredRows(rgba, width, height, 0, 4);
  const idat = deflateImageRows(rows);
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', ihdr)];
  if (iccProfile && iccProfile.length > 0) parts.push(chunk('iCCP', iccpData(iccProfile)));
  parts.push(chunk('IDAT', idat), chunk('IEND', new Uint8Array(0)));
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(total);
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}
