// A fresh full-size canvas for one output item, drawn by the same compositor
// call as the preview.
import { renderComposition } from '../compose/compositor';
import type { CompositionState, DecodedImage } from '../compose/state';
import type { FaceZone } from '../compose/face-mosaic';

/** The caller owns the canvas and shrinks it to 0 x 0 once its bytes exist. */
export function composeOutputCanvas(
  photo: DecodedImage,
  state: CompositionState,
  date: Date | null,
  faces: readonly FaceZone[] = [],
): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  try {
    renderComposition(canvas, photo, state.logoImage, date, state, state.talveaMarkImage, faces);
  } catch (e) {
    releaseCanvas(canvas);
    throw e;
  }
  return canvas;
}

export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}
