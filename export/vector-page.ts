// What the native PDF writer needs to lay out a PDF page kept as vectors:
// the compositor's own rectangles for the photo and the strip, and the layers
// above the strip drawn without the page. The page's composition is always
// opaque (a page raster is white-backed and fills its band), so its shadow
// needs only its size.
import type { CompositionState } from '../compose/state';
import { layoutOfSizes, photoDrawArgs } from '../compose/layout';
import { renderLayersAboveStrip } from '../compose/compositor';
import { imageSize, type PixelSize } from '../compose/image-size';
import { mosaicGrid, type FaceZone } from '../compose/face-mosaic';
import { readPixelsInBands } from './canvas-pixels';
import { SAVE_FAILED } from './messages';
import { releaseCanvas } from './compose-output';

import type { PhotoDraw, StripDraw } from '../codec/pdf-layout';

export type { PhotoDraw, StripDraw };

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

/** Hidden faces on a page kept as vectors: the composition, which carries their mosaic, and the zones to take from it. */
export interface FaceCover {
  composition: HTMLCanvasElement;
  zones: readonly FaceZone[];
}

/**
 * Copies the composition's pixels over each zone into the layers: the page
 * stays vectors but where a face was, which goes out as the mosaic the
 * composition shows there (strip and layers included). True when anything
 * was copied; null when the composition is not this page's (it then goes out whole).
 */
function coverFaces(canvas: HTMLCanvasElement, cover: FaceCover, pageSize: PixelSize, strip: PixelSize | null, state: CompositionState): boolean | null {
  const layout = layoutOfSizes(pageSize, strip, state);
  if (cover.composition.width !== layout.width || cover.composition.height !== layout.height) return null;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(SAVE_FAILED);
  let covered = false;
  for (const zone of cover.zones) {
    const g = mosaicGrid(zone, pageSize, layout, state);
    if (!g) continue;
    // A pixel more on every side: the photo's raster and the page's may round a zone's edge apart.
    const x = Math.max(0, g.x - 1);
    const y = Math.max(0, g.y - 1);
    const w = Math.min(layout.width, g.x + g.width + 1) - x;
    const h = Math.min(layout.height, g.y + g.height + 1) - y;
    ctx.save();
    ctx.globalCompositeOperation = 'copy';
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    ctx.drawImage(cover.composition, x, y, w, h, x, y, w, h);
    ctx.restore();
    covered = true;
  }
  return covered;
}

/**
 * The geometry and the layers' pixels; `failureText` when the layers cannot
 * be read back. With `cover`, the zones of hidden faces are part of the layers.
 */
export async function vectorPageParts(
  pageSize: PixelSize,
  state: CompositionState,
  date: Date | null,
  failureText: string,
  cover: FaceCover | null = null,
): Promise<VectorPageParts | null> {
  const geometry = vectorPageGeometry(pageSize, state);
  if (!geometry) return null;
  const strip = state.logoImage ? imageSize(state.logoImage) : null;
  const canvas = document.createElement('canvas');
  try {
    const drawn = renderLayersAboveStrip(canvas, pageSize, strip, date, state, state.talveaMarkImage);
    const covered = cover !== null && cover.zones.length > 0 ? coverFaces(canvas, cover, pageSize, strip, state) : false;
    if (covered === null) return null;
    if (!drawn && !covered) return { ...geometry, layers: null };
    const pixels = await readPixelsInBands(canvas, failureText);
    return { ...geometry, layers: pixels.data };
  } finally {
    releaseCanvas(canvas);
  }
}
