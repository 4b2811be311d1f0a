import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { NativePdfDocument } from '../bridge/media';

/**
 * An open document: held by the program's native engine when it is there,
 * else parsed by pdf.js in its worker. Both are let go with `destroy()`.
 */
export type PdfDocument = PDFDocumentProxy | NativePdfDocument;

/** One loadable input item: an image file or one page of an opened PDF. Never changes once made. */
export type SourceAsset =
  | { kind: 'image'; file: File; displayName: string }
  | { kind: 'pdf'; file: File; document: PdfDocument; pageNumber: number; displayName: string };
