// A photo's PDF page made light: the photo (with an outside strip's white
// band) goes in as a JPEG, and the strip and the layers above it stay
// lossless over it, as over a PDF page kept as vectors. Only pixels the
// compositor draws anyway are made: the photo layer in place of the whole
// composition, and the layers above the strip.
import type { CompositionState, DecodedImage } from '../compose/state';
import type { FaceZone } from '../compose/face-mosaic';
import { renderPhotoLayer } from '../compose/compositor';
import { imageSize } from '../compose/image-size';
import shared from '../values/shared.json';
import { releaseCanvas } from './compose-output';
import { vectorPageParts, type StripDraw } from './vector-page';

/** The light page's JPEG quality on the encoders' 0-1 scale. */
export const LIGHT_PDF_QUALITY = shared.jpeg.lightPdfQuality / 100;

/** The option "Reducir el tamaño del PDF" applies to this save. */
export function savesLightPdf(state: CompositionState): boolean {
  return state.pdfCompact && state.outputFormat === 'pdf';
}

export interface LightPageParts {
  /** Composition size in pixels. */
  width: number;
  height: number;
  strip: StripDraw | null;
  /** Straight RGBA, composition-sized and transparent but for the stamp and mark; null when neither is drawn. */
  layers: ArrayBuffer | null;
  /** The opaque photo layer, composition-sized; the caller releases it. */
  photoLayer: HTMLCanvasElement;
}

/** The light page's parts; null when the compositor would draw no photo (the page is then written whole). */
export async function lightPageParts(
  photo: DecodedImage,
  state: CompositionState,
  date: Date | null,
  failureText: string,
  faces: readonly FaceZone[] = [],
): Promise<LightPageParts | null> {
  const parts = await vectorPageParts(imageSize(photo), state, date, failureText);
  if (!parts) return null;
  const canvas = document.createElement('canvas');
  try {
    renderPhotoLayer(canvas, photo, state.logoImage, state, faces);
  } catch (failure) {
    releaseCanvas(canvas);
    throw failure;
  }
  return { width: parts.width, height: parts.height, strip: parts.strip, layers: parts.layers, photoLayer: canvas };
}
