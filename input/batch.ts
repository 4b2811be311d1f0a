// The batch loader: several images and PDFs become at most 50 items.
import type { DecodedImage } from '../compose/state';
import type { PageContext } from '../page/page-context';
import { resetBatch, showBackground } from './install';
import { classifyFile } from './classify';
import { decodeSource } from './decode';
import { noteLoadStart, releaseIfIdle, releaseStaleDocuments, releaseUnreferenced } from './documents';
import { messageOf } from '../page/errors';
import { baseLoads, beginBusy, endBusy } from './load-sequence';
import { batchPageName } from './display-names';
import { openPdfDocument, releaseDocuments } from './pdf';
import type { SourceAsset } from '../compose/source-asset';
import shared from '../values/shared.json';

export const BATCH_LIMIT = shared.page.batchLimit;

export interface BatchSelection {
  /** Retained items in selection order, pages of a PDF in page order; at most 50. */
  assets: SourceAsset[];
  /** Images plus every page of every PDF that opened, beyond the limit too. */
  totalCount: number;
  /** One text per unusable file, in selection order. */
  errors: string[];
}

/** Opens the PDFs one after another; decodes nothing. Never raises. */
export async function assembleBatch(files: readonly File[]): Promise<BatchSelection> {
  const selection: BatchSelection = { assets: [], totalCount: 0, errors: [] };
  for (const file of files) {
    const kind = classifyFile(file);
    if (kind === 'image') {
      selection.totalCount += 1;
      if (selection.assets.length < BATCH_LIMIT) selection.assets.push({ kind: 'image', file, displayName: file.name });
    } else if (kind === 'pdf') {
      let document;
      try {
        document = await openPdfDocument(file);
      } catch {
        selection.errors.push(`${file.name}: no se pudo abrir el PDF.`);
        continue;
      }
      const pages = document.numPages;
      selection.totalCount += pages;
      const kept = Math.min(pages, BATCH_LIMIT - selection.assets.length);
      for (let page = 1; page <= kept; page++) {
        selection.assets.push({ kind: 'pdf', file, document, pageNumber: page, displayName: batchPageName(file.name, page) });
      }
      // Counted only: nothing of it is kept, so it need not stay open.
      if (kept <= 0) releaseDocuments([document]);
    } else {
      selection.errors.push(`${file.name}: formato no compatible.`);
    }
  }
  return selection;
}

export async function loadBatchFiles(ctx: PageContext, files: File[]): Promise<void> {
  if (files.length === 0) return;
  const group = ctx.requireControl('batch-input-group');
  releaseIfIdle(ctx.state);
  noteLoadStart(ctx.state);
  const token = baseLoads.next();
  beginBusy(ctx, token, 'Preparando archivos...');
  let selection: BatchSelection | null = null;
  let installing = false;
  try {
    selection = await assembleBatch(files);
    // The first item is decoded before anything is written, so a later
    // selection made meanwhile can still win without leaving half of this one.
    const first = selection.assets[0];
    let image: DecodedImage | null = null;
    let decodeFailure: unknown = null;
    if (first) {
      try {
        image = await decodeSource(first);
      } catch (failure) {
        decodeFailure = failure;
      }
    }
    const chosen = selection;
    await baseLoads.commit(token, async () => {
      installing = true;
      applyBatch(ctx, chosen);
      if (!first) throw new Error('No se encontró ninguna imagen o página PDF válida.');
      if (!image) throw decodeFailure;
      await showBackground(ctx, first, image);
      if (chosen.totalCount > 1) hideBaseThumbnail(ctx);
      const total = chosen.totalCount;
      ctx.showStatus(`${total} ${total === 1 ? 'elemento' : 'elementos'} preparado${total === 1 ? '' : 's'}.`);
    });
  } catch (failure) {
    if (installing) resetBatch(ctx);
    if (installing || baseLoads.isLatest(token)) ctx.flashError(group, messageOf(failure, 'No se pudo preparar el lote.'));
  } finally {
    if (selection) releaseUnreferenced(ctx.state, selection.assets);
    endBusy(ctx, token);
    releaseStaleDocuments(ctx.state);
  }
}

/** Writes the selection to the state and the batch group's texts. */
function applyBatch(ctx: PageContext, selection: BatchSelection): void {
  const state = ctx.state;
  state.batchAssets = selection.assets;
  state.batchCount = selection.totalCount;
  const total = selection.totalCount;
  const count = ctx.requireControl('imagenes-cargadas');
  count.textContent = total === 0 ? '' : `Se han cargado ${total} ${total === 1 ? 'elemento' : 'elementos'}.`;
  count.classList.toggle('alerta-exceso', total > BATCH_LIMIT);
  ctx.requireControl('mensaje-cantidad').textContent =
    total > BATCH_LIMIT ? 'El límite es de 50 páginas o imágenes. Reduce la selección para continuar.' : '';
  if (selection.errors.length > 0) ctx.flashError(ctx.requireControl('batch-input-group'), selection.errors[0]);
}

/** A batch of several items shows its first one in the preview only, not in the zone. */
function hideBaseThumbnail(ctx: PageContext): void {
  for (const thumbnail of ctx.requireControl('base-drop').querySelectorAll<HTMLElement>('.thumbnail')) {
    thumbnail.style.display = 'none';
  }
}
