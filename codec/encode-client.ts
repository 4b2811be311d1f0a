// The only place that knows the encoding workers exist. Calls are matched to
// answers by id; each call goes to the pool's least busy worker, so two items
// encode at once where the machine has the cores. Workers are started on
// first use and can be let go when a save is over, which returns their memory.
import type { EncodeReply, EncodeRequest, PdfImageMessage } from './encode-protocol';
import type { PageImageStreams } from './pdf-image';

type Request = EncodeRequest extends infer R ? (R extends EncodeRequest ? Omit<R, 'id'> : never) : never;
type Answer = Extract<EncodeReply, { ok: true }>;

interface Pending {
  resolve(reply: Answer): void;
  reject(error: Error): void;
  failureText: string;
}

/** Workers in the pool: two where the browser reports at least two cores (as for HEIC), else one. */
export const ENCODE_WORKERS = typeof navigator !== 'undefined' && (navigator.hardwareConcurrency ?? 1) >= 2 ? 2 : 1;

interface Slot {
  worker: Worker;
  pending: Map<number, Pending>;
}

const slots: Array<Slot | null> = Array.from({ length: ENCODE_WORKERS }, () => null);
let nextId = 1;

function failAll(slot: Slot, reason: string): void {
  for (const [id, p] of slot.pending) {
    slot.pending.delete(id);
    console.error('Encoder:', reason);
    p.reject(new Error(p.failureText));
  }
}

function start(index: number): Slot {
  const running = slots[index];
  if (running) return running;
  const w = new Worker(new URL('./encode-worker.ts', import.meta.url), { type: 'module' });
  const slot: Slot = { worker: w, pending: new Map() };
  w.onmessage = (event: MessageEvent<EncodeReply>) => {
    const reply = event.data;
    const p = slot.pending.get(reply.id);
    if (!p) return;
    slot.pending.delete(reply.id);
    if (reply.ok) {
      p.resolve(reply);
    } else {
      if (!reply.userFacing) console.error('Encoder:', reply.message);
      p.reject(new Error(reply.userFacing ? reply.message : p.failureText));
    }
  };
  // A worker that fails to load or dies takes its open calls with it.
  w.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    if (slots[index] === slot) slots[index] = null;
    w.terminate();
    failAll(slot, event.message || 'the encoding worker failed');
  };
  w.onmessageerror = () => failAll(slot, 'unreadable message');
  slots[index] = slot;
  return slot;
}

/** The running worker with the fewest open calls, or a new one while the pool is not full. */
function leastBusy(): Slot {
  let best = -1;
  for (let i = 0; i < slots.length; i++) {
    const slot = slots[i];
    if (!slot) return start(i);
    if (best < 0 || slot.pending.size < slots[best]!.pending.size) best = i;
  }
  return slots[best]!;
}

function call(request: Request, transfer: Transferable[]): Promise<Answer> {
  const id = nextId++;
  return new Promise<Answer>((resolve, reject) => {
    let slot: Slot | null = null;
    try {
      slot = leastBusy();
      slot.pending.set(id, { resolve, reject, failureText: request.failureText });
      slot.worker.postMessage({ ...request, id } as EncodeRequest, transfer);
    } catch (e) {
      slot?.pending.delete(id);
      console.error('Encoder:', e);
      reject(new Error(request.failureText));
    }
  });
}

const bytesOf = (part: { bytes: ArrayBuffer; offset: number; length: number }) => new Uint8Array(part.bytes, part.offset, part.length);

/** Runs one request in a worker; the buffers in `transfer` are moved there. */
export async function runInEncoder(request: Exclude<Request, { op: 'pdf-image' }>, transfer: Transferable[]): Promise<Uint8Array> {
  return bytesOf(await call(request, transfer));
}

/** Compresses a composition's raster (moved to the worker) into a PDF page's image. */
export async function compressPdfImage(request: PdfImageMessage): Promise<PageImageStreams> {
  const reply = await call({ op: 'pdf-image', ...request }, [request.composition.data]);
  const image = reply.image;
  if (!image) throw new Error(request.failureText);
  return { width: image.width, height: image.height, opaque: image.opaque, colour: bytesOf(reply), alpha: image.alpha ? bytesOf(image.alpha) : null };
}

/** Ends the workers that have nothing left to do. */
export function releaseEncoder(): void {
  for (let i = 0; i < slots.length; i++) {
    const slot = slots[i];
    if (slot && slot.pending.size === 0) {
      slot.worker.terminate();
      slots[i] = null;
    }
  }
}
