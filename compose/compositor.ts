// The single drawing path: the preview, the brand mark editor's backdrop and
// every saved item are painted here, in one fixed layer order.
import type { CompositionState } from './state';
import { computeLayout, drawPhoto, layoutOfSizes, type CanvasLayout } from './layout';
import { drawDateStamp } from './stamp';
import { markBackgroundRect, markRect } from './mark-rect';
import { imageSize, NO_CONTEXT_MESSAGE, type DrawableImage, type PixelSize } from './image-size';
import { drawFaceMosaics, type FaceZone } from './face-mosaic';

export { drawDateStamp, stampDateText } from './stamp';
export { markRect, markBackgroundRect, type MarkRect } from './mark-rect';

type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export const PLACEHOLDER_FILL = '#f0f0f0';
const WHITE = '#ffffff';
export { NO_CONTEXT_MESSAGE } from './image-size';

/** The canvas sized to the layout, cleared, and its 2D context. */
function sizedContext(canvas: HTMLCanvasElement | OffscreenCanvas, layout: CanvasLayout): Ctx2D {
  // Assigning the size clears the canvas and resets the drawing state even when unchanged.
  canvas.width = layout.width;
  canvas.height = layout.height;
  const ctx = canvas.getContext('2d') as Ctx2D | null;
  if (!ctx) throw new Error(NO_CONTEXT_MESSAGE);
  return ctx;
}

/** An outside strip's white band across the full width. */
function fillOutsideBand(ctx: Ctx2D, layout: CanvasLayout): void {
  ctx.fillStyle = WHITE;
  ctx.fillRect(0, layout.logoY, layout.width, layout.logoHeight);
}

/** Draws the strip; with `outside`, first paints its white band across the full width. */
export function drawLogoStrip(ctx: Ctx2D, strip: DrawableImage, layout: CanvasLayout, outside: boolean): void {
  if (outside) fillOutsideBand(ctx, layout);
  if (layout.logoWidth > 0 && layout.logoHeight > 0) {
    ctx.drawImage(strip, layout.logoX, layout.logoY, layout.logoWidth, layout.logoHeight);
  }
}

/**
 * Sizes the canvas to the composition and paints it from scratch: photo (or
 * the grey placeholder) with its hidden faces, strip, date stamp, the mark's
 * backdrop, the mark. Without a photo only the placeholder and the strip are drawn.
 */
export function renderComposition(
  canvas: HTMLCanvasElement | OffscreenCanvas,
  photo: DrawableImage | null,
  strip: DrawableImage | null,
  date: Date | null,
  state: CompositionState,
  markImage: DrawableImage | null = null,
  faces: readonly FaceZone[] = [],
): void {
  const layout = computeLayout(photo, strip, state);
  const ctx = sizedContext(canvas, layout);

  if (photo) {
    drawPhoto(ctx, photo, layout, state);
    drawFaceMosaics(ctx, faces, imageSize(photo), layout, state);
  } else {
    ctx.fillStyle = PLACEHOLDER_FILL;
    ctx.fillRect(0, 0, layout.width, layout.height);
  }

  if (strip) drawLogoStrip(ctx, strip, layout, state.logoPlacement === 'outside');

  if (photo) drawLayersAboveStrip(ctx, layout, date, state, markImage);
}

/**
 * What lies under the strip and the layers above it: the photo on white and
 * an outside strip's white band, on an opaque canvas sized to the
 * composition. A light PDF page carries it as a JPEG and lays the strip and
 * the layers over it losslessly.
 */
export function renderPhotoLayer(
  canvas: HTMLCanvasElement | OffscreenCanvas,
  photo: DrawableImage,
  strip: DrawableImage | null,
  state: CompositionState,
  faces: readonly FaceZone[] = [],
): void {
  const layout = computeLayout(photo, strip, state);
  const ctx = sizedContext(canvas, layout);
  ctx.fillStyle = WHITE;
  ctx.fillRect(0, 0, layout.width, layout.height);
  drawPhoto(ctx, photo, layout, state);
  drawFaceMosaics(ctx, faces, imageSize(photo), layout, state);
  if (strip && state.logoPlacement === 'outside') fillOutsideBand(ctx, layout);
}

/**
 * The layers above the strip alone (date stamp, the mark's backdrop, the
 * mark) for a photo of `photoSize`, on a transparent canvas sized to the
 * composition: what goes over a PDF page kept as vectors. True when anything
 * was drawn.
 */
export function renderLayersAboveStrip(
  canvas: HTMLCanvasElement | OffscreenCanvas,
  photoSize: PixelSize,
  stripSize: PixelSize | null,
  date: Date | null,
  state: CompositionState,
  markImage: DrawableImage | null,
): boolean {
  const layout = layoutOfSizes(photoSize, stripSize, state);
  const ctx = sizedContext(canvas, layout);
  return drawLayersAboveStrip(ctx, layout, date, state, markImage);
}

/** Date stamp, the mark's backdrop, the mark; true when anything was drawn. */
function drawLayersAboveStrip(
  ctx: Ctx2D,
  layout: CanvasLayout,
  date: Date | null,
  state: CompositionState,
  markImage: DrawableImage | null,
): boolean {
  let drawn = false;
  // An unreadable date is no date: no stamp rather than "NaN/NaN/NaN".
  if (date && !Number.isNaN(date.getTime()) && state.timestampEnabled) {
    drawDateStamp(ctx, date, layout, state);
    drawn = true;
  }

  const mark = state.talveaMark;
  if (mark && markImage) {
    const r = markRect(mark, markImage, layout);
    if (r.width > 0 && r.height > 0) {
      if (mark.background !== 'none') {
        const b = markBackgroundRect(r, mark.background);
        ctx.save();
        ctx.beginPath();
        ctx.rect(0, layout.photoTop, layout.width, layout.photoHeight);
        ctx.clip();
        ctx.fillStyle = WHITE;
        if (mark.background === 'circle') {
          ctx.beginPath();
          ctx.arc(b.x + b.width / 2, b.y + b.height / 2, b.width / 2, 0, 2 * Math.PI);
          ctx.fill();
        } else {
          ctx.fillRect(b.x, b.y, b.width, b.height);
        }
        ctx.restore();
      }
      ctx.drawImage(markImage, r.x, r.y, r.width, r.height);
      drawn = true;
    }
  }
  return drawn;
}
