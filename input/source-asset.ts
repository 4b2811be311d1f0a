import type { PdfDocument } from './pdf';

/** One loadable input item: an image file or one page of an opened PDF. Never changes once made. */
export type SourceAsset =
  | { kind: 'image'; file: File; displayName: string }
  | { kind: 'pdf'; file: File; document: PdfDocument; pageNumber: number; displayName: string };
