// Which open PDF documents the page still refers to, and letting go of the rest.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { CompositionState } from '../compose/state';
import { releaseDocuments, releaseDocumentsExcept } from './pdf';
import { loadsRunning } from './load-sequence';
import type { SourceAsset } from './source-asset';

export function documentsOf(assets: Iterable<SourceAsset | null>): Set<PDFDocumentProxy> {
  const documents = new Set<PDFDocumentProxy>();
  for (const asset of assets) if (asset?.kind === 'pdf') documents.add(asset.document);
  return documents;
}

export function referencedDocuments(state: CompositionState): Set<PDFDocumentProxy> {
  return documentsOf([state.baseAsset, ...state.batchAssets]);
}

/** Releases documents a load opened that the state did not take. */
export function releaseUnreferenced(state: CompositionState, assets: Iterable<SourceAsset | null>): void {
  releaseDocuments(documentsOf(assets), referencedDocuments(state));
}

/**
 * Releases documents that replaced items left behind. Only while nothing is
 * busy: a running save may still be reading the pages of an earlier batch.
 */
export function releaseStaleDocuments(state: CompositionState): void {
  if (loadsRunning() > 0 || state.busy) return;
  releaseDocumentsExcept(referencedDocuments(state));
}
