// PDF opening and page rasterising with pdf.js. The worker script is its own
// embedded resource; pointing the library at it here, at module load, means it
// is set when the page starts (the controller imports the loaders).
import { GlobalWorkerOptions, PDFWorker, getDocument } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { MediaEngineError, openPdfNatively } from '../bridge/media';
import type { PdfDocument } from '../compose/source-asset';
import type { DecodedImage } from '../compose/state';
import shared from '../values/shared.json';
import { decodeImageBlob } from './decode-blob';
import { encodeCanvasPng } from './png-off-thread';
import { pdfCanvasSize, pdfRasterScale } from './raster-size';
import { capabilities } from '../bridge/capabilities';
import { testableBuild } from '../bridge/globals';

GlobalWorkerOptions.workerSrc = workerUrl;

// pdf.js starts a worker thread per document unless given one; a batch may
// hold dozens of PDFs, so every document shares this one.
let sharedWorker: PDFWorker | null = null;
function worker(): PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker();
  return sharedWorker;
}

// Documents stay open until destroyed; the loaders release those the page no
// longer refers to.
const openDocuments = new Set<PdfDocument>();

/** Reads the whole file and opens it; rejects with the library's own error. */
export async function openPdfDocument(file: File): Promise<PdfDocument> {
  if (capabilities().engine) {
    const document = await openPdfNatively(file).catch((failure: unknown) => {
      if (failure instanceof MediaEngineError) throw failure;
      console.warn(failure);
      throw new Error(shared.messages.pdfDamaged);
    });
    openDocuments.add(document);
    return document;
  }
  const data = new Uint8Array(await file.arrayBuffer());
  const task = getDocument({ data, worker: worker(), isEvalSupported: false });
  try {
    const document = await task.promise;
    openDocuments.add(document);
    return document;
  } catch (failure) {
    void task.destroy();
    throw failure;
  }
}

/** Destroys the given open documents that are not in `keep`. */
export function releaseDocuments(documents: Iterable<PdfDocument>, keep: ReadonlySet<PdfDocument> = new Set()): void {
  for (const document of [...documents]) {
    if (keep.has(document) || !openDocuments.has(document)) continue;
    openDocuments.delete(document);
    void document.destroy();
  }
}

/** Destroys every open document not in `keep`. */
export function releaseDocumentsExcept(keep: ReadonlySet<PdfDocument>): void {
  releaseDocuments(openDocuments, keep);
}

export function openDocumentCount(): number {
  return openDocuments.size;
}

declare global {
  interface Window {
    __rtvOpenPdfDocuments?: () => number;
  }
}
// The testable program lets its tests see that replaced documents are let go.
if (testableBuild()) window.__rtvOpenPdfDocuments = openDocumentCount;

/**
 * Rasterises one page on an opaque white canvas, at most 3000 px on its
 * longer side and at most twice its point size, and decodes the lossless
 * PNG of it (encoded in a worker). The page's resources are released whatever happens.
 */
export async function rasterisePdfPage(document: PdfDocument, pageNumber: number): Promise<DecodedImage> {
  if ('rasterise' in document) {
    return document.rasterise(pageNumber).catch((failure: unknown) => {
      if (failure instanceof MediaEngineError) throw failure;
      console.warn(failure);
      throw new Error(shared.messages.pdfRenderFailed);
    });
  }
  const page = await document.getPage(pageNumber);
  let canvas: HTMLCanvasElement | null = null;
  try {
    const natural = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: pdfRasterScale(natural.width, natural.height) });
    const size = pdfCanvasSize(viewport.width, viewport.height);
    canvas = window.document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d', { alpha: false });
    if (!context) throw new Error('No se pudo crear el lienzo para el PDF.');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, size.width, size.height);
    await page.render({ canvasContext: context, viewport }).promise;
    const png = await encodeCanvasPng(canvas, context, shared.messages.pdfRenderFailed);
    return await decodeImageBlob(png);
  } finally {
    page.cleanup();
    if (canvas) {
      // Gives the raster's memory back now instead of at garbage collection.
      canvas.width = 0;
      canvas.height = 0;
    }
  }
}
