// An ICC profile (v4 RGB matrix/TRC display profile) for a HEIF colour
// described by nclx code points only. The page hands the picture to the web
// view in a PNG carrying this profile, so the web view converts wide-gamut
// colours as the desktop engine does with the same primaries, white point and
// transfer (media/decode/colour_to_srgb.cpp). Runs in the HEIC worker and in node.

/** The nclx colour of a HEIF image as libheif reports it: H.273 code points and CIE xy coordinates. */
export interface NclxColour {
  primaries: number;
  transfer: number;
  red: readonly [number, number];
  green: readonly [number, number];
  blue: readonly [number, number];
  white: readonly [number, number];
}

type Vec3 = [number, number, number];
type Mat3 = [Vec3, Vec3, Vec3];

const isBt709Family = (transfer: number) => transfer === 1 || transfer === 6 || transfer === 14 || transfer === 15;

/** True when the pixels are already sRGB for display: nothing to convert. */
export function nclxIsSrgb(nclx: NclxColour): boolean {
  const primaries = nclx.primaries === 1 || nclx.primaries === 2;
  const transfer = nclx.transfer === 2 || nclx.transfer === 13 || isBt709Family(nclx.transfer);
  return primaries && transfer;
}

/**
 * Parameters of ICC parametric curve type 3, Y = (aX + b)^g above d and cX
 * below, or a pure gamma [g]. PQ, HLG and unknown curves fall back to sRGB's,
 * as the desktop engine does (no phone writes 8-bit SDR that way).
 */
function transferCurve(transfer: number): number[] {
  if (transfer === 8) return [1];
  if (transfer === 4) return [2.2];
  if (transfer === 5) return [2.8];
  if (isBt709Family(transfer)) return [1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081];
  return [2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045];
}

/** The ICC connection space's white. */
const D50: Vec3 = [0.9642, 1, 0.8249];

const BRADFORD: Mat3 = [
  [0.8951, 0.2664, -0.1614],
  [-0.7502, 1.7135, 0.0367],
  [0.0389, -0.0685, 1.0296],
];

const xyToXyz = ([x, y]: readonly [number, number]): Vec3 => [x / y, 1, (1 - x - y) / y];

function multiply(a: Mat3, b: Mat3): Mat3 {
  const out: Mat3 = [
    [0, 0, 0],
    [0, 0, 0],
    [0, 0, 0],
  ];
  for (let i = 0; i < 3; i++) for (let j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return out;
}

const apply = (m: Mat3, v: Vec3): Vec3 => [0, 1, 2].map((i) => m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]) as Vec3;

function invert(m: Mat3): Mat3 | null {
  const [[a, b, c], [d, e, f], [g, h, i]] = m;
  const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!Number.isFinite(det) || Math.abs(det) < 1e-9) return null;
  return [
    [(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
    [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
    [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det],
  ];
}

/** Bradford adaptation from `white` to D50. */
function adaptationToD50(white: Vec3): Mat3 | null {
  const inverse = invert(BRADFORD);
  if (!inverse) return null;
  const from = apply(BRADFORD, white);
  const to = apply(BRADFORD, D50);
  const scale: Mat3 = [
    [to[0] / from[0], 0, 0],
    [0, to[1] / from[1], 0],
    [0, 0, to[2] / from[2]],
  ];
  return multiply(inverse, multiply(scale, BRADFORD));
}

/**
 * The RGB-to-XYZ (D50) matrix of the primaries under their white, and the
 * adaptation used; null for coordinates that describe no colour space
 * (libheif gives zeros for unspecified primaries).
 */
function rgbToD50(nclx: NclxColour): { matrix: Mat3; adaptation: Mat3 } | null {
  const points = [nclx.red, nclx.green, nclx.blue, nclx.white];
  if (points.some(([x, y]) => !(Number.isFinite(x) && Number.isFinite(y) && y > 0 && x >= 0 && x + y <= 1))) return null;
  const [r, g, b] = [xyToXyz(nclx.red), xyToXyz(nclx.green), xyToXyz(nclx.blue)];
  const white = xyToXyz(nclx.white);
  const primaries: Mat3 = [
    [r[0], g[0], b[0]],
    [r[1], g[1], b[1]],
    [r[2], g[2], b[2]],
  ];
  const inverse = invert(primaries);
  const adaptation = adaptationToD50(white);
  if (!inverse || !adaptation) return null;
  const s = apply(inverse, white);
  const toXyz: Mat3 = primaries.map((row) => [row[0] * s[0], row[1] * s[1], row[2] * s[2]]) as Mat3;
  return { matrix: multiply(adaptation, toXyz), adaptation };
}

/** Big-endian writer of an ICC profile's parts. */
class Bytes {
  readonly parts: number[] = [];
  u8(v: number) {
    this.parts.push(v & 0xff);
    return this;
  }
  u16(v: number) {
    return this.u8(v >> 8).u8(v);
  }
  u32(v: number) {
    return this.u16(v >>> 16).u16(v & 0xffff);
  }
  sig(s: string) {
    for (let i = 0; i < 4; i++) this.u8(s.charCodeAt(i));
    return this;
  }
  s15f16(v: number) {
    return this.u32(Math.round(v * 65536) | 0);
  }
  zeros(n: number) {
    for (let i = 0; i < n; i++) this.u8(0);
    return this;
  }
  pad() {
    while (this.parts.length % 4) this.u8(0);
    return this;
  }
}

const xyzTag = (v: Vec3) => new Bytes().sig('XYZ ').zeros(4).s15f16(v[0]).s15f16(v[1]).s15f16(v[2]);

function textTag(text: string): Bytes {
  const t = new Bytes().sig('mluc').zeros(4).u32(1).u32(12).sig('enUS').u32(text.length * 2).u32(28);
  for (let i = 0; i < text.length; i++) t.u16(text.charCodeAt(i));
  return t.pad();
}

function curveTag(params: number[]): Bytes {
  const t = new Bytes().sig('para').zeros(4).u16(params.length === 1 ? 0 : 3).zeros(2);
  for (const p of params) t.s15f16(p);
  return t;
}

/**
 * The profile for pixels in the nclx colour, or null when they are sRGB
 * already or the coordinates describe no colour space.
 */
export function nclxIccProfile(nclx: NclxColour): Uint8Array<ArrayBuffer> | null {
  if (nclxIsSrgb(nclx)) return null;
  const space = rgbToD50(nclx);
  if (!space) return null;
  const { matrix, adaptation } = space;
  const column = (j: number): Vec3 => [matrix[0][j], matrix[1][j], matrix[2][j]];
  const sf32 = new Bytes().sig('sf32').zeros(4);
  for (const row of adaptation) for (const v of row) sf32.s15f16(v);
  const curve = curveTag(transferCurve(nclx.transfer));
  // Tags in table order; the three curves share one data block.
  const tags: Array<[string, Bytes]> = [
    ['desc', textTag(`RGB nclx ${nclx.primaries}/${nclx.transfer}`)],
    ['cprt', textTag('Sin copyright; uso libre')],
    ['wtpt', xyzTag(D50)],
    ['chad', sf32],
    ['rXYZ', xyzTag(column(0))],
    ['gXYZ', xyzTag(column(1))],
    ['bXYZ', xyzTag(column(2))],
    ['rTRC', curve],
    ['gTRC', curve],
    ['bTRC', curve],
  ];
  const table = new Bytes().u32(tags.length);
  const data = new Bytes();
  const placed = new Map<Bytes, number>();
  const dataStart = 128 + 4 + 12 * tags.length;
  for (const [signature, tag] of tags) {
    let offset = placed.get(tag);
    if (offset === undefined) {
      offset = dataStart + data.parts.length;
      placed.set(tag, offset);
      data.parts.push(...tag.parts);
      data.pad();
    }
    table.sig(signature).u32(offset).u32(tag.parts.length);
  }
  const size = dataStart + data.parts.length;
  const header = new Bytes()
    .u32(size)
    .zeros(4) // preferred CMM
    .u32(0x04300000)
    .sig('mntr')
    .sig('RGB ')
    .sig('XYZ ')
    .zeros(12) // date and time
    .sig('acsp')
    .zeros(4 + 4 + 4 + 4 + 8 + 4) // platform, flags, maker, model, attributes, intent (perceptual)
    .s15f16(D50[0])
    .s15f16(D50[1])
    .s15f16(D50[2])
    .zeros(4 + 16 + 28); // creator, profile ID, reserved
  const out = new Uint8Array(size);
  out.set(header.parts, 0);
  out.set(table.parts, 128);
  out.set(data.parts, dataStart);
  return out;
}
