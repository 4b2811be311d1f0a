// Messages between the page and the archive worker.

export type ZipRequest =
  /** First message: where the archive goes (a spool file's name, or null for memory). */
  | { op: 'begin'; spool: string | null }
  /** `compressed`: the bytes are compressed already (an output file), so they are stored in DEFLATE's plain blocks. */
  | { op: 'add'; name: string; data: ArrayBuffer; offset: number; length: number; compressed: boolean }
  | { op: 'finish' };

export type ZipReply =
  /** The finished archive: its bytes, or null when it is all in the spool. */
  | { op: 'done'; bytes: ArrayBuffer | null }
  | { op: 'failed'; message: string };
