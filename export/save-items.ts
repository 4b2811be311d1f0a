// Small helpers both save paths share.
import type { DecodedImage } from '../compose/state';

/** The date for names and the stamp; without a usable one, the current date. */
export function dateOrNow(date: Date | null | undefined): Date {
  return date && !Number.isNaN(date.getTime()) ? date : new Date();
}

/** Lets the web view drop a decoded batch item right away. */
export function releaseImage(image: DecodedImage): void {
  if (image instanceof HTMLImageElement) image.removeAttribute('src');
  else image.close();
}
