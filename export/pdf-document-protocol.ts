// Messages between the page and the worker that writes a page-side PDF document.
import type { RasterMessage } from '../codec/encode-protocol';
import type { PhotoDraw, StripDraw } from './vector-page';
import type { SourcePageView } from '../codec/pdf-document';
import type { PageImageStreams } from '../codec/pdf-image';

export interface VectorPageMessage {
  view: SourcePageView;
  width: number;
  height: number;
  photo: PhotoDraw;
  strip: StripDraw | null;
  layers: RasterMessage | null;
  edge: 'top' | 'bottom';
}

export interface LightPageMessage {
  jpeg: ArrayBuffer;
  width: number;
  height: number;
  strip: StripDraw | null;
  layers: RasterMessage | null;
  edge: 'top' | 'bottom';
}

export type DocumentRequest =
  /** `spool` names the file the document is written into as it grows; null keeps it in memory. */
  | { id: number; op: 'begin'; strip: RasterMessage | null; header: boolean; failureText: string; stripFailureText: string; spool: string | null }
  /** A source PDF's bytes, once per document; answers whether its pages can stay vectors. */
  | { id: number; op: 'source'; key: number; bytes: ArrayBuffer }
  /** A raster page whose image an encoding worker compressed; its buffers are moved. */
  | { id: number; op: 'image'; image: PageImageStreams; edge: 'top' | 'bottom' }
  /** Answers whether the page went in as vectors (else nothing was added). */
  | { id: number; op: 'vector'; key: number; page: VectorPageMessage }
  | { id: number; op: 'light'; page: LightPageMessage }
  | { id: number; op: 'finish' };

export type DocumentReply =
  /** `bytes`: the finished document when it was kept in memory. */
  | { id: number; ok: true; done: boolean; bytes: ArrayBuffer | null }
  | { id: number; ok: false; message: string; userFacing: boolean };
