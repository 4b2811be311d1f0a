// Placeholder until the composition engine lands.
import type { CompositionState, DecodedImage } from './state';

export function renderComposition(
  canvas: HTMLCanvasElement,
  _photo: DecodedImage | null,
  _strip: DecodedImage | null,
  _date: Date | null,
  _state: CompositionState,
  _markImage: DecodedImage | null = null,
): void {
  canvas.width = 1440;
  canvas.height = 1080;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('No se pudo crear el lienzo de imagen.');
  ctx.fillStyle = '#f0f0f0';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
}
