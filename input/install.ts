// What a load installs on the page, shared by the background and batch zones:
// the base item shown in the preview, and an empty batch list.
import type { DecodedImage } from '../compose/state';
import type { PageContext } from '../page/page-context';
import { readCaptureDate } from './capture-date';
import type { SourceAsset } from '../compose/source-asset';
import { makeThumbnail } from './thumbnail';

/** Installs an item as the base: photo, capture date, centred pan, thumbnail, redraw. */
export async function showBackground(ctx: PageContext, asset: SourceAsset, image: DecodedImage): Promise<void> {
  const state = ctx.state;
  state.baseAsset = asset;
  state.baseImage = image;
  state.baseDate = await readCaptureDate(asset.file);
  state.panX = 0.5;
  state.panY = 0.5;
  const label = asset.kind === 'pdf' ? `PDF cargado como imagen: ${asset.displayName}` : 'Imagen base cargada';
  ctx.showThumbnail(ctx.requireControl('base-drop'), makeThumbnail(image), label);
  ctx.redrawPreview();
}

/** Empties the batch: its list, its file input and its counters. */
export function resetBatch(ctx: PageContext): void {
  const state = ctx.state;
  state.batchAssets = [];
  state.batchCount = 0;
  ctx.requireControl<HTMLInputElement>('batch-input').value = '';
  const count = ctx.requireControl('imagenes-cargadas');
  count.textContent = '';
  count.classList.remove('alerta-exceso');
  ctx.requireControl('mensaje-cantidad').textContent = '';
}
