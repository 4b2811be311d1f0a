// Canvas size and inner geometry of one composition, and the photo drawn into
// its band. Pure functions of their arguments: they run on every redraw and on
// every pointer move in reframe mode, so nothing is cached.
import type { CompositionState, FormatKey } from './state';
import { imageSize, type DrawableImage, type PixelSize } from './image-size';
import type { ImageDrawArgs } from '../codec/pdf-layout';

export type PresetFormat = Exclude<FormatKey, 'original'>;

/** Output size of every preset format, in pixels. */
export const FORMAT_PRESETS: Readonly<Record<PresetFormat, { width: number; height: number }>> = {
  horizontal: { width: 1920, height: 1080 },
  square: { width: 1080, height: 1080 },
  vertical: { width: 1080, height: 1920 },
  'four-three': { width: 1440, height: 1080 },
  instagram: { width: 1080, height: 1350 },
  facebook: { width: 1470, height: 1080 },
  'facebook-vertical': { width: 1080, height: 1350 },
};

export interface CanvasLayout {
  /** Canvas width. */
  width: number;
  /** Canvas height, an outside strip band included when the canvas grows for it. */
  height: number;
  /** First row of the photo band (the band spans the full width). */
  photoTop: number;
  photoHeight: number;
  /** Strip destination; x and width stay unrounded so a narrowed strip is exactly centred. */
  logoX: number;
  logoY: number;
  logoWidth: number;
  /** 0 when no strip is loaded. */
  logoHeight: number;
}

export interface CropGeometry {
  /** Source rectangle size in photo pixels. */
  sw: number;
  sh: number;
  /** How far the source rectangle can move right / down; at most one is non-zero. */
  maxSX: number;
  maxSY: number;
  /** The band height in output pixels, for turning pointer motion into pan. */
  visibleHeight: number;
}

type LayoutState = Pick<CompositionState, 'format' | 'logoPlacement' | 'logoPosition'>;
export type PhotoState = Pick<CompositionState, 'format' | 'fitMode' | 'panX' | 'panY'>;
type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Nearest integer, halves up (the inputs here are never negative). */
const roundHalfUp = (x: number): number => Math.round(x);

/** Pan fractions are drawn clamped to 0..1; a NaN pan (a degenerate drag) draws centred. */
function clampPan(v: number): number {
  if (Number.isNaN(v)) return 0.5;
  return Math.min(1, Math.max(0, v));
}

export function computeLayout(
  photo: DrawableImage | null,
  strip: DrawableImage | null,
  state: LayoutState,
): CanvasLayout {
  return layoutOfSizes(photo && imageSize(photo), strip && imageSize(strip), state);
}

/** The layout from the pixel sizes alone (a PDF page kept as vectors has a size but no raster). */
export function layoutOfSizes(photo: PixelSize | null, strip: PixelSize | null, state: LayoutState): CanvasLayout {
  const usePhotoSize = state.format === 'original' && photo !== null;
  let W: number;
  let H: number;
  if (usePhotoSize) {
    ({ width: W, height: H } = photo);
  } else {
    const key: PresetFormat = state.format === 'original' ? 'four-three' : state.format;
    ({ width: W, height: H } = FORMAT_PRESETS[key]);
  }

  let a = 0;
  if (strip !== null) {
    const s = strip;
    // Product first, then one division: an exact half stays exact and rounds up.
    if (s.width !== 0) a = roundHalfUp((W * s.height) / s.width);
  }

  const outside = strip !== null && state.logoPlacement === 'outside';
  const s = usePhotoSize && outside ? a : Math.min(a, outside ? Math.floor(H / 2) : H);
  const logoWidth = a !== 0 ? (W * s) / a : 0;
  const width = W;
  const height = usePhotoSize && outside ? H + s : H;
  const photoHeight = outside ? height - s : H;
  const photoTop = outside && state.logoPosition === 'top' ? s : 0;
  const logoY = state.logoPosition === 'top' ? 0 : height - s;
  const logoX = (W - logoWidth) / 2;

  return { width, height, photoTop, photoHeight, logoX, logoY, logoWidth, logoHeight: s };
}

export function computeCanvasSize(
  photo: DrawableImage | null,
  strip: DrawableImage | null,
  state: LayoutState,
): { width: number; height: number } {
  const { width, height } = computeLayout(photo, strip, state);
  return { width, height };
}

export function computeCropGeometry(photo: DrawableImage, layout: CanvasLayout): CropGeometry {
  return cropGeometryOfSize(imageSize(photo), layout);
}

function cropGeometryOfSize(photo: PixelSize, layout: CanvasLayout): CropGeometry {
  const { width: pw, height: ph } = photo;
  const bandRatio = layout.width / layout.photoHeight;
  const photoRatio = pw / ph;
  if (photoRatio > bandRatio) {
    const sw = ph * bandRatio;
    return { sw, sh: ph, maxSX: Math.max(0, pw - sw), maxSY: 0, visibleHeight: layout.photoHeight };
  }
  const sh = pw / bandRatio;
  return { sw: pw, sh, maxSX: 0, maxSY: Math.max(0, ph - sh), visibleHeight: layout.photoHeight };
}

/** drawImage's source and destination rectangles for the photo. */
export type PhotoDrawArgs = ImageDrawArgs;

/** Where `drawPhoto` puts a photo of this size; null when it draws nothing. */
export function photoDrawArgs(photo: PixelSize, layout: CanvasLayout, state: PhotoState): PhotoDrawArgs | null {
  const { width: pw, height: ph } = photo;
  // A source or band without pixels has nothing to show (and some engines throw on it).
  if (pw <= 0 || ph <= 0 || layout.width <= 0 || layout.photoHeight <= 0) return null;
  if (state.format === 'original') return { sx: 0, sy: 0, sw: pw, sh: ph, dx: 0, dy: layout.photoTop, dw: pw, dh: ph };
  const band = { dx: 0, dy: layout.photoTop, dw: layout.width, dh: layout.photoHeight };
  if (state.fitMode === 'stretch') return { sx: 0, sy: 0, sw: pw, sh: ph, ...band };
  const g = cropGeometryOfSize(photo, layout);
  return { sx: g.maxSX * clampPan(state.panX), sy: g.maxSY * clampPan(state.panY), sw: g.sw, sh: g.sh, ...band };
}

/**
 * How many output pixels one of the photo's pixels becomes, along the side
 * that is enlarged most, for a photo of this size: 1 when it is drawn at its
 * own size or larger, less when the output shrinks it.
 */
export function photoDrawScale(photo: PixelSize, strip: PixelSize | null, state: LayoutState & PhotoState): number {
  const a = photoDrawArgs(photo, layoutOfSizes(photo, strip, state), state);
  if (!a || !(a.sw > 0) || !(a.sh > 0)) return 1;
  return Math.min(1, Math.max(a.dw / a.sw, a.dh / a.sh));
}

/** Draws the photo into the layout's photo band of a canvas already sized to the layout. */
export function drawPhoto(ctx: Ctx2D, photo: DrawableImage, layout: CanvasLayout, state: PhotoState): void {
  const a = photoDrawArgs(imageSize(photo), layout, state);
  if (!a) return;
  if (state.format === 'original') {
    ctx.drawImage(photo, 0, layout.photoTop);
    return;
  }
  ctx.drawImage(photo, a.sx, a.sy, a.sw, a.sh, a.dx, a.dy, a.dw, a.dh);
}
