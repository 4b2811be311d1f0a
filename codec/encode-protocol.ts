// Messages between the page and the encoding worker.

export interface RasterMessage {
  width: number;
  height: number;
  /** Straight RGBA bytes, transferred. */
  data: ArrayBuffer;
}

/** A composition to become a PDF page's image, compressed in a worker. */
export interface PdfImageMessage {
  composition: RasterMessage;
  /** The strip's edge, which the shadow falls away from. */
  edge: 'top' | 'bottom';
  failureText: string;
}

interface BytesPart {
  bytes: ArrayBuffer;
  offset: number;
  length: number;
}

export type EncodeRequest =
  | ({ id: number; op: 'pdf-image' } & PdfImageMessage)
  | { id: number; op: 'png'; image: RasterMessage; failureText: string }
  | { id: number; op: 'jpeg'; image: RasterMessage; quality: number; failureText: string }
  /** Answers one byte: 1 when the worker can encode JPEG itself. */
  | { id: number; op: 'jpeg-support'; failureText: string }
  | {
      id: number;
      op: 'pdf';
      /** The composition; the worker casts its shadow. */
      composition: RasterMessage;
      /** The strip's edge, which the shadow falls away from. */
      edge: 'top' | 'bottom';
      strip: RasterMessage | null;
      failureText: string;
    };

export type EncodeReply =
  | ({
      id: number;
      ok: true;
      /** 'pdf-image': the colour stream is `bytes`; this says what it is. */
      image?: { width: number; height: number; opaque: boolean; alpha: BytesPart | null };
    } & BytesPart)
  | { id: number; ok: false; message: string; userFacing: boolean };
