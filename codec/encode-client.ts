// The only place that knows the encoding worker exists. Calls are matched to
// answers by id; the worker is started on first use and can be let go when a
// save is over, which returns its memory.
import type { EncodeReply, EncodeRequest } from './encode-protocol';

type Request = EncodeRequest extends infer R ? (R extends EncodeRequest ? Omit<R, 'id'> : never) : never;

interface Pending {
  resolve(bytes: Uint8Array): void;
  reject(error: Error): void;
  failureText: string;
}

let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

function failAll(reason: string): void {
  for (const [id, p] of pending) {
    pending.delete(id);
    console.error('Codificador:', reason);
    p.reject(new Error(p.failureText));
  }
}

function start(): Worker {
  if (worker) return worker;
  const w = new Worker(new URL('./encode-worker.ts', import.meta.url), { type: 'module' });
  w.onmessage = (event: MessageEvent<EncodeReply>) => {
    const reply = event.data;
    const p = pending.get(reply.id);
    if (!p) return;
    pending.delete(reply.id);
    if (reply.ok) {
      p.resolve(new Uint8Array(reply.bytes, reply.offset, reply.length));
    } else {
      if (!reply.userFacing) console.error('Codificador:', reply.message);
      p.reject(new Error(reply.userFacing ? reply.message : p.failureText));
    }
  };
  // A worker that fails to load or dies takes its open calls with it.
  w.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    if (worker === w) worker = null;
    w.terminate();
    failAll(event.message || 'el proceso de codificación falló');
  };
  w.onmessageerror = () => failAll('mensaje ilegible');
  worker = w;
  return w;
}

/** Runs one request in the worker; the buffers in `transfer` are moved there. */
export function runInEncoder(request: Request, transfer: Transferable[]): Promise<Uint8Array> {
  const id = nextId++;
  return new Promise<Uint8Array>((resolve, reject) => {
    pending.set(id, { resolve, reject, failureText: request.failureText });
    try {
      start().postMessage({ ...request, id } as EncodeRequest, transfer);
    } catch (e) {
      pending.delete(id);
      console.error('Codificador:', e);
      reject(new Error(request.failureText));
    }
  });
}

/** Ends the worker once nothing is waiting on it. */
export function releaseEncoder(): void {
  if (worker && pending.size === 0) {
    worker.terminate();
    worker = null;
  }
}
