import exifr from 'exifr';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { heifExifBlock } from '../../input/heif-exif';
// @ts-expect-error plain ESM helper without types
import { makeHeic, makeJpeg } from '../e2e/lib/fixtures.mjs';

// No Node type declarations in this project: the built-ins are loaded untyped.
const nodeModule = (name: string): Promise<any> => import(/* @vite-ignore */ `node:${name}`);

describe('heifExifBlock', () => {
  let dir = '';
  let readFileSync: (path: string) => Uint8Array;
  let execFileSync: (file: string, args: string[], options: object) => void;
  let join: (...parts: string[]) => string;
  let rmSync: (path: string, options: object) => void;
  beforeAll(async () => {
    const fs = await nodeModule('fs');
    ({ readFileSync, rmSync } = fs);
    ({ execFileSync } = await nodeModule('child_process'));
    ({ join } = await nodeModule('path'));
    dir = fs.mkdtempSync(join((await nodeModule('os')).tmpdir(), 'rtv-heif-exif-'));
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it('finds the EXIF block libheif stores behind a base offset', async () => {
    const path = makeHeic(join(dir, 'fecha.heic'), { dateTimeOriginal: '2022:12:31 08:15:00' });
    const block = heifExifBlock(new Uint8Array(readFileSync(path)));
    expect(block).not.toBeNull();
    const tags = await exifr.parse(block!, { pick: ['DateTimeOriginal', 'CreateDate'] });
    expect(tags.DateTimeOriginal).toEqual(new Date(2022, 11, 31, 8, 15, 0));
  });

  it('gives null for a HEIC without EXIF, a JPEG, a truncated file and nothing', () => {
    const plain = makeHeic(join(dir, 'plana.heic'), {});
    expect(heifExifBlock(new Uint8Array(readFileSync(plain)))).toBeNull();
    const jpeg = makeJpeg(join(dir, 'a.jpg'), { dateTimeOriginal: '2022:12:31 08:15:00' });
    expect(heifExifBlock(new Uint8Array(readFileSync(jpeg)))).toBeNull();
    const dated = readFileSync(join(dir, 'fecha.heic'));
    for (const cut of [8, 40, 200, dated.length - 50]) expect(heifExifBlock(new Uint8Array(dated.subarray(0, cut)))).toBeNull();
    expect(heifExifBlock(new Uint8Array(0))).toBeNull();
  });

  it('reads the EXIF block of an AVIF made by heif-enc', async () => {
    const jpeg = makeJpeg(join(dir, 'b.jpg'), { dateTimeOriginal: '2021:05:06 07:08:09' });
    const avif = join(dir, 'b.avif');
    execFileSync('heif-enc', ['-A', '-o', avif, jpeg], { stdio: 'ignore' });
    const block = heifExifBlock(new Uint8Array(readFileSync(avif)));
    const tags = await exifr.parse(block!, { pick: ['DateTimeOriginal'] });
    expect(tags.DateTimeOriginal).toEqual(new Date(2021, 4, 6, 7, 8, 9));
  });
});
