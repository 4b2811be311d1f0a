// The ICC profile made for nclx-only HEIF colours, read by LittleCMS
// (transicc) as the web view's colour management reads it, and its colorants
// against the published D50 values of the three colour spaces.
import { afterAll, describe, expect, it } from 'vitest';
import { nclxIccProfile, type NclxColour } from '../../codec/nclx-icc';

// Node's own modules, untyped: the page's type set carries no Node types.
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);
const { execFileSync } = await nodeModule('child_process');
const { mkdtempSync, rmSync, writeFileSync } = await nodeModule('fs');
const { tmpdir } = await nodeModule('os');
const { join } = await nodeModule('path');

const dir: string = mkdtempSync(join(tmpdir(), 'nclx-icc-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

// H.273 coordinates, as libheif reports them.
const D65 = [0.3127, 0.329] as const;
const PRIMARIES = {
  1: { red: [0.64, 0.33], green: [0.3, 0.6], blue: [0.15, 0.06] },
  9: { red: [0.708, 0.292], green: [0.17, 0.797], blue: [0.131, 0.046] },
  12: { red: [0.68, 0.32], green: [0.265, 0.69], blue: [0.15, 0.06] },
} as const;
const nclx = (primaries: 1 | 9 | 12, transfer: number): NclxColour => ({ primaries, transfer, ...PRIMARIES[primaries], white: D65 });

/** RGB triples through the profile to sRGB by LittleCMS, relative colorimetric. */
function throughLcms(profile: Uint8Array, rgbs: number[][]): number[][] {
  const file = join(dir, 'p.icc');
  writeFileSync(file, profile);
  const out: string = execFileSync('transicc', ['-i', file, '-o', '*sRGB', '-t', '1', '-n'], {
    input: rgbs.map((c) => `${c.join(' ')}\n`).join(''),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString();
  const values = out.trim().split(/\s+/).map(Number);
  expect(values.length, out).toBe(rgbs.length * 3);
  return rgbs.map((_, i) => values.slice(i * 3, i * 3 + 3));
}

/** A tag's XYZ value, found through the profile's tag table. */
function xyzTag(profile: Uint8Array, signature: string): number[] {
  const view = new DataView(profile.buffer, profile.byteOffset, profile.byteLength);
  const count = view.getUint32(128);
  for (let i = 0; i < count; i++) {
    const at = 132 + 12 * i;
    if (String.fromCharCode(...profile.subarray(at, at + 4)) !== signature) continue;
    const offset = view.getUint32(at + 4);
    return [0, 1, 2].map((k) => view.getInt32(offset + 8 + 4 * k) / 65536);
  }
  throw new Error(`no ${signature} tag`);
}

describe('nclxIccProfile', () => {
  // Published D50 (Bradford) colorants of sRGB, Display P3 and BT.2020.
  it.each([
    ['BT.709 primaries, linear', nclx(1, 8), [[0.4361, 0.2225, 0.0139], [0.3851, 0.7169, 0.0971], [0.1431, 0.0606, 0.7141]]],
    ['Display P3', nclx(12, 13), [[0.5151, 0.2412, -0.0011], [0.292, 0.6922, 0.0419], [0.1571, 0.0666, 0.7841]]],
    ['BT.2020', nclx(9, 14), [[0.6734, 0.2790, -0.0019], [0.1656, 0.6753, 0.03], [0.1251, 0.0456, 0.797]]],
  ])('%s: colorants adapted to D50', (_, colour, want) => {
    const profile = nclxIccProfile(colour)!;
    ['rXYZ', 'gXYZ', 'bXYZ'].forEach((tag, i) => {
      xyzTag(profile, tag).forEach((v, k) => expect(Math.abs(v - want[i][k]), `${tag}[${k}] ${v}`).toBeLessThan(0.0015));
    });
  });

  const srgbEncode = (l: number) => 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * l ** (1 / 2.4) - 0.055);
  const srgbDecode = (v: number) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const bt709Decode = (v: number) => (v < 0.081 ? v / 4.5 : ((v + 0.099) / 1.099) ** (1 / 0.45));
  // Greys stay grey whatever the primaries, so a grey's sRGB value shows the
  // curve alone. PQ, HLG and unspecified fall back to the sRGB curve.
  it.each([
    ['BT.709', [1, 6, 14, 15], bt709Decode],
    ['sRGB', [13, 16, 18, 2], srgbDecode],
    ['gamma 2.2', [4], (v: number) => v ** 2.2],
    ['gamma 2.8', [5], (v: number) => v ** 2.8],
    ['linear', [8], (v: number) => v],
  ])('%s transfer as LittleCMS reads it', (_, transfers, decode) => {
    const greys = [10, 60, 128, 220, 255];
    for (const transfer of transfers) {
      const got = throughLcms(nclxIccProfile(nclx(12, transfer))!, greys.map((g) => [g, g, g]));
      greys.forEach((g, i) => {
        const want = srgbEncode(decode(g / 255));
        for (const v of got[i]) expect(Math.abs(v - want), `transfer ${transfer}, grey ${g}: ${got[i]} vs ${want}`).toBeLessThan(0.6);
      });
    }
  });

  it('none for colours that are sRGB already or describe no colour space', () => {
    for (const [primaries, transfer] of [[1, 13], [1, 1], [1, 6], [2, 13], [1, 2]]) {
      expect(nclxIccProfile({ ...nclx(1, transfer), primaries }), `${primaries}/${transfer}`).toBeNull();
    }
    // libheif's coordinates for unspecified primaries are zeros.
    const zero = [0, 0] as const;
    expect(nclxIccProfile({ primaries: 2, transfer: 8, red: zero, green: zero, blue: zero, white: zero })).toBeNull();
  });
});
