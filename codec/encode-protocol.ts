// Messages between the page and the encoding worker.

export interface RasterMessage {
  width: number;
  height: number;
  /** Straight RGBA bytes, transferred. */
  data: ArrayBuffer;
}

export type EncodeRequest =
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
  | { id: number; ok: true; bytes: ArrayBuffer; offset: number; length: number }
  | { id: number; ok: false; message: string; userFacing: boolean };
