// What the native PDF writer needs to lay out a PDF page kept as vectors:
// the compositor's own rectangles for the photo and the strip, and the layers
// above the strip drawn without the page. The page's composition is always
// opaque (a page raster is white-backed and fills its band), so its shadow
// needs only its size.
import type { CompositionState } from '../compose/state';
import { layoutOfSizes, photoDrawArgs, type PhotoDrawArgs } from '../compose/layout';
import { renderLayersAboveStrip } from '../compose/compositor';
import { imageSize, type PixelSize } from '../compose/image-size';
import { readPixelsInBands } from './canvas-pixels';
import { releaseCanvas } from './compose-output';

/** drawImage(photo, sx, sy, sw, sh, dx, dy, dw, dh) over a raster of rasterWidth x rasterHeight. */
export interface PhotoDraw extends PhotoDrawArgs {
  rasterWidth: number;
  rasterHeight: number;
}

/** The strip's rectangle; an outside strip has a white band across the canvas under it. */
export interface StripDraw {
  x: number;
  y: number;
  width: number;
  height: number;
  outside: boolean;
}

export interface VectorPageGeometry {
  /** Composition size in pixels. */
  width: number;
  height: number;
  photo: PhotoDraw;
  strip: StripDraw | null;
}

export interface VectorPageParts extends VectorPageGeometry {
  /** Straight RGBA, composition-sized and transparent but for the stamp and mark; null when neither is drawn. */
  layers: ArrayBuffer | null;
}

/** Where the compositor would draw a page raster of `pageSize`; null when it would draw no photo. */
export function vectorPageGeometry(pageSize: PixelSize, state: CompositionState): VectorPageGeometry | null {
  const strip = state.logoImage ? imageSize(state.logoImage) : null;
  const layout = layoutOfSizes(pageSize, strip, state);
  const args = photoDrawArgs(pageSize, layout, state);
  if (!args) return null;
  return {
    width: layout.width,
    height: layout.height,
    photo: { rasterWidth: pageSize.width, rasterHeight: pageSize.height, ...args },
    strip: strip
      ? {
          x: layout.logoX,
          y: layout.logoY,
          width: layout.logoWidth,
          height: layout.logoHeight,
          outside: state.logoPlacement === 'outside',
        }
      : null,
  };
}

/** The geometry and the layers' pixels; `failureText` when the layers cannot be read back. */
export async function vectorPageParts(
  pageSize: PixelSize,
  state: CompositionState,
  date: Date | null,
  failureText: string,
): Promise<VectorPageParts | null> {
  const geometry = vectorPageGeometry(pageSize, state);
  if (!geometry) return null;
  const strip = state.logoImage ? imageSize(state.logoImage) : null;
  const canvas = document.createElement('canvas');
  try {
    if (!renderLayersAboveStrip(canvas, pageSize, strip, date, state, state.talveaMarkImage)) {
      return { ...geometry, layers: null };
    }
    const pixels = await readPixelsInBands(canvas, failureText);
    return { ...geometry, layers: pixels.data };
  } finally {
    releaseCanvas(canvas);
  }
}
