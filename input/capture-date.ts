// The capture date behind the date stamp and the output names.
import exifr from 'exifr';
import { heifExifBlock } from './heif-exif';

/** The tag value chosen: DateTimeOriginal when present and not empty, else CreateDate. */
export function pickCaptureTag(tags: unknown): unknown {
  if (!tags || typeof tags !== 'object') return undefined;
  const { DateTimeOriginal: original, CreateDate: created } = tags as Record<string, unknown>;
  const empty = original === undefined || original === null || (typeof original === 'string' && original.trim() === '');
  return empty ? created : original;
}

/** A valid tag date, else the file time, else now (a file time of 0 means none). */
export function chooseCaptureDate(tag: unknown, lastModified: number, now: number): Date {
  if (tag instanceof Date && !Number.isNaN(tag.getTime())) return tag;
  return new Date(lastModified !== 0 ? lastModified : now);
}

/**
 * Never fails. exifr builds the dates from the tags' "YYYY:MM:DD HH:MM:SS"
 * text in local time with no offset applied, so the day shown does not
 * depend on the computer's time zone; text that is no date stays text.
 */
export async function readCaptureDate(file: File): Promise<Date> {
  let tag: unknown;
  try {
    tag = pickCaptureTag(await exifr.parse(file, PICK));
    if (tag === undefined) tag = await readHeifCaptureTag(file);
  } catch {
    tag = undefined;
  }
  return chooseCaptureDate(tag, file.lastModified, Date.now());
}

const PICK = { pick: ['DateTimeOriginal', 'CreateDate'] };

/** HEIF-based files whose EXIF exifr could not locate: find the block ourselves. */
async function readHeifCaptureTag(file: File): Promise<unknown> {
  const head = new Uint8Array(await file.slice(4, 8).arrayBuffer());
  if (String.fromCharCode(...head) !== 'ftyp') return undefined;
  const block = heifExifBlock(new Uint8Array(await file.arrayBuffer()));
  return block ? pickCaptureTag(await exifr.parse(block, PICK)) : undefined;
}
