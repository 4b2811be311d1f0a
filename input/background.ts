// The background zone: one file becomes the photo of the preview.
import type { PageContext } from '../page/page-context';
import { classifyFile } from './classify';
import { decodeSource } from './decode';
import { noteLoadStart, releaseIfIdle, releaseStaleDocuments, releaseUnreferenced } from './documents';
import { messageOf } from '../page/errors';
import { baseLoads, beginBusy, endBusy } from './load-sequence';
import { openSource } from './open-source';
import { resetBatch, showBackground } from './install';
import type { SourceAsset } from '../compose/source-asset';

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
