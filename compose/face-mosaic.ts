// Hidden faces: zones kept in the photo's own relative coordinates, so the
// format, reframing and the strip's edge keep them on the faces, and painted
// as a coarse mosaic over the photo band of whatever the compositor draws.
import { photoDrawArgs, type CanvasLayout, type PhotoDrawArgs, type PhotoState } from './layout';
import type { CompositionState, FaceZone } from './state';
import type { SourceAsset } from './source-asset';
import { NO_CONTEXT_MESSAGE, type PixelSize } from './image-size';

type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

// The state holds each item's zones, so their type lives there.
export type { FaceZone } from './state';

/** The items searched for faces: every item of a batch, else the background. */
export function faceItems(state: CompositionState): readonly SourceAsset[] {
  if (state.batchAssets.length > 1) return state.batchAssets;
  return state.baseAsset ? [state.baseAsset] : [];
}

/** The zones that hide their pixels: all but those the user showed again. */
export function hiddenZones(zones: readonly FaceZone[]): readonly FaceZone[] {
  return zones.filter((z) => !z.revealed);
}

/** The zones the compositor hides for `asset`: none while the option is off or the item not searched yet. */
export function facesShown(state: CompositionState, asset: SourceAsset | null): readonly FaceZone[] {
  if (!state.hideFaces || !asset) return [];
  return hiddenZones(state.faceZones.get(asset) ?? []);
}

/** How much a detected face box grows on every side to become its zone. */
export const FACE_ZONE_GROWTH = 0.2;
/** At most this many mosaic cells across a zone: each cell is at least 1/6 of its width. */
export const MOSAIC_CELLS_ACROSS = 6;

/** A detected face box (relative units) grown on every side into the zone that hides it. */
export function zoneOfFaceBox(box: FaceZone): FaceZone {
  const dx = box.width * FACE_ZONE_GROWTH;
  const dy = box.height * FACE_ZONE_GROWTH;
  return { x: box.x - dx, y: box.y - dy, width: box.width + 2 * dx, height: box.height + 2 * dy };
}

/** A rectangle on the composition's canvas, in unrounded canvas pixels. */
export interface CanvasRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

function toCanvas(zone: FaceZone, photo: PixelSize, a: PhotoDrawArgs): CanvasRect {
  const kx = a.dw / a.sw;
  const ky = a.dh / a.sh;
  return {
    x: a.dx + (zone.x * photo.width - a.sx) * kx,
    y: a.dy + (zone.y * photo.height - a.sy) * ky,
    width: zone.width * photo.width * kx,
    height: zone.height * photo.height * ky,
  };
}

/** Where the photo is drawn on the canvas (its visible band); null when nothing of it shows. */
export function photoBand(photo: PixelSize, layout: CanvasLayout, state: PhotoState): CanvasRect | null {
  const a = photoDrawArgs(photo, layout, state);
  return a && { x: a.dx, y: a.dy, width: a.dw, height: a.dh };
}

/** Where a zone lands on the canvas through the photo's placement, uncut; null when the photo is not drawn. */
export function zoneToCanvas(zone: FaceZone, photo: PixelSize, layout: CanvasLayout, state: PhotoState): CanvasRect | null {
  const a = photoDrawArgs(photo, layout, state);
  return a && toCanvas(zone, photo, a);
}

/** The zone a canvas rectangle covers, in the photo's relative units: the inverse of `zoneToCanvas`. */
export function zoneOfCanvasRect(rect: CanvasRect, photo: PixelSize, layout: CanvasLayout, state: PhotoState): FaceZone | null {
  const a = photoDrawArgs(photo, layout, state);
  if (!a) return null;
  const kx = a.sw / a.dw;
  const ky = a.sh / a.dh;
  return {
    x: (a.sx + (rect.x - a.dx) * kx) / photo.width,
    y: (a.sy + (rect.y - a.dy) * ky) / photo.height,
    width: (rect.width * kx) / photo.width,
    height: (rect.height * ky) / photo.height,
  };
}

/** Where a zone's mosaic lands on the canvas, in whole pixels, and its cells. */
export interface MosaicGrid {
  x: number;
  y: number;
  width: number;
  height: number;
  columns: number;
  rows: number;
}

/**
 * The zone mapped through the photo's placement, grown out to whole pixels and
 * cut to the visible photo band; cells are never narrower or shorter than 1/6
 * of the zone's full width on the canvas. Null when nothing of it shows.
 */
export function mosaicGrid(zone: FaceZone, photo: PixelSize, layout: CanvasLayout, state: PhotoState): MosaicGrid | null {
  const a = photoDrawArgs(photo, layout, state);
  if (!a || !(zone.width > 0) || !(zone.height > 0)) return null;
  const r = toCanvas(zone, photo, a);
  const right = r.x + r.width;
  const bottom = r.y + r.height;
  const x0 = Math.max(Math.floor(r.x), Math.floor(a.dx));
  const y0 = Math.max(Math.floor(r.y), Math.floor(a.dy));
  const x1 = Math.min(Math.ceil(right), Math.ceil(a.dx + a.dw));
  const y1 = Math.min(Math.ceil(bottom), Math.ceil(a.dy + a.dh));
  if (x1 <= x0 || y1 <= y0) return null;
  const cell = r.width / MOSAIC_CELLS_ACROSS;
  const width = x1 - x0;
  const height = y1 - y0;
  // Whole cells only: a part-cell at a cut edge would be finer than the rule allows.
  const columns = Math.max(1, Math.floor(width / cell));
  const rows = Math.max(1, Math.floor(height / cell));
  return { x: x0, y: y0, width, height, columns, rows };
}

function cellCanvas(columns: number, rows: number): HTMLCanvasElement | OffscreenCanvas {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(columns, rows);
  const c = document.createElement('canvas');
  c.width = columns;
  c.height = rows;
  return c;
}

/**
 * Replaces each zone's pixels on the canvas with its mosaic: the pixels
 * already drawn there are averaged into one colour per cell, then copied back
 * unsmoothed, so no detail finer than a cell is left and nothing of the
 * original shows through a part-transparent cell.
 */
export function drawFaceMosaics(
  ctx: Ctx2D,
  zones: readonly FaceZone[],
  photo: PixelSize,
  layout: CanvasLayout,
  state: PhotoState,
): void {
  for (const zone of zones) {
    const g = mosaicGrid(zone, photo, layout, state);
    if (!g) continue;
    const cells = cellCanvas(g.columns, g.rows);
    const cctx = cells.getContext('2d') as Ctx2D | null;
    if (!cctx) throw new Error(NO_CONTEXT_MESSAGE);
    cctx.imageSmoothingEnabled = true;
    cctx.imageSmoothingQuality = 'high';
    cctx.drawImage(ctx.canvas, g.x, g.y, g.width, g.height, 0, 0, g.columns, g.rows);
    ctx.save();
    ctx.beginPath();
    ctx.rect(g.x, g.y, g.width, g.height);
    ctx.clip();
    ctx.globalCompositeOperation = 'copy';
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(cells, 0, 0, g.columns, g.rows, g.x, g.y, g.width, g.height);
    ctx.restore();
  }
}
