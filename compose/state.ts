// The one mutable record of settings and loaded content for the page.
import type { SourceAsset } from './source-asset';

/** A zone to hide, as fractions of the source photo's width and height. */
export interface FaceZone {
  x: number;
  y: number;
  width: number;
  height: number;
  /** Shown again by the user in the review: kept, so it can be hidden again, but not hidden. */
  revealed?: boolean;
}

/**
 * A decoded picture: an <img> from the web view's decoders, or a canvas holding
 * pixels the native media engine wrote (HEIC photos, PDF pages).
 */
export type DecodedImage = HTMLImageElement | ImageBitmap | HTMLCanvasElement;
/** The built-in brand-mark variants are always <img> elements. */
export type MarkImage = HTMLImageElement;

export type FormatKey =
  | 'horizontal'
  | 'square'
  | 'vertical'
  | 'four-three'
  | 'instagram'
  | 'facebook'
  | 'facebook-vertical'
  | 'original';
export type FitMode = 'crop' | 'stretch';
export type LogoPosition = 'top' | 'bottom';
export type LogoPlacement = 'inside' | 'outside';
export type StampColor = 'white' | 'black';
export type StampBackground = 'none' | 'white' | 'black';
export type StampCorner = 'tl' | 'tr' | 'bl' | 'br';
export type OutputFormat = 'png' | 'jpg' | 'pdf';
export type MarkBackground = 'none' | 'rectangle' | 'circle';

/** The placed brand mark, all in relative units so it fits every format and item. */
export interface BrandMark {
  variant: string;
  background: MarkBackground;
  centerX: number;
  centerY: number;
  widthRatio: number;
}

export interface CompositionState {
  format: FormatKey;
  fitMode: FitMode;
  logoPosition: LogoPosition;
  logoPlacement: LogoPlacement;
  panX: number;
  panY: number;
  timestampEnabled: boolean;
  timestampColor: StampColor;
  timestampBackground: StampBackground;
  timestampPosition: StampCorner;
  talveaMark: BrandMark | null;
  baseAsset: SourceAsset | null;
  baseImage: DecodedImage | null;
  logoImage: DecodedImage | null;
  logoDataUrl: string | null;
  talveaMarkImage: MarkImage | null;
  batchAssets: SourceAsset[];
  batchCount: number;
  baseDate: Date | null;
  outputFormat: OutputFormat;
  includePdfHeader: boolean;
  /** A batch saved as PDF becomes one document, a page per item, instead of an archive. */
  batchAsOnePdf: boolean;
  /** Every PDF written gets its photo as a JPEG; the strip and the layers above it stay lossless. */
  pdfCompact: boolean;
  /** "Ocultar rostros": every output hides the faces found in its item. */
  hideFaces: boolean;
  /**
   * Faces found per item, with the user's review (zones revealed or added), in
   * that item's own relative coordinates; an item not searched yet has none.
   */
  faceZones: WeakMap<SourceAsset, readonly FaceZone[]>;
  cropMode: boolean;
  busy: boolean;
}

export function createCompositionState(): CompositionState {
  return {
    format: 'four-three',
    fitMode: 'crop',
    logoPosition: 'bottom',
    logoPlacement: 'inside',
    panX: 0.5,
    panY: 0.5,
    timestampEnabled: false,
    timestampColor: 'white',
    timestampBackground: 'none',
    timestampPosition: 'tl',
    talveaMark: null,
    baseAsset: null,
    baseImage: null,
    logoImage: null,
    logoDataUrl: null,
    talveaMarkImage: null,
    batchAssets: [],
    batchCount: 0,
    baseDate: null,
    outputFormat: 'png',
    includePdfHeader: false,
    batchAsOnePdf: false,
    pdfCompact: false,
    hideFaces: false,
    faceZones: new WeakMap(),
    cropMode: false,
    busy: false,
  };
}
