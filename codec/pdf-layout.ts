// Where the shadowed composition and the optional strip header go on the A4
// page, in points from the page's top-left corner.
import shared from '../values/shared.json';

export const A4_WIDTH = shared.a4.width;
export const A4_HEIGHT = shared.a4.height;
export const PAGE_MARGIN = shared.a4.margin;
export const HEADER_MAX_HEIGHT = shared.a4.headerMaxHeight;
export const HEADER_GAP = shared.a4.headerGap;

export interface PdfRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** drawImage(image, sx, sy, sw, sh, dx, dy, dw, dh): where a picture's source rectangle lands. */
export interface ImageDrawArgs {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  dx: number;
  dy: number;
  dw: number;
  dh: number;
}

/** The photo's drawImage over a raster of rasterWidth x rasterHeight, in composition pixels. */
export interface PhotoDraw extends ImageDrawArgs {
  rasterWidth: number;
  rasterHeight: number;
}

/** The strip's rectangle on the composition; an outside strip has a white band across the canvas under it. */
export interface StripDraw {
  x: number;
  y: number;
  width: number;
  height: number;
  outside: boolean;
}

export interface PdfPlacement {
  header: PdfRect | null;
  image: PdfRect;
}

/**
 * `strip` is the header strip's natural size, or null for no header. The image
 * fills the box's width unless that makes it too tall; its aspect ratio is kept.
 */
export function pdfPlacement(
  shadowWidth: number,
  shadowHeight: number,
  strip: { width: number; height: number } | null,
): PdfPlacement {
  const W = A4_WIDTH;
  const H = A4_HEIGHT;
  let top = PAGE_MARGIN;
  let header: PdfRect | null = null;
  if (strip) {
    const r = strip.width / strip.height;
    let w = W - 2 * PAGE_MARGIN;
    let h = w / r;
    if (h > HEADER_MAX_HEIGHT) {
      h = HEADER_MAX_HEIGHT;
      w = h * r;
    }
    header = { x: (W - w) / 2, y: top, width: w, height: h };
    top = top + h + HEADER_GAP;
  }
  const boxWidth = W - 2 * PAGE_MARGIN;
  const boxHeight = H - PAGE_MARGIN - top;
  let d = boxWidth;
  let f = (d * shadowHeight) / shadowWidth;
  if (f > boxHeight) {
    f = boxHeight;
    d = (f * shadowWidth) / shadowHeight;
  }
  return { header, image: { x: (W - d) / 2, y: top + (boxHeight - f) / 2, width: d, height: f } };
}
