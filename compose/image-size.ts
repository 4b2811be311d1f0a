// Pixel size of anything the 2D context can draw. Decoded photos, strips and
// marks are <img> elements (their natural size counts, not the layout size);
// test pages and the editor may hand in canvases or bitmaps instead.

export const NO_CONTEXT_MESSAGE = 'No se pudo crear el lienzo de imagen.';

/** Any source the compositor draws from. */
export type DrawableImage = CanvasImageSource;

export interface PixelSize {
  width: number;
  height: number;
}

export function imageSize(img: DrawableImage): PixelSize {
  const any = img as unknown as Record<string, unknown>;
  if (typeof any.naturalWidth === 'number' && typeof any.naturalHeight === 'number') {
    return { width: any.naturalWidth, height: any.naturalHeight };
  }
  if (typeof any.videoWidth === 'number' && typeof any.videoHeight === 'number') {
    return { width: any.videoWidth, height: any.videoHeight };
  }
  if (typeof any.displayWidth === 'number' && typeof any.displayHeight === 'number') {
    return { width: any.displayWidth, height: any.displayHeight };
  }
  const width = any.width;
  const height = any.height;
  if (typeof width === 'number' && typeof height === 'number') return { width, height };
  // An <svg> <image> element: its width and height are animated lengths.
  const len = (v: unknown): number =>
    typeof v === 'object' && v !== null && 'baseVal' in v
      ? Number((v as { baseVal: { value: number } }).baseVal.value) || 0
      : 0;
  return { width: len(width), height: len(height) };
}
