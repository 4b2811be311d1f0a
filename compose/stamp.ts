// The date stamp: its text, its sizes and where text and box go, then the drawing.
// The geometry is a pure function of the layout, the settings and the measured
// text, so it can be checked without a canvas.
import type { CompositionState } from './state';
import type { CanvasLayout } from './layout';

type StampState = Pick<
  CompositionState,
  'logoPlacement' | 'logoPosition' | 'timestampPosition' | 'timestampColor' | 'timestampBackground'
>;
type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export const STAMP_FONT_FAMILIES = 'Inter, Arial, sans-serif';

/** Day and month with two digits and the full year, by the local calendar: 05/03/2024. */
export function stampDateText(date: Date): string {
  const two = (n: number): string => String(n).padStart(2, '0');
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${date.getFullYear()}`;
}

export interface StampSizes {
  /** Margin from the band edges. */
  margin: number;
  fontSize: number;
  /** Inner space of the box left and right of the text. */
  padX: number;
  /** Inner space of the box above and below the text. */
  padY: number;
  blur: number;
}

/** Sizes for a canvas of height H. Integer arithmetic keeps exact halves exact, so they round up. */
export function stampSizes(canvasHeight: number): StampSizes {
  const H = canvasHeight;
  const fontSize = Math.max(16, Math.round((H * 25) / 1000));
  return {
    margin: Math.max(8, Math.round((H * 15) / 1000)),
    fontSize,
    padX: Math.max(6, Math.round((fontSize * 35) / 100)),
    padY: Math.max(4, Math.round((fontSize * 3) / 10)),
    blur: Math.max(2, Math.round(fontSize / 4)),
  };
}

export interface StampGeometry extends StampSizes {
  /** Anchor of the text: its left or right end, its em box top or bottom. */
  x: number;
  y: number;
  align: 'left' | 'right';
  baseline: 'top' | 'bottom';
  /** Text height used for the box: the font size or the ink height, whichever is larger. */
  textHeight: number;
  box: { x: number; y: number; width: number; height: number };
}

/**
 * Where the stamp goes. `textWidth` is the measured advance width, `inkHeight`
 * the measured actual ascent plus descent (0 when the engine gives none).
 */
export function stampGeometry(
  layout: CanvasLayout,
  state: Pick<StampState, 'logoPlacement' | 'logoPosition' | 'timestampPosition'>,
  textWidth: number,
  inkHeight: number,
): StampGeometry {
  const W = layout.width;
  const H = layout.height;
  const sizes = stampSizes(H);
  const { margin: M, fontSize: F, padX: P, padY: Q } = sizes;
  const T = textWidth;
  const G = Math.max(F, Number.isFinite(inkHeight) ? inkHeight : 0);

  // Only an inside strip lies over the photo band; an outside one is already left out of it.
  const inside = state.logoPlacement === 'inside';
  const topAllowance = inside && state.logoPosition === 'top' ? layout.logoHeight : 0;
  const bottomAllowance = inside && state.logoPosition === 'bottom' ? layout.logoHeight : 0;
  const y1 = Math.min(H - M, layout.photoTop + M + topAllowance);
  const y2 = Math.max(M, layout.photoTop + layout.photoHeight - M - bottomAllowance);

  const right = state.timestampPosition.endsWith('r');
  const top = state.timestampPosition.startsWith('t');
  const x = right ? W - M : M;
  const y = top ? y1 : y2;

  return {
    ...sizes,
    x,
    y,
    align: right ? 'right' : 'left',
    baseline: top ? 'top' : 'bottom',
    textHeight: G,
    box: {
      x: right ? x - T - P : x - P,
      y: top ? y - Q : y - G - Q,
      width: T + 2 * P,
      height: G + 2 * Q,
    },
  };
}

export function stampFont(fontSize: number): string {
  return `700 ${fontSize}px ${STAMP_FONT_FAMILIES}`;
}

/** Text colour and the glow that keeps it readable on any photo. */
export function stampColors(color: CompositionState['timestampColor']): { text: string; glow: string } {
  return color === 'black'
    ? { text: '#000000', glow: 'rgba(255,255,255,0.85)' }
    : { text: '#ffffff', glow: 'rgba(0,0,0,0.6)' };
}

/**
 * Draws the date stamp in the photo band's chosen corner. The stamp face must
 * be loaded first (`stampFontReady`), or the metrics differ from the export.
 */
export function drawDateStamp(ctx: Ctx2D, date: Date, layout: CanvasLayout, state: StampState): void {
  const text = stampDateText(date);
  const { fontSize } = stampSizes(layout.height);
  ctx.save();
  try {
    ctx.font = stampFont(fontSize);
    const colors = stampColors(state.timestampColor);
    const m = ctx.measureText(text);
    const ink = (m.actualBoundingBoxAscent || 0) + (m.actualBoundingBoxDescent || 0);
    const g = stampGeometry(layout, state, m.width, ink);

    ctx.textAlign = g.align;
    ctx.textBaseline = g.baseline;
    if (state.timestampBackground !== 'none') {
      ctx.shadowColor = 'rgba(0,0,0,0)';
      ctx.shadowBlur = 0;
      ctx.fillStyle = state.timestampBackground === 'black' ? '#000000' : '#ffffff';
      ctx.fillRect(g.box.x, g.box.y, g.box.width, g.box.height);
    }
    ctx.shadowColor = colors.glow;
    ctx.shadowBlur = g.blur;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = 0;
    ctx.fillStyle = colors.text;
    ctx.fillText(text, g.x, g.y);
  } finally {
    ctx.restore();
  }
}
