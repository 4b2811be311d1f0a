// Pixel sizes of the canvases input loading makes, and the web view's canvas limit.
import shared from '../values/shared.json';

/**
 * WebKitGTK hands back a blank canvas (no exception, toBlob null) above this
 * many pixels, so an image that large would be shown and saved as blank.
 */
export const MAX_CANVAS_PIXELS = shared.canvas.maxPixels;

export const TOO_LARGE_MESSAGE = shared.messages.imageTooLarge;

export function exceedsCanvasLimit(width: number, height: number): boolean {
  return width * height > MAX_CANVAS_PIXELS;
}

/** Scale of a PDF page raster: longer side at most 3000 px, never more than twice the point size. */
export function pdfRasterScale(width: number, height: number): number {
  return Math.min(shared.pdfRaster.maxScale, shared.pdfRaster.maxSide / Math.max(1, width, height));
}

export function pdfCanvasSize(viewportWidth: number, viewportHeight: number): { width: number; height: number } {
  return { width: Math.max(1, Math.ceil(viewportWidth)), height: Math.max(1, Math.ceil(viewportHeight)) };
}

/** Thumbnail size: at most 420 px on the longer side, never enlarged, halves rounded up. */
export function thumbnailSize(width: number, height: number): { width: number; height: number } {
  const f = Math.min(1, 420 / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f)) };
}
