// The page's DEFLATE (fflate's one-shot compressors, as the browser branch
// uses them for PNG, the PDF's images and ZIP entries) inflated by zlib
// through node.
import { describe, expect, it } from 'vitest';
import { Zip } from 'fflate';
import { deflateImageRows, upFilteredRows } from '../../codec/flate-image';
import { encodePng } from '../../codec/png-encode';
import { DeflatedEntry } from '../../export/zip-entry';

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

const cases: Array<[string, Uint8Array]> = [
  ['empty', new Uint8Array(0)],
  ['one byte', Uint8Array.of(7)],
  ['zeros across many blocks', new Uint8Array(300_000)],
  ['random bytes (stored blocks)', seeded(200_000, (_i, r) => (r() * 256) | 0)],
  ['small residuals like a filtered photo', seeded(250_000, (_i, r) => ((r() - 0.5) * 12) & 255)],
  ['three symbols and rare others', seeded(300_000, (i) => (i % 1000 === 0 ? (i / 1000) & 255 : i % 3))],
  ['every byte value', Uint8Array.from({ length: 256 * 40 }, (_, i) => i & 255)],
  ['text', new TextEncoder().encode('Procesando 1/3... Archivo guardado: 05-03-24.png\n'.repeat(3000))],
];

const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

describe('image rows', () => {
  it.each(cases)('%s inflates with zlib', (_name, data) => {
    expect(same(new Uint8Array(zlib.inflateSync(deflateImageRows(data))), data)).toBe(true);
  });

  it('a PNG of graded pixels: zlib gives back its filtered rows', () => {
    const width = 97, height = 41;
    const px = seeded(width * height * 4, (i) => (i % 4 === 3 ? (i * 7) & 255 : (i >> 3) & 255));
    const png = encodePng(px, width, height);
    // IHDR is 25 bytes after the 8-byte signature; one IDAT follows.
    const view = new DataView(png.buffer, png.byteOffset);
    const length = view.getUint32(33);
    expect(new TextDecoder().decode(png.subarray(37, 41))).toBe('IDAT');
    const rows = new Uint8Array(zlib.inflateSync(png.subarray(41, 41 + length)));
    expect(same(rows, upFilteredRows(px, width, height, 0, 4))).toBe(true);
  });
});

describe('archive entries', () => {
  it('entries in order, DEFLATE, read back by Python\'s zipfile and by unzip', async () => {
    const { mkdtempSync, writeFileSync, rmSync } = await nodeModule('fs');
    const { execFileSync } = await nodeModule('child_process');
    const { join } = await nodeModule('path');
    const { tmpdir } = await nodeModule('os');
    const entries: Array<[string, Uint8Array]> = [
      ['05-03-24(1).png', cases[4][1]],
      ['05-03-24(2).png', cases[3][1]],
      ['02-01-25(1).pdf', cases[7][1]],
      ['vacío(1).jpg', cases[0][1]],
    ];
    const chunks: Uint8Array[] = [];
    const finished = new Promise<void>((resolve, reject) => {
      const zip = new Zip((err, chunk, final) => {
        if (err) return reject(err);
        chunks.push(chunk);
        if (final) resolve();
      });
      for (const [name, bytes] of entries) {
        const entry = new DeflatedEntry(name);
        zip.add(entry);
        entry.push(bytes, true);
      }
      zip.end();
    });
    await finished;
    const dir = mkdtempSync(join(tmpdir(), 'rtv-zip-'));
    try {
      const file = join(dir, 'lote.zip');
      const archive = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      chunks.reduce((at, c) => (archive.set(c, at), at + c.length), 0);
      writeFileSync(file, archive);
      entries.forEach(([, bytes], i) => writeFileSync(join(dir, `expected${i}`), bytes));
      const script = [
        'import sys, zipfile',
        'z = zipfile.ZipFile(sys.argv[1])',
        'assert z.testzip() is None',
        'for i, info in enumerate(z.infolist()):',
        '    assert info.compress_type == zipfile.ZIP_DEFLATED, info',
        "    assert z.read(info) == open(sys.argv[2] + '/expected' + str(i), 'rb').read(), info.filename",
        '    print(info.filename)',
      ].join('\n');
      const names = execFileSync('python3', ['-c', script, file, dir], { encoding: 'utf8' });
      expect(names.trim().split('\n')).toEqual(entries.map(([name]) => name));
      expect(execFileSync('unzip', ['-t', file], { encoding: 'utf8' })).toContain('No errors detected');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
