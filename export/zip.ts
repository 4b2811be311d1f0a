// A ZIP archive built in a worker of its own. Entries are handed over (their
// bytes moved, not copied) as items finish. Where the browser allows, the
// worker writes the archive into a spool file as it grows and memory holds
// none of it; else `finish` gives the whole file from memory.
import { Spool, spoolAvailable } from './spool';
import type { ZipReply, ZipRequest } from './zip-protocol';

/** A finished archive: on disk in its spool, or in memory. */
export type ArchiveResult = { spool: Spool; bytes: null } | { spool: null; bytes: Uint8Array };

export class ZipArchive {
  private worker: Worker | null;
  private readonly result: Promise<ArchiveResult>;
  private settle!: { resolve(result: ArchiveResult): void; reject(error: Error): void };
  private readonly failureText: string;
  private readonly spool: Promise<Spool | null>;
  // Every message waits for the spool to be reserved, so the worker gets them in order.
  private posted: Promise<void>;

  /** `failureText` is what the user sees when the archive cannot be built. */
  constructor(failureText: string) {
    this.failureText = failureText;
    this.result = new Promise<ArchiveResult>((resolve, reject) => {
      this.settle = { resolve, reject };
    });
    // Callers may never reach `finish` (an item fails first); keep that rejection quiet.
    this.result.catch(() => undefined);
    const worker = new Worker(new URL('./zip-worker.ts', import.meta.url), { type: 'module' });
    this.spool = spoolAvailable() ? Spool.reserve().catch(() => null) : Promise.resolve(null);
    worker.onmessage = (event: MessageEvent<ZipReply>) => {
      const reply = event.data;
      if (reply.op === 'done') {
        void this.spool.then((spool) =>
          this.settle.resolve(reply.bytes ? { spool: null, bytes: new Uint8Array(reply.bytes) } : { spool: spool!, bytes: null }),
        );
      } else {
        this.fail(reply.message);
      }
      this.stopWorker();
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      this.fail(event.message || 'el proceso del archivo ZIP falló');
      this.stopWorker();
    };
    this.worker = worker;
    this.posted = this.spool.then((spool) => this.post({ op: 'begin', spool: spool?.name ?? null }));
  }

  private fail(reason: string): void {
    console.error('Archivo ZIP:', reason);
    this.settle.reject(new Error(this.failureText));
  }

  private post(request: ZipRequest, transfer: Transferable[] = []): void {
    if (!this.worker) throw new Error(this.failureText);
    this.worker.postMessage(request, transfer);
  }

  private send(request: ZipRequest, transfer: Transferable[] = []): void {
    this.posted = this.posted.then(() => this.post(request, transfer));
    this.posted.catch(() => undefined);
  }

  /**
   * Adds an entry at the archive's root; the bytes are moved to the worker and
   * unusable afterwards. `compressed`: they are compressed already (an output file).
   */
  add(name: string, bytes: Uint8Array, compressed = false): void {
    if (!this.worker) throw new Error(this.failureText);
    let data = bytes;
    if (!(data.buffer instanceof ArrayBuffer)) data = data.slice();
    this.send({ op: 'add', name, data: data.buffer as ArrayBuffer, offset: data.byteOffset, length: data.byteLength, compressed }, [
      data.buffer as ArrayBuffer,
    ]);
  }

  /** The finished archive, once every entry handed over is deflated. */
  finish(): Promise<ArchiveResult> {
    this.send({ op: 'finish' });
    return this.result;
  }

  private stopWorker(): void {
    if (!this.worker) return;
    this.worker.terminate();
    this.worker = null;
  }

  /** Stops the worker and deletes the spool; an unfinished archive is dropped. */
  dispose(): Promise<void> {
    this.stopWorker();
    this.settle.reject(new Error(this.failureText));
    return this.spool.then((spool) => spool?.remove());
  }
}
