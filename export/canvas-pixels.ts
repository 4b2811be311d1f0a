// Reading a canvas back, with the web view's silent failures made loud.

/**
 * Above this many pixels WebKit leaves a canvas without backing store: it
 * draws nothing, reads back zeros and encodes to nothing, all without an
 * exception.
 */
export const MAX_CANVAS_PIXELS = 268_435_456;

export function canvasFits(width: number, height: number): boolean {
  return width > 0 && height > 0 && width * height <= MAX_CANVAS_PIXELS;
}

/** The canvas's pixels as straight RGBA; raises `failureText` when they cannot be read. */
export function readPixels(canvas: HTMLCanvasElement, failureText: string): ImageData {
  const { width, height } = canvas;
  if (!canvasFits(width, height)) throw new Error(failureText);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(failureText);
  try {
    return ctx.getImageData(0, 0, width, height);
  } catch (e) {
    console.error('Lectura del lienzo:', e);
    throw new Error(failureText);
  }
}
