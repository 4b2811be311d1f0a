// The page's own DEFLATE writer against two independent inflaters (fflate's
// and zlib's through node).
import { describe, expect, it } from 'vitest';
import { inflateSync, unzlibSync } from 'fflate';
import { adler32, canonicalCodes, codeLengths, deflateRle, zlibRle } from '../../export/rle-deflate';

// Node's own modules, untyped: the page's type set carries no Node types.
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);
const zlib = await nodeModule('zlib');

function seeded(n: number, f: (i: number, r: () => number) => number): Uint8Array {
  let s = 12345;
  const r = () => ((s = (s * 1103515245 + 12345) >>> 0) >>> 16) / 65536;
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) out[i] = f(i, r);
  return out;
}

function fibonacciRuns(n: number): Uint8Array {
  const out = new Uint8Array(n);
  let [a, b, k] = [1, 1, 0];
  for (let s = 0; k < n; s++) {
    for (let j = 0; j < a && k < n; j++) out[k++] = s & 255;
    [a, b] = [b, a + b];
  }
  return out;
}

/** Every run length from 1 to 300 of alternating bytes: every length code and its extra bits. */
function allRunLengths(): Uint8Array {
  const parts: number[] = [];
  for (let len = 1; len <= 300; len++) for (let i = 0; i < len; i++) parts.push(len & 1 ? 0x41 : 0x42);
  return Uint8Array.from(parts);
}

const cases: Array<[string, Uint8Array]> = [
  ['empty', new Uint8Array(0)],
  ['one byte', Uint8Array.of(7)],
  ['zeros across many blocks', new Uint8Array(300_000)],
  ['random bytes (stored blocks)', seeded(200_000, (_i, r) => (r() * 256) | 0)],
  ['small residuals like a filtered photo', seeded(250_000, (_i, r) => ((r() - 0.5) * 12) & 255)],
  ['three symbols and rare others (code length limit)', seeded(300_000, (i) => (i % 1000 === 0 ? (i / 1000) & 255 : i % 3))],
  ['fibonacci runs (deep code tree)', fibonacciRuns(400_000)],
  ['every run length', allRunLengths()],
  ['every byte value', Uint8Array.from({ length: 256 * 40 }, (_, i) => i & 255)],
  ['text', new TextEncoder().encode('Procesando 1/3... Archivo guardado: 05-03-24.png\n'.repeat(3000))],
];

describe('deflateRle', () => {
  it.each(cases)('%s round-trips through both inflaters', (_name, data) => {
    const raw = deflateRle(data);
    const z = zlibRle(data);
    for (const back of [inflateSync(raw), unzlibSync(z), new Uint8Array(zlib.inflateRawSync(raw)), new Uint8Array(zlib.inflateSync(z))]) {
      expect(back.length).toBe(data.length);
      expect(back.every((v, i) => v === data[i])).toBe(true);
    }
  });

  it('never grows data by more than the stored block overhead', () => {
    const data = seeded(1_000_000, (_i, r) => (r() * 256) | 0);
    expect(deflateRle(data).length).toBeLessThanOrEqual(data.length + 5 * Math.ceil(data.length / 0xffff) + 8);
  });

  it('shrinks runs and small residuals', () => {
    expect(deflateRle(new Uint8Array(100_000)).length).toBeLessThan(1_000);
    const residuals = cases[4][1];
    expect(deflateRle(residuals).length).toBeLessThan(residuals.length * 0.5);
  });
});

describe('Huffman codes', () => {
  it.each([
    ['uniform', Array(286).fill(1)],
    ['skewed', [100000, 100000, 100000, ...Array(283).fill(1)]],
    ['fibonacci', Array.from({ length: 40 }, (_, i) => Math.round(1.618 ** i))],
    ['two symbols', [0, 5, 0, 9]],
  ])('%s: complete prefix code within 15 bits', (_name, freq) => {
    const lengths = codeLengths(freq, 15);
    const used = freq.filter((f) => f > 0).length;
    expect(Array.from(lengths).filter((l) => l > 0).length).toBe(used);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(15);
    expect(Array.from(lengths).reduce((s, l) => s + (l ? 2 ** -l : 0), 0)).toBeCloseTo(1, 12);
    // Canonical codes are distinct.
    const codes = canonicalCodes(lengths);
    const seen = new Set(Array.from(lengths).map((l, i) => (l ? `${l}:${codes[i]}` : '')).filter(Boolean));
    expect(seen.size).toBe(used);
  });

  it('adler32 of a known text', () => {
    expect(adler32(new TextEncoder().encode('Wikipedia'))).toBe(0x11e60398);
  });
});
