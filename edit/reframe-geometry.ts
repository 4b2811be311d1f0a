// Pan arithmetic of reframe mode. Pure: the pan is always recomputed from the
// press with the whole displacement, never accumulated move by move, so after
// the photo hits an edge it only moves back once the pointer passes that point.
import type { CanvasLayout, CropGeometry } from '../compose/layout';

/** Displayed rectangle of the preview canvas on screen, in display pixels. */
export interface DisplayRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The drag under way: where it started (display pixels from the canvas corner) and the source origin then. */
export interface ReframeDrag {
  x: number;
  y: number;
  sourceX: number;
  sourceY: number;
}

/**
 * The drag a press at (pointerX, pointerY) starts, or null when the press is
 * outside the photo band (on an outside strip band). The band's edge rows
 * count as inside.
 */
export function reframePress(
  pointerX: number,
  pointerY: number,
  display: DisplayRect,
  layout: CanvasLayout,
  crop: CropGeometry,
  panX: number,
  panY: number,
): ReframeDrag | null {
  if (!(display.height > 0)) return null;
  const row = ((pointerY - display.top) * layout.height) / display.height;
  if (row < layout.photoTop || row > layout.photoTop + layout.photoHeight) return null;
  return {
    x: pointerX - display.left,
    y: pointerY - display.top,
    sourceX: crop.maxSX * panX,
    sourceY: crop.maxSY * panY,
  };
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(Math.max(v, lo), hi);
}

/**
 * The pan for the pointer at (pointerX, pointerY) during `drag`. The source
 * origin moves against the pointer so the photo follows it; an axis without
 * slack gets 0.5.
 */
export function reframePan(
  drag: ReframeDrag,
  pointerX: number,
  pointerY: number,
  display: DisplayRect,
  crop: CropGeometry,
  canvasPixelHeight: number,
): { panX: number; panY: number } {
  const dx = pointerX - display.left - drag.x;
  const dy = pointerY - display.top - drag.y;
  let panX = 0.5;
  let panY = 0.5;
  // A canvas with no displayed size (hidden) gives no scale: keep the origin of the press.
  if (crop.maxSX !== 0) {
    const shift = display.width > 0 ? (dx * crop.sw) / display.width : 0;
    panX = clamp(drag.sourceX - shift, 0, crop.maxSX) / crop.maxSX;
  }
  const bandDisplayHeight = canvasPixelHeight > 0 ? (display.height * crop.visibleHeight) / canvasPixelHeight : 0;
  if (crop.maxSY !== 0) {
    const shift = bandDisplayHeight > 0 ? (dy * crop.sh) / bandDisplayHeight : 0;
    panY = clamp(drag.sourceY - shift, 0, crop.maxSY) / crop.maxSY;
  }
  return { panX, panY };
}

/**
 * The pan after moving the photo by (dx, dy) fractions of its own width and
 * height (a key press): the photo moves, so the source origin moves against
 * it, held at the edges; an axis without slack gets 0.5.
 */
export function reframeNudge(
  crop: CropGeometry,
  photoWidth: number,
  photoHeight: number,
  panX: number,
  panY: number,
  dx: number,
  dy: number,
): { panX: number; panY: number } {
  const x = crop.maxSX !== 0 ? clamp(crop.maxSX * panX - dx * photoWidth, 0, crop.maxSX) / crop.maxSX : 0.5;
  const y = crop.maxSY !== 0 ? clamp(crop.maxSY * panY - dy * photoHeight, 0, crop.maxSY) / crop.maxSY : 0.5;
  return { panX: x, panY: y };
}
