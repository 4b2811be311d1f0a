// Moving and resizing the brand mark in canvas pixels. Pure: each call starts
// from the mark as given and returns a new record, so a drag never accumulates
// rounding and never writes the state.
import type { CanvasLayout } from '../compose/layout';
import type { BrandMark, DecodedImage } from '../compose/state';
import { imageSize } from '../compose/image-size';
import { markRect } from '../compose/mark-rect';

export type MarkCorner = 'nw' | 'ne' | 'sw' | 'se';

/** The least width a corner drag leaves the mark, unless the room is smaller. */
const LEAST_MARK_WIDTH = 12;

export function isMarkCorner(value: string | null | undefined): value is MarkCorner {
  return value === 'nw' || value === 'ne' || value === 'sw' || value === 'se';
}

/** A mark for a first chosen variant: centred in the photo band, a tenth of the larger canvas side wide. */
export function newBrandMark(variant: string): BrandMark {
  return { variant, background: 'none', centerX: 0.5, centerY: 0.5, widthRatio: 0.1 };
}

/** Width over height of a decoded variant image. */
export function imageAspect(image: DecodedImage): number {
  const size = imageSize(image);
  return size.width / size.height;
}

/**
 * Moves the mark's drawn rectangle by (dx, dy) canvas pixels, holding it
 * inside the canvas width and the photo band. The wanted width is kept, so a
 * mark shown smaller at an edge grows back where there is room.
 */
export function moveMark(
  mark: BrandMark,
  image: DecodedImage,
  layout: CanvasLayout,
  dx: number,
  dy: number,
): BrandMark {
  const r = markRect(mark, image, layout);
  const halfW = r.width / 2;
  const halfH = r.height / 2;
  let cx = r.x + halfW + dx;
  cx = Math.min(Math.max(cx, halfW), layout.width - halfW);
  let cy = r.y + halfH + dy;
  cy = Math.min(Math.max(cy, layout.photoTop + halfH), layout.photoTop + layout.photoHeight - halfH);
  return {
    ...mark,
    centerX: cx / layout.width,
    centerY: (cy - layout.photoTop) / layout.photoHeight,
  };
}

/**
 * Resizes the mark by dragging one corner to (x, y) in canvas pixels while the
 * opposite corner stays put. Only the distance from that anchor counts, so
 * crossing it never flips the mark.
 */
export function resizeMarkFromCorner(
  mark: BrandMark,
  image: DecodedImage,
  layout: CanvasLayout,
  corner: MarkCorner,
  x: number,
  y: number,
): BrandMark {
  const r = markRect(mark, image, layout);
  const a = imageAspect(image);
  const left = corner.endsWith('w');
  const top = corner.startsWith('n');
  const anchorX = left ? r.x + r.width : r.x;
  const anchorY = top ? r.y + r.height : r.y;
  const wanted = Math.max(Math.abs(x - anchorX), Math.abs(y - anchorY) * a);
  const roomAcross = left ? anchorX : layout.width - anchorX;
  const roomDown = top ? anchorY - layout.photoTop : layout.photoTop + layout.photoHeight - anchorY;
  const least = Math.min(LEAST_MARK_WIDTH, roomAcross, roomDown * a);
  const width = Math.max(least, Math.min(wanted, roomAcross, roomDown * a));
  const height = width / a;
  const cx = left ? anchorX - width / 2 : anchorX + width / 2;
  const cy = top ? anchorY - height / 2 : anchorY + height / 2;
  return {
    ...mark,
    centerX: cx / layout.width,
    centerY: (cy - layout.photoTop) / layout.photoHeight,
    widthRatio: width / Math.max(layout.width, layout.height),
  };
}

/**
 * The mark resized by `factor` around its centre (a key press), from the
 * width it is drawn with; shrinking stops at the least width.
 */
export function scaleMarkAroundCentre(
  mark: BrandMark,
  image: DecodedImage,
  layout: CanvasLayout,
  factor: number,
): BrandMark {
  const r = markRect(mark, image, layout);
  const width = Math.max(LEAST_MARK_WIDTH, r.width * factor);
  return { ...mark, widthRatio: width / Math.max(layout.width, layout.height) };
}

/**
 * Moves one corner of the mark by (dx, dy) canvas pixels (an arrow key on a
 * corner handle) while the opposite corner stays put: a step across changes
 * the width, a step up or down the height, the other side follows the
 * variant's aspect, and the result is held as a corner drag holds it.
 */
export function nudgeMarkCorner(
  mark: BrandMark,
  image: DecodedImage,
  layout: CanvasLayout,
  corner: MarkCorner,
  dx: number,
  dy: number,
): BrandMark {
  const r = markRect(mark, image, layout);
  const a = imageAspect(image);
  const left = corner.endsWith('w');
  const top = corner.startsWith('n');
  // Outwards from the anchor grows the mark.
  const wanted = dx !== 0 ? r.width + (left ? -dx : dx) : (r.height + (top ? -dy : dy)) * a;
  const width = Math.max(0, wanted);
  const anchorX = left ? r.x + r.width : r.x;
  const anchorY = top ? r.y + r.height : r.y;
  const x = left ? anchorX - width : anchorX + width;
  const y = top ? anchorY - width / a : anchorY + width / a;
  return resizeMarkFromCorner(mark, image, layout, corner, x, y);
}

/**
 * The mark with another variant, keeping its centre and backdrop; the wanted
 * width becomes what the new variant can really have at that place.
 */
export function switchMarkVariant(
  mark: BrandMark,
  variant: string,
  image: DecodedImage,
  layout: CanvasLayout,
): BrandMark {
  const next: BrandMark = { ...mark, variant };
  const r = markRect(next, image, layout);
  return { ...next, widthRatio: r.width / Math.max(layout.width, layout.height) };
}
