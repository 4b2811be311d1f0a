// PDF documents the page writes itself (the web app, and the program without
// its engine's documents), in their own worker (pdf-document-worker.ts), into
// a spool file as pages are added where the browser allows, else held whole
// until they are put at the chosen place. Pages of PDFs the page opened stay
// vectors, laid out as the engine lays them out; a light page's JPEG is made
// here by the browser's encoder.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { SourceAsset } from '../../compose/source-asset';
import { pdfCanvasSize, pdfRasterScale } from '../../input/raster-size';
import { PageDocumentClient } from '../pdf-document-client';
import type { LightPageMessage, VectorPageMessage } from '../pdf-document-protocol';
import { LIGHT_PDF_QUALITY, type LightPageParts } from '../light-page';
import { encodeCanvas } from '../encode';
import { compressPdfImage } from '../../codec/encode-client';
import type { SourcePageView } from '../../codec/pdf-document';
import { WholeResult } from '../save-target';
import { settledQuietly } from '../started';
import { Spool } from '../spool';
import { SAVE_FAILED, STRIP_FAILED } from '../messages';
import type { DocumentSettings, PdfWriter, VectorSource } from '../pdf-ladder';
import type { SaveItem } from '../save-sink';

/** A document pdf.js opened on the page: its pages can be placed as vectors. */
export function pageDocumentOf(asset: SourceAsset): PDFDocumentProxy | null {
  return asset.kind === 'pdf' && !('rasterise' in asset.document) ? asset.document : null;
}

/** Where the page's raster of `pageNumber` came from: the box, the transform and the raster's size. */
async function sourcePageView(document: PDFDocumentProxy, pageNumber: number) {
  const page = await document.getPage(pageNumber);
  try {
    const natural = page.getViewport({ scale: 1 });
    // The same viewport the page raster was drawn with (input/pdf.ts).
    const viewport = page.getViewport({ scale: pdfRasterScale(natural.width, natural.height) });
    const [x1, y1, x2, y2] = page.view;
    const view: SourcePageView = {
      pageIndex: pageNumber - 1,
      box: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)],
      transform: viewport.transform as SourcePageView['transform'],
    };
    return { view, size: pdfCanvasSize(viewport.width, viewport.height) };
  } finally {
    page.cleanup();
  }
}

function wholeBuffer(bytes: Uint8Array): ArrayBuffer {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? (bytes.buffer as ArrayBuffer) : (bytes.slice().buffer as ArrayBuffer);
}

export type PageVector = { key: number; page: VectorPageMessage };

/** A page-side PDF writer; `result` holds the finished document until it is committed. */
export interface PagePdfWriter extends PdfWriter<PageVector, LightPageMessage> {
  readonly result: WholeResult;
}

/** Starts a document in its worker, written into `spool` where given. */
export async function beginPagePdf(settings: DocumentSettings, filename: string, spool: Spool | null): Promise<PagePdfWriter> {
  const { edge, strip } = settings;
  let document: PageDocumentClient;
  try {
    document = await PageDocumentClient.begin(strip, settings.header, SAVE_FAILED, STRIP_FAILED, spool?.name ?? null);
  } catch (failure) {
    await spool?.remove();
    throw failure;
  }
  const result = new WholeResult('application/pdf', filename, () => spool?.remove());
  // Each source PDF goes to the worker once, under a key of its own.
  const sources = new Map<PDFDocumentProxy, { key: number; usable: Promise<boolean> }>();
  const sourceKey = (source: PDFDocumentProxy) => {
    let entry = sources.get(source);
    if (!entry) {
      const key = sources.size + 1;
      const usable = source.getData().then(
        (bytes) => document.addSource(key, wholeBuffer(bytes)),
        (failure: unknown) => {
          console.warn('Could not read the source PDF:', failure);
          return false;
        },
      );
      entry = { key, usable: settledQuietly(usable) };
      sources.set(source, entry);
    }
    return entry;
  };

  // Pages reach the document in the order they were added, whatever finishes compressing first.
  let order: Promise<unknown> = Promise.resolve();
  const inOrder = <T>(add: () => Promise<T>): Promise<T> => {
    const added = order.then(add);
    order = added.catch(() => undefined);
    return added;
  };

  return {
    result,
    async vectorSource(item: SaveItem): Promise<VectorSource<PageVector> | null> {
      const source = pageDocumentOf(item.asset);
      if (!source || item.asset.kind !== 'pdf') return null;
      const { key, usable } = sourceKey(source);
      if (!(await usable)) return null;
      const { view, size } = await sourcePageView(source, item.asset.pageNumber);
      return {
        size,
        page: (parts) => {
          const layers = parts.layers ? { width: parts.width, height: parts.height, data: parts.layers } : null;
          return { key, page: { view, width: parts.width, height: parts.height, photo: parts.photo, strip: parts.strip, layers, edge } };
        },
      };
    },
    async lightPage(parts: LightPageParts): Promise<LightPageMessage> {
      const jpeg = await encodeCanvas(parts.photoLayer, 'image/jpeg', LIGHT_PDF_QUALITY);
      const { width, height, strip: stripDraw } = parts;
      const layers = parts.layers ? { width, height, data: parts.layers } : null;
      return { jpeg: wholeBuffer(jpeg), width, height, strip: stripDraw, layers, edge };
    },
    addVector: ({ key, page }) => inOrder(async () => ((await document.addVector(key, page)) ? 'vector' : null)),
    addLight: (page) => inOrder(() => document.addLight(page)),
    addRaster(pixels) {
      // Compressed by the encoding workers, two pages at once where there are two.
      const image = settledQuietly(compressPdfImage({ composition: pixels, edge, failureText: SAVE_FAILED }));
      return inOrder(async () => document.addImage(await image, edge));
    },
    async finish() {
      await order;
      const bytes = await document.finish();
      document.drop();
      const whole = bytes ?? (spool ? await spool.file() : null);
      if (!whole) throw new Error(SAVE_FAILED);
      result.hold(whole);
    },
    commit: (target) => result.commit(target),
    drop() {
      document.drop();
      return result.drop();
    },
  };
}
