// The background zone: one file becomes the photo of the preview.
import type { DecodedImage } from '../compose/state';
import type { PageContext } from '../page/page-context';
import { resetBatch } from './batch';
import { readCaptureDate } from './capture-date';
import { classifyFile } from './classify';
import { decodeSource } from './decode';
import { noteLoadStart, releaseIfIdle, releaseStaleDocuments, releaseUnreferenced } from './documents';
import { messageOf } from './errors';
import { baseLoads, beginBusy, endBusy } from './load-sequence';
import { openSource } from './open-source';
import type { SourceAsset } from './source-asset';
import { makeThumbnail } from './thumbnail';

/** The background zone's message for a file it cannot take. */
export const BACKGROUND_UNSUPPORTED = 'Por favor, selecciona una imagen o un PDF válido.';

export async function loadBackgroundFile(ctx: PageContext, file: File): Promise<void> {
  const zone = ctx.requireControl('base-drop');
  if (classifyFile(file) === 'unsupported') {
    ctx.flashError(zone, BACKGROUND_UNSUPPORTED);
    return;
  }
  releaseIfIdle(ctx.state);
  noteLoadStart(ctx.state);
  const token = baseLoads.next();
  beginBusy(ctx, token, 'Cargando imagen...');
  let asset: SourceAsset | null = null;
  let installing = false;
  try {
    asset = await openSource(file);
    const image = await decodeSource(asset);
    const loaded = asset;
    await baseLoads.commit(token, async () => {
      installing = true;
      resetBatch(ctx);
      await showBackground(ctx, loaded, image);
      ctx.showStatus(`${loaded.displayName} cargado.`);
    });
  } catch (failure) {
    // A load overtaken by a later one keeps quiet about its own failure.
    if (installing || baseLoads.isLatest(token)) ctx.flashError(zone, messageOf(failure, 'No se pudo cargar el fondo.'));
  } finally {
    releaseUnreferenced(ctx.state, [asset]);
    endBusy(ctx, token);
    releaseStaleDocuments(ctx.state);
  }
}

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
