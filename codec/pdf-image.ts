// A composition as a PDF page's image, compressed wherever it is called (an
// encoding worker, or the document's own worker): an opaque composition as it
// is, to be drawn over the shadow its document makes once per size; any other
// with its shadow cast into it, so it needs an alpha stream too.
import { isBlank, isOpaque, pdfImageStream } from './flate-image';
import { shadowRaster, type StripEdge } from './shadow';

export interface PageImageStreams {
  width: number;
  height: number;
  opaque: boolean;
  /** zlib streams of "Up"-predicted rows. */
  colour: Uint8Array;
  alpha: Uint8Array | null;
}

/** Straight RGBA of `width` x `height`; a blank raster (a canvas the browser could not back) fails with `failureText`. */
export async function pageImageStreams(
  composition: { width: number; height: number; data: Uint8Array | Uint8ClampedArray },
  edge: StripEdge,
  failureText: string,
): Promise<PageImageStreams> {
  const { width, height, data } = composition;
  if (width <= 0 || height <= 0 || data.length !== width * height * 4 || isBlank(data)) throw new Error(failureText);
  if (isOpaque(data)) return { width, height, opaque: true, colour: await pdfImageStream(data, width, height, 'colour'), alpha: null };
  const shadowed = shadowRaster(data, width, height, edge);
  const [colour, alpha] = await Promise.all([
    pdfImageStream(shadowed.data, shadowed.width, shadowed.height, 'colour'),
    pdfImageStream(shadowed.data, shadowed.width, shadowed.height, 'alpha'),
  ]);
  return { width: shadowed.width, height: shadowed.height, opaque: false, colour, alpha };
}
