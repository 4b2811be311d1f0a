import { describe, expect, it } from 'vitest';
import { pickCaptureTag, chooseCaptureDate } from '../../input/capture-date';
import { classifyFile, isHeicFile } from '../../input/classify';
import { messageOf } from '../../page/errors';
import { ShellError } from '../../bridge/shell';
import { PlatformError } from '../../bridge/platform-error';
import { LatestWins } from '../../input/load-sequence';
import { backgroundPdfName, batchPageName } from '../../input/display-names';
import { exceedsCanvasLimit, pdfCanvasSize, pdfRasterScale, thumbnailSize } from '../../input/raster-size';

describe('classifyFile', () => {
  const rows: Array<[string, string, string]> = [
    ['foto.jpg', 'image/jpeg', 'image'],
    ['IMG_0001.HEIC', '', 'image'],
    ['a.tif', 'image/tiff', 'image'],
    ['sin-extension', 'image/png', 'image'],
    ['x.JPEG', '', 'image'],
    ['x.webp', '', 'image'],
    ['x.avif', '', 'image'],
    ['x.bmp', '', 'image'],
    ['x.gif', '', 'image'],
    ['x.heif', '', 'image'],
    ['scan.PDF', '', 'pdf'],
    ['informe', 'application/pdf', 'pdf'],
    ['raro.pdf', 'image/png', 'image'],
    ['notas.txt', 'text/plain', 'unsupported'],
    ['jpg', '', 'unsupported'],
    ['foto.jpg.txt', 'text/plain', 'unsupported'],
    ['x.pdfx', 'application/x-pdf', 'unsupported'],
    ['', '', 'unsupported'],
  ];
  it.each(rows)('%s (%s) is %s', (name, type, kind) => {
    expect(classifyFile({ name, type })).toBe(kind);
  });
});

describe('isHeicFile', () => {
  const rows: Array<[string, string, boolean]> = [
    ['IMG_0001.HEIC', '', true],
    ['a.heif', '', true],
    ['blob', 'image/heic', true],
    ['blob', 'IMAGE/HEIF-SEQUENCE', true],
    ['blob', 'application/x-image/heic', true],
    ['foto.jpg', 'image/jpeg', false],
    ['heic.jpg', 'image/jpeg', false],
  ];
  it.each(rows)('%s (%s) → %s', (name, type, heic) => {
    expect(isHeicFile({ name, type })).toBe(heic);
  });
});

describe('PDF raster size', () => {
  // Viewport sizes in points at scale 1, rotation already applied.
  const rows: Array<[string, number, number, number, number]> = [
    ['A4 portrait', 595.28, 841.89, 1191, 1684],
    ['A4 landscape', 841.89, 595.28, 1684, 1191],
    ['US Letter', 612, 792, 1224, 1584],
    ['A0', 2383.94, 3370.39, 2122, 3000],
    ['A0 landscape', 3370.39, 2383.94, 3000, 2122],
    ['square 2000 pt', 2000, 2000, 3000, 3000],
    ['tiny', 0.2, 0.1, 1, 1],
  ];
  it.each(rows)('%s', (_name, w, h, cw, ch) => {
    const scale = pdfRasterScale(w, h);
    expect(pdfCanvasSize(w * scale, h * scale)).toEqual({ width: cw, height: ch });
  });
  it('never scales above 2 and measures the longer side', () => {
    expect(pdfRasterScale(10, 10)).toBe(2);
    expect(pdfRasterScale(0, 0)).toBe(2);
    expect(pdfRasterScale(2383.94, 3370.39)).toBeCloseTo(0.8901, 4);
  });
});

describe('thumbnailSize', () => {
  const rows: Array<[number, number, number, number]> = [
    [4000, 3000, 420, 315],
    [3024, 4032, 315, 420],
    [300, 200, 300, 200],
    [5000, 10, 420, 1],
    [420, 420, 420, 420],
    [841, 1, 420, 1],
    [1000, 5, 420, 2], // 2.1
    [1000, 6, 420, 3], // 2.52
    [4200, 25, 420, 3], // 2.5 rounds up
  ];
  it.each(rows)('%i × %i → %i × %i', (w, h, tw, th) => {
    expect(thumbnailSize(w, h)).toEqual({ width: tw, height: th });
  });
});

describe('canvas limit', () => {
  it('refuses only above 268,435,456 pixels', () => {
    expect(exceedsCanvasLimit(16384, 16384)).toBe(false);
    expect(exceedsCanvasLimit(16385, 16384)).toBe(true);
    expect(exceedsCanvasLimit(65535, 4096)).toBe(false);
    expect(exceedsCanvasLimit(65536, 4097)).toBe(true);
  });
});

describe('capture date choice', () => {
  const original = new Date(2023, 6, 1, 23, 30, 0);
  const created = new Date(2020, 0, 2, 3, 4, 5);
  const fileTime = new Date(2024, 2, 14, 12, 0, 0).getTime();
  const now = new Date(2026, 0, 1).getTime();
  const rows: Array<[string, unknown, number, number]> = [
    ['DateTimeOriginal wins', { DateTimeOriginal: original, CreateDate: created }, fileTime, original.getTime()],
    ['only CreateDate', { CreateDate: created }, fileTime, created.getTime()],
    ['empty DateTimeOriginal falls to CreateDate', { DateTimeOriginal: '  ', CreateDate: created }, fileTime, created.getTime()],
    ['unparseable DateTimeOriginal ignores CreateDate', { DateTimeOriginal: 'garbage', CreateDate: created }, fileTime, fileTime],
    ['invalid Date object', { DateTimeOriginal: new Date(NaN) }, fileTime, fileTime],
    ['no tags', undefined, fileTime, fileTime],
    ['no tags, no file time', undefined, 0, now],
    ['text CreateDate only', { CreateDate: 'no' }, 0, now],
  ];
  it.each(rows)('%s', (_name, tags, lastModified, expected) => {
    expect(chooseCaptureDate(pickCaptureTag(tags), lastModified, now).getTime()).toBe(expected);
  });
});

describe('display names', () => {
  it('joins with a blank, a middle dot and a blank', () => {
    expect(backgroundPdfName('informe.pdf', 3)).toBe('informe.pdf \u00b7 página 1 de 3');
    expect(backgroundPdfName('uno.pdf', 1)).toBe('uno.pdf');
    expect(batchPageName('doc.pdf', 10)).toBe('doc.pdf \u00b7 página 10');
  });
});

describe('messageOf', () => {
  it('uses the error text and falls back for anything else', () => {
    expect(messageOf(new Error('Invalid PDF structure.'), 'x')).toBe('Invalid PDF structure.');
    expect(messageOf('texto del programa', 'No se pudo cargar el faldón.')).toBe('No se pudo cargar el faldón.');
    expect(messageOf(new Error(''), 'respaldo')).toBe('respaldo');
    expect(messageOf(undefined, 'respaldo')).toBe('respaldo');
    // The native program's detail is for the log, never for the user.
    expect(messageOf(new ShellError('forbidden path: /etc/x'), 'No se pudo guardar el resultado.')).toBe('No se pudo guardar el resultado.');
    expect(messageOf(new PlatformError('QuotaExceededError: disk full'), 'respaldo')).toBe('respaldo');
  });
});

describe('LatestWins', () => {
  const tick = () => new Promise((r) => setTimeout(r, 1));

  it('a load overtaken before its turn writes nothing', async () => {
    const seq = new LatestWins();
    const a = seq.next();
    const b = seq.next();
    const log: string[] = [];
    expect(await seq.commit(a, () => void log.push('a'))).toBe(false);
    expect(await seq.commit(b, () => void log.push('b'))).toBe(true);
    expect(log).toEqual(['b']);
  });

  it('commits never interleave, even when a newer load arrives mid-commit', async () => {
    const seq = new LatestWins();
    const log: string[] = [];
    const a = seq.next();
    let b = 0;
    const first = seq.commit(a, async () => {
      log.push('a:start');
      b = seq.next(); // the user picks another file while this one installs
      await tick();
      await tick();
      log.push('a:end');
    });
    await tick();
    const second = seq.commit(b, async () => {
      log.push('b:start');
      await tick();
      log.push('b:end');
    });
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(log).toEqual(['a:start', 'a:end', 'b:start', 'b:end']);
  });

  it('a failed commit releases the next one', async () => {
    const seq = new LatestWins();
    const a = seq.next();
    await expect(seq.commit(a, () => Promise.reject(new Error('x')))).rejects.toThrow('x');
    expect(await seq.exclusive(() => 7)).toBe(7);
  });
});
