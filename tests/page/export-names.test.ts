import { describe, expect, it } from 'vitest';
import { archiveName, fileDateText, singleFileName, uniqueEntryName, type EntryCounter } from '../../export/names';

describe('fileDateText', () => {
  it.each([
    ['5 March 2024', new Date(2024, 2, 5, 14, 30), '05-03-24'],
    ['2 January 2025, first second', new Date(2025, 0, 2, 0, 0, 0), '02-01-25'],
    ['2 January 2025, last second', new Date(2025, 0, 2, 23, 59, 59), '02-01-25'],
    ['31 December 1999', new Date(1999, 11, 31), '31-12-99'],
    ['year 2000', new Date(2000, 5, 15), '15-06-00'],
    ['year 2105', new Date(2105, 9, 10), '10-10-05'],
  ])('%s', (_name, date, text) => {
    expect(fileDateText(date)).toBe(text);
  });
});

describe('output names', () => {
  it('single file and archive', () => {
    expect(singleFileName('05-03-24', 'png')).toBe('05-03-24.png');
    expect(singleFileName('02-01-25', 'pdf')).toBe('02-01-25.pdf');
    expect(archiveName('05-03-24')).toBe('05-03-24 (lote de archivos).zip');
  });

  it('numbers the entries of each date from 1, in order', () => {
    const counter: EntryCounter = new Map();
    const dates = ['02-01-25', '02-01-25', '02-01-25', '05-03-24', '05-03-24', '02-01-25'];
    expect(dates.map((d) => uniqueEntryName(d, counter, 'pdf'))).toEqual([
      '02-01-25(1).pdf',
      '02-01-25(2).pdf',
      '02-01-25(3).pdf',
      '05-03-24(1).pdf',
      '05-03-24(2).pdf',
      '02-01-25(4).pdf',
    ]);
    expect(counter.get('02-01-25')).toBe(4);
  });

  it('keeps one table per archive', () => {
    const a: EntryCounter = new Map();
    const b: EntryCounter = new Map();
    uniqueEntryName('05-03-24', a, 'jpg');
    expect(uniqueEntryName('05-03-24', b, 'jpg')).toBe('05-03-24(1).jpg');
    expect(uniqueEntryName('05-03-24', a, 'jpg')).toBe('05-03-24(2).jpg');
  });
});
