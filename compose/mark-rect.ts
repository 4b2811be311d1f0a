// Where the brand mark and its white backdrop land, in output pixels. Shared by
// the compositor and the brand mark editor so both place the mark identically.
import type { BrandMark, MarkBackground } from './state';
import type { CanvasLayout } from './layout';
import { imageSize, type DrawableImage } from './image-size';

/** A rectangle in output pixels; never rounded. */
export interface MarkRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

/**
 * The mark's rectangle. The centre is never moved: the mark shrinks about it
 * until it lies inside the canvas width and the photo band, so a centre on a
 * band edge yields width 0.
 */
export function markRect(
  mark: Pick<BrandMark, 'centerX' | 'centerY' | 'widthRatio'>,
  markImage: DrawableImage,
  layout: CanvasLayout,
): MarkRect {
  const size = imageSize(markImage);
  const r = size.width / size.height;
  const { width, height, photoTop, photoHeight } = layout;
  const cx = clamp01(mark.centerX) * width;
  const cy = photoTop + clamp01(mark.centerY) * photoHeight;
  const w0 = mark.widthRatio * Math.max(width, height);
  const w = Math.max(
    0,
    Math.min(
      w0,
      width,
      photoHeight * r,
      2 * cx,
      2 * (width - cx),
      2 * (cy - photoTop) * r,
      2 * (photoTop + photoHeight - cy) * r,
    ),
  );
  const h = w / r;
  return { x: cx - w / 2, y: cy - h / 2, width: w, height: h };
}

/** The white backdrop behind a mark rectangle, centred on it. A circle is returned as its bounding square. */
export function markBackgroundRect(rect: MarkRect, kind: Exclude<MarkBackground, 'none'>): MarkRect {
  const sw = 1.2 * rect.width;
  const sh = 1.2 * rect.height;
  let w = sw;
  let h = sh;
  if (kind === 'circle') {
    // The circle passes through the corners of the 1.2-scaled rectangle.
    w = h = Math.hypot(sw, sh);
  }
  return { x: rect.x + (rect.width - w) / 2, y: rect.y + (rect.height - h) / 2, width: w, height: h };
}
