// One small fixture through the engine's encoders (golden_encode, built by
// CMake) and through the page's own: the PNGs decode to the same pixels, the
// one-page PDFs place their images alike to 0.01 pt, and the archives hold the
// same entries under the same names. Run by CTest, which names the tool.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Zip } from 'fflate';
import fixture from './fixture.json';
import { encodePng } from '../../codec/png-encode';
import { onePagePdf } from '../../codec/pdf-document';
import type { StripEdge } from '../../codec/shadow';
import { SHADOW_FAILED, STRIP_FAILED } from '../../codec/messages';
import { DeflatedEntry } from '../../export/zip-entry';

// Node's own modules, untyped: the page's type set carries no Node types.
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);
const { execFileSync } = await nodeModule('child_process');
const { createHash } = await nodeModule('crypto');
const { mkdtempSync, readFileSync, rmSync, writeFileSync } = await nodeModule('fs');
const { tmpdir } = await nodeModule('os');
const { join } = await nodeModule('path');
const { env } = await nodeModule('process');

type Side = 'native' | 'page';
const sides: Side[] = ['native', 'page'];
const dir: string = mkdtempSync(join(tmpdir(), 'rtv-golden-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const file = (side: Side, format: string): string => join(dir, `${side}.${format}`);
const bytesOf = (side: Side, format: string): Uint8Array => new Uint8Array(readFileSync(file(side, format)));

function pixels(r: { width: number; height: number; rgba: number[][] }): Uint8Array {
  return Uint8Array.from(r.rgba.flat());
}

/** What the page's sinks write for the fixture: the encode worker's PNG and PDF, the archive worker's ZIP. */
async function pageFiles(): Promise<Record<string, Uint8Array>> {
  const c = fixture.composition;
  const composition = pixels(c);
  const png = encodePng(composition, c.width, c.height);
  const strip = { width: fixture.strip.width, height: fixture.strip.height, data: pixels(fixture.strip) };
  const pdf = await onePagePdf({ width: c.width, height: c.height, data: composition }, fixture.edge as StripEdge, strip, SHADOW_FAILED, STRIP_FAILED);
  const files: Record<string, Uint8Array> = { png, pdf };
  const chunks: Uint8Array[] = [];
  const zip = new Zip((err, chunk) => {
    if (err) throw err;
    chunks.push(chunk);
  });
  for (const entry of fixture.entries) {
    const deflated = new DeflatedEntry(entry.name);
    zip.add(deflated);
    deflated.push(files[entry.format], true);
  }
  zip.end();
  files.zip = Uint8Array.from(chunks.flatMap((chunk) => Array.from(chunk)));
  return files;
}

beforeAll(async () => {
  const tool = env.RTV_GOLDEN_TOOL;
  if (!tool) throw new Error('RTV_GOLDEN_TOOL names the built golden_encode (ctest -R golden sets it)');
  execFileSync(tool, [new URL('./fixture.json', import.meta.url).pathname, dir]);
  for (const [format, bytes] of Object.entries(await pageFiles())) writeFileSync(file('page', format), bytes);
});

/** Straight RGBA as ImageMagick decodes it, and the channels it found. */
function decodePng(path: string): { channels: string; rgba: number[] } {
  const channels = execFileSync('identify', ['-format', '%w %h %[channels]', path]).toString();
  const rgba = Array.from(new Uint8Array(execFileSync('convert', [path, '-depth', '8', 'rgba:-'])));
  return { channels, rgba };
}

/** Each image the page's content stream draws: its name and [x, y from the top, width, height] in points. */
function placements(pdf: Uint8Array): number[][] {
  const text = Array.from(pdf, (b) => String.fromCharCode(b)).join('');
  const height = Number(/\/MediaBox\s*\[\s*0 0 [\d.]+ ([\d.]+)\s*\]/.exec(text)?.[1]);
  const drawn = text.matchAll(/(-?[\d.]+) 0 0 (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) cm\s*\/\w+ Do/g);
  return Array.from(drawn, (m) => {
    const [w, h, x, y] = m.slice(1).map(Number);
    return [x, height - y - h, w, h];
  });
}

/** The archive as Python's zipfile reads it (names by their UTF-8 flag): per entry its name, method and content hash. */
function archive(path: string): Array<{ name: string; method: number; sha256: string }> {
  const script = [
    'import hashlib, json, sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1])',
    'assert z.testzip() is None',
    'print(json.dumps([{"name": i.filename, "method": i.compress_type, "sha256": hashlib.sha256(z.read(i)).hexdigest()}',
    '                  for i in z.infolist()]))',
  ].join('\n');
  return JSON.parse(execFileSync('python3', ['-c', script, path]).toString());
}

/** The PDF's images in drawing order (soft masks after their image), as 8-bit samples. */
function pdfImages(side: Side): number[][] {
  const prefix = join(dir, `${side}-image`);
  execFileSync('pdfimages', ['-png', file(side, 'pdf'), prefix]);
  const list = execFileSync('pdfimages', ['-list', file(side, 'pdf')]).toString().trim().split('\n').slice(2);
  return list.map((_line: string, i: number) => {
    const png = `${prefix}-${String(i).padStart(3, '0')}.png`;
    return Array.from(new Uint8Array(execFileSync('convert', [png, '-depth', '8', 'rgba:-'])));
  });
}

const sha256 = (bytes: Uint8Array): string => createHash('sha256').update(bytes).digest('hex');

describe('the engine and the page encode the fixture alike', () => {
  it('PNG: both decode to the fixture, alpha included', () => {
    const want = Array.from(pixels(fixture.composition));
    const c = fixture.composition;
    for (const side of sides) {
      const png = decodePng(file(side, 'png'));
      expect(png.channels, side).toBe(`${c.width} ${c.height} srgba`);
      expect(png.rgba, side).toEqual(want);
    }
  });

  it('PDF: the same A4 page, the strip and the shadowed composition placed alike to 0.01 pt', () => {
    const [native, page] = sides.map((side) => placements(bytesOf(side, 'pdf')));
    expect(native.length).toBe(2);
    expect(page.length).toBe(native.length);
    native.forEach((rect, i) => rect.forEach((v, k) => expect(Math.abs(page[i][k] - v), `image ${i}, value ${k}`).toBeLessThan(0.01)));
    const [nativeSize, pageSize] = sides.map((side) => /Page size:.*/.exec(execFileSync('pdfinfo', [file(side, 'pdf')]).toString())?.[0]);
    expect(pageSize).toBe(nativeSize);
  });

  it('PDF: the same strip, shadowed composition and soft mask, pixel for pixel', () => {
    const [native, page] = sides.map(pdfImages);
    expect(native.length).toBe(3);
    expect(page.length).toBe(native.length);
    native.forEach((image, i) => expect(page[i], `image ${i}`).toEqual(image));
  });

  it('ZIP: the same entries, in order, under the same names, deflated', () => {
    const names = fixture.entries.map((e) => e.name);
    for (const side of sides) {
      const entries = archive(file(side, 'zip'));
      expect(entries.map((e) => e.name), side).toEqual(names);
      expect(entries.map((e) => e.method), side).toEqual(names.map(() => 8));
      expect(entries.map((e) => e.sha256), side).toEqual(fixture.entries.map((e) => sha256(bytesOf(side, e.format))));
    }
  });
});
