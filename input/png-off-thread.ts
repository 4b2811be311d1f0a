// PNG encoding in the encoding worker. The web view's own PNG encoder blocks
// the page for the whole encoding (seconds for a 12 MP photo), so raster
// pixels go to the worker the save pipeline also uses.
import { runInEncoder } from '../codec/encode-client';

/** Straight RGBA pixels as PNG bytes; the pixel buffer is moved to the worker. */
export async function encodePng(pixels: ImageData, failureText: string): Promise<Blob> {
  const data = pixels.data.buffer as ArrayBuffer;
  const bytes = await runInEncoder({ op: 'png', image: { width: pixels.width, height: pixels.height, data }, failureText }, [data]);
  if (bytes.length === 0) throw new Error(failureText);
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'image/png' });
}

/** The PNG of a whole canvas, read back once and encoded off the event loop. */
export function encodeCanvasPng(canvas: HTMLCanvasElement, context: CanvasRenderingContext2D, failureText: string): Promise<Blob> {
  let pixels: ImageData;
  try {
    pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  } catch {
    throw new Error(failureText);
  }
  return encodePng(pixels, failureText);
}
