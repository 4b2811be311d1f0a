// The EXIF block of a HEIF-based file (HEIC, AVIF). exifr 7.1.3 ignores the
// base offset of the item location box, which libheif-written files use, and
// reads garbage there; this finds the block the standard way so exifr can
// read it as a plain TIFF block.

interface Box {
  type: string;
  start: number; // first byte of the content
  end: number;
}

function boxesIn(view: DataView, from: number, to: number): Box[] {
  const boxes: Box[] = [];
  let at = from;
  while (at + 8 <= to) {
    let size = view.getUint32(at);
    const type = String.fromCharCode(view.getUint8(at + 4), view.getUint8(at + 5), view.getUint8(at + 6), view.getUint8(at + 7));
    let header = 8;
    if (size === 1) {
      if (at + 16 > to) break;
      size = Number(view.getBigUint64(at + 8));
      header = 16;
    } else if (size === 0) {
      size = to - at;
    }
    if (size < header || at + size > to) break;
    boxes.push({ type, start: at + header, end: at + size });
    at += size;
  }
  return boxes;
}

function uint(view: DataView, at: number, bytes: number): number {
  switch (bytes) {
    case 0:
      return 0;
    case 2:
      return view.getUint16(at);
    case 4:
      return view.getUint32(at);
    case 8:
      return Number(view.getBigUint64(at));
    default:
      throw new RangeError('field size');
  }
}

function exifItemId(view: DataView, iinf: Box): number | null {
  const version = view.getUint8(iinf.start);
  const countSize = version === 0 ? 2 : 4;
  const entriesStart = iinf.start + 4 + countSize;
  for (const infe of boxesIn(view, entriesStart, iinf.end)) {
    if (infe.type !== 'infe') continue;
    const v = view.getUint8(infe.start);
    if (v < 2) continue;
    const idSize = v === 3 ? 4 : 2;
    const id = uint(view, infe.start + 4, idSize);
    const typeAt = infe.start + 4 + idSize + 2;
    const type = String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + typeAt, 4));
    if (type === 'Exif') return id;
  }
  return null;
}

/** Byte ranges of one item, from the item location box. */
function itemExtents(view: DataView, iloc: Box, wanted: number, idat: Box | undefined): Array<[number, number]> | null {
  const version = view.getUint8(iloc.start);
  let at = iloc.start + 4;
  const sizes = view.getUint8(at);
  const more = view.getUint8(at + 1);
  at += 2;
  const offsetSize = sizes >> 4;
  const lengthSize = sizes & 15;
  const baseOffsetSize = more >> 4;
  const indexSize = version === 1 || version === 2 ? more & 15 : 0;
  const countSize = version < 2 ? 2 : 4;
  const count = uint(view, at, countSize);
  at += countSize;
  for (let i = 0; i < count; i++) {
    const id = uint(view, at, version < 2 ? 2 : 4);
    at += version < 2 ? 2 : 4;
    let method = 0;
    if (version === 1 || version === 2) {
      method = view.getUint16(at) & 15;
      at += 2;
    }
    at += 2; // data reference index
    const base = uint(view, at, baseOffsetSize);
    at += baseOffsetSize;
    const extentCount = view.getUint16(at);
    at += 2;
    const extents: Array<[number, number]> = [];
    for (let e = 0; e < extentCount; e++) {
      at += indexSize;
      const offset = uint(view, at, offsetSize);
      at += offsetSize;
      const length = uint(view, at, lengthSize);
      at += lengthSize;
      extents.push([base + offset, length]);
    }
    if (id !== wanted) continue;
    if (method === 1 && idat) return extents.map(([o, l]) => [idat.start + o, l]);
    if (method !== 0) return null;
    return extents;
  }
  return null;
}

/** The TIFF block of the file's Exif item, or null when there is none or the file is no HEIF. */
export function heifExifBlock(bytes: Uint8Array): Uint8Array | null {
  try {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const top = boxesIn(view, 0, bytes.byteLength);
    if (top[0]?.type !== 'ftyp') return null;
    const meta = top.find((b) => b.type === 'meta');
    if (!meta) return null;
    const inner = boxesIn(view, meta.start + 4, meta.end);
    const iinf = inner.find((b) => b.type === 'iinf');
    const iloc = inner.find((b) => b.type === 'iloc');
    if (!iinf || !iloc) return null;
    const id = exifItemId(view, iinf);
    if (id === null) return null;
    const extents = itemExtents(view, iloc, id, inner.find((b) => b.type === 'idat'));
    if (!extents || extents.length === 0) return null;
    const parts = extents.map(([o, l]) => {
      if (o + l > bytes.byteLength) throw new RangeError('extent');
      return bytes.subarray(o, o + l);
    });
    const item = parts.length === 1 ? parts[0] : concat(parts);
    // The item starts with the offset of the TIFF header after these 4 bytes.
    const skip = 4 + new DataView(item.buffer, item.byteOffset, item.byteLength).getUint32(0);
    return skip < item.byteLength ? item.subarray(skip) : null;
  } catch {
    return null;
  }
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}
