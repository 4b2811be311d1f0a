// Which open PDF documents the page still refers to, and letting go of the rest.
import type { PdfDocument, SourceAsset } from '../compose/source-asset';
import type { CompositionState } from '../compose/state';
import { releaseDocuments, releaseDocumentsExcept } from './pdf';
import { loadsRunning } from './load-sequence';

export function documentsOf(assets: Iterable<SourceAsset | null>): Set<PdfDocument> {
  const documents = new Set<PdfDocument>();
  for (const asset of assets) if (asset?.kind === 'pdf') documents.add(asset.document);
  return documents;
}

export function referencedDocuments(state: CompositionState): Set<PdfDocument> {
  return documentsOf([state.baseAsset, ...state.batchAssets]);
}

/** Releases documents a load opened that the state did not take. */
export function releaseUnreferenced(state: CompositionState, assets: Iterable<SourceAsset | null>): void {
  releaseDocuments(documentsOf(assets), referencedDocuments(state));
}

// Whether the busy flag was up when the first of the running loads started,
// that is, held by something else: a save, which may be reading the pages of
// the batch a load replaces. Its documents are then kept for later.
let busyBeforeLoads = false;

/** Call before a load raises the busy flag. */
export function noteLoadStart(state: CompositionState): void {
  if (loadsRunning() === 0) busyBeforeLoads = state.busy;
}

/**
 * Releases the documents that replaced items left behind: when a load starts
 * with nothing busy, and when the last running load has ended and lowered
 * the flag, unless a save was running when the loads began.
 */
export function releaseStaleDocuments(state: CompositionState): void {
  if (loadsRunning() > 0 || state.busy || busyBeforeLoads) return;
  releaseDocumentsExcept(referencedDocuments(state));
}

/** Call when a load starts, before `noteLoadStart`. */
export function releaseIfIdle(state: CompositionState): void {
  if (loadsRunning() === 0 && !state.busy) {
    busyBeforeLoads = false;
    releaseStaleDocuments(state);
  }
}
