// Messages between the page and the HEIC worker.

export interface HeicRequest {
  id: number;
  /** The file's bytes, transferred. */
  bytes: ArrayBuffer;
}

export type HeicReply =
  | { id: number; ok: true; png: ArrayBuffer; width: number; height: number; profiled: boolean }
  | { id: number; ok: false; reason: string };
