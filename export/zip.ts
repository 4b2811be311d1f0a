// A ZIP archive built in a worker of its own. Entries are handed over (their
// bytes moved, not copied) as items finish; nothing of the archive exists
// outside memory until `finish` gives the whole file.
import type { ZipReply, ZipRequest } from './zip-protocol';

export class ZipArchive {
  private worker: Worker | null;
  private readonly result: Promise<Uint8Array>;
  private settle!: { resolve(bytes: Uint8Array): void; reject(error: Error): void };
  private readonly failureText: string;

  /** `failureText` is what the user sees when the archive cannot be built. */
  constructor(failureText: string) {
    this.failureText = failureText;
    this.result = new Promise<Uint8Array>((resolve, reject) => {
      this.settle = { resolve, reject };
    });
    // Callers may never reach `finish` (an item fails first); keep that rejection quiet.
    this.result.catch(() => undefined);
    const worker = new Worker(new URL('./zip-worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<ZipReply>) => {
      const reply = event.data;
      if (reply.op === 'done') this.settle.resolve(new Uint8Array(reply.bytes));
      else this.fail(reply.message);
      this.dispose();
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      this.fail(event.message || 'el proceso del archivo ZIP falló');
      this.dispose();
    };
    this.worker = worker;
  }

  private fail(reason: string): void {
    console.error('Archivo ZIP:', reason);
    this.settle.reject(new Error(this.failureText));
  }

  private post(request: ZipRequest, transfer: Transferable[] = []): void {
    if (!this.worker) throw new Error(this.failureText);
    this.worker.postMessage(request, transfer);
  }

  /** Adds an entry at the archive's root; the bytes are moved to the worker and unusable afterwards. */
  add(name: string, bytes: Uint8Array): void {
    let data = bytes;
    if (!(data.buffer instanceof ArrayBuffer)) data = data.slice();
    this.post({ op: 'add', name, data: data.buffer as ArrayBuffer, offset: data.byteOffset, length: data.byteLength }, [
      data.buffer as ArrayBuffer,
    ]);
  }

  /** The finished archive, once every entry handed over is deflated. */
  finish(): Promise<Uint8Array> {
    this.post({ op: 'finish' });
    return this.result;
  }

  /** Stops the worker; an unfinished archive is dropped. */
  dispose(): void {
    if (!this.worker) return;
    this.worker.terminate();
    this.worker = null;
    this.settle.reject(new Error(this.failureText));
  }
}
