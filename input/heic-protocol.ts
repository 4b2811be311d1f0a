// Messages between the page and the HEIC workers.

export interface HeicRequest {
  id: number;
  /** The file's bytes, transferred. */
  bytes: ArrayBuffer;
}

export type HeicToWorker =
  /** The decoder another worker compiled; a worker without it compiles its own on its first file. */
  | { kind: 'decoder'; module: WebAssembly.Module }
  | ({ kind: 'decode' } & HeicRequest);

export type HeicFromWorker =
  /** The worker compiled the decoder: here it is for the others, or null when compiling or sending it failed. */
  | { kind: 'decoder'; module: WebAssembly.Module | null }
  | ({ kind: 'reply' } & HeicReply);

export type HeicReply =
  | { id: number; ok: true; png: ArrayBuffer; width: number; height: number; profiled: boolean }
  | { id: number; ok: false; reason: string };
