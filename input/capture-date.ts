// The capture date behind the date stamp and the output names.
import exifr from 'exifr';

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
    tag = pickCaptureTag(await exifr.parse(file, { pick: ['DateTimeOriginal', 'CreateDate'] }));
  } catch {
    tag = undefined;
  }
  return chooseCaptureDate(tag, file.lastModified, Date.now());
}
