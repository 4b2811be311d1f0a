// Messages between the page and the archive worker.

export type ZipRequest =
  | { op: 'add'; name: string; data: ArrayBuffer; offset: number; length: number }
  | { op: 'finish' };

export type ZipReply =
  | { op: 'done'; bytes: ArrayBuffer }
  | { op: 'failed'; message: string };
