// Placeholder until the composition engine lands.
import type { CompositionState, DecodedImage } from './state';

export interface CanvasLayout {
  width: number;
  height: number;
  photoTop: number;
  photoHeight: number;
  logoX: number;
  logoY: number;
  logoWidth: number;
  logoHeight: number;
}

export function computeCanvasSize(
  _photo: DecodedImage | null,
  _strip: DecodedImage | null,
  _state: CompositionState,
): { width: number; height: number } {
  return { width: 1440, height: 1080 };
}
