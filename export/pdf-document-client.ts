// The only place that knows the PDF document worker exists: one worker per
// document, started when the document begins and ended when it is finished
// or dropped. Calls are answered in the order they were made.
import type { RasterMessage } from '../codec/encode-protocol';
import type { PageImageStreams } from '../codec/pdf-image';
import type { DocumentReply, DocumentRequest, LightPageMessage, VectorPageMessage } from './pdf-document-protocol';

type Request = DocumentRequest extends infer R ? (R extends DocumentRequest ? Omit<R, 'id'> : never) : never;

interface Pending {
  resolve(reply: { done: boolean; bytes: Uint8Array | null }): void;
  reject(error: Error): void;
}

export class PageDocumentClient {
  private worker: Worker | null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  private constructor(private readonly failureText: string) {
    const w = new Worker(new URL('./pdf-document-worker.ts', import.meta.url), { type: 'module' });
    w.onmessage = (event: MessageEvent<DocumentReply>) => {
      const reply = event.data;
      const p = this.pending.get(reply.id);
      if (!p) return;
      this.pending.delete(reply.id);
      if (reply.ok) p.resolve({ done: reply.done, bytes: reply.bytes ? new Uint8Array(reply.bytes) : null });
      else {
        if (!reply.userFacing) console.error('PDF document:', reply.message);
        p.reject(new Error(reply.userFacing ? reply.message : this.failureText));
      }
    };
    // A worker that fails to load or dies takes its open calls with it.
    w.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      console.error('PDF document:', event.message);
      this.drop();
    };
    this.worker = w;
  }

  /**
   * Starts a document; `strip` (straight RGBA) serves the header and the
   * strip of every vector page. With `spool`, the document is written into
   * that spool file as it grows (where the worker can write files).
   */
  static async begin(
    strip: RasterMessage | null,
    header: boolean,
    failureText: string,
    stripFailureText: string,
    spool: string | null = null,
  ): Promise<PageDocumentClient> {
    const client = new PageDocumentClient(failureText);
    try {
      await client.call({ op: 'begin', strip, header, failureText, stripFailureText, spool }, strip ? [strip.data] : []);
    } catch (failure) {
      client.drop();
      throw failure;
    }
    return client;
  }

  private call(request: Request, transfer: Transferable[]): Promise<{ done: boolean; bytes: Uint8Array | null }> {
    const worker = this.worker;
    if (!worker) return Promise.reject(new Error(this.failureText));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ ...request, id } as DocumentRequest, transfer);
      } catch (e) {
        this.pending.delete(id);
        console.error('PDF document:', e);
        reject(new Error(this.failureText));
      }
    });
  }

  /** Hands over a source PDF's bytes (moved); resolves whether its pages can stay vectors. */
  async addSource(key: number, bytes: ArrayBuffer): Promise<boolean> {
    return (await this.call({ op: 'source', key, bytes }, [bytes])).done;
  }

  /** A raster page already compressed; its streams are moved to the worker. */
  async addImage(image: PageImageStreams, edge: 'top' | 'bottom'): Promise<void> {
    const buffers = [image.colour.buffer, ...(image.alpha ? [image.alpha.buffer] : [])] as ArrayBuffer[];
    await this.call({ op: 'image', image, edge }, buffers);
  }

  /** Resolves false when the page could not stay vectors; nothing was added then. */
  async addVector(key: number, page: VectorPageMessage): Promise<boolean> {
    return (await this.call({ op: 'vector', key, page }, page.layers ? [page.layers.data] : [])).done;
  }

  /** A light photo page; its JPEG and layers are moved to the worker. */
  async addLight(page: LightPageMessage): Promise<void> {
    await this.call({ op: 'light', page }, page.layers ? [page.jpeg, page.layers.data] : [page.jpeg]);
  }

  /** The finished document's bytes, or null when all of it is in the spool. */
  async finish(): Promise<Uint8Array | null> {
    return (await this.call({ op: 'finish' }, [])).bytes;
  }

  /** Ends the worker; open calls fail. Safe to call more than once. */
  drop(): void {
    this.worker?.terminate();
    this.worker = null;
    for (const [id, p] of this.pending) {
      this.pending.delete(id);
      p.reject(new Error(this.failureText));
    }
  }
}
