// HEIC/HEIF files through libheif built for the web, in a worker of its own.
// The worker and the decoder are their own resources, fetched the first time
// a HEIC file is decoded; the worker is kept for the life of the page.
import shared from '../values/shared.json';
import { withName } from '../values/with-name';
import type { HeicReply, HeicRequest } from './heic-protocol';

let worker: Worker | null = null;
let workersStarted = 0;
let nextId = 1;
const pending = new Map<number, { resolve(reply: HeicReply): void; reject(error: Error): void }>();

function failAll(reason: string): void {
  for (const [id, p] of pending) {
    pending.delete(id);
    p.reject(new Error(reason));
  }
}

function start(): Worker {
  if (worker) return worker;
  const w = new Worker(new URL('./heic-worker.ts', import.meta.url), { type: 'module', name: 'heic' });
  workersStarted++;
  w.onmessage = (event: MessageEvent<HeicReply>) => {
    const p = pending.get(event.data.id);
    if (!p) return;
    pending.delete(event.data.id);
    p.resolve(event.data);
  };
  // A worker that fails to load or dies takes its open calls with it; the
  // next HEIC file starts a new one.
  w.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    if (worker === w) worker = null;
    w.terminate();
    failAll(event.message || 'el decodificador HEIC falló');
  };
  worker = w;
  return w;
}

function decodeInWorker(bytes: ArrayBuffer): Promise<HeicReply> {
  const id = nextId++;
  return new Promise<HeicReply>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      const request: HeicRequest = { id, bytes };
      start().postMessage(request, [bytes]);
    } catch (e) {
      pending.delete(id);
      reject(e instanceof Error ? e : new Error(String(e)));
    }
  });
}

declare global {
  interface Window {
    __rtvHeicWorkersStarted?: () => number;
  }
}
// The testable program lets its tests see that the decoder is fetched only on first use.
if (typeof window !== 'undefined' && window.__RTV_TESTABLE__ === true) window.__rtvHeicWorkersStarted = () => workersStarted;

/** Files that are already JPEG, PNG or GIF are refused, as a HEIC converter does. */
function browserReadable(bytes: ArrayBuffer): boolean {
  const b = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
  const png = b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
  const gif = b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38;
  const jpeg = b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
  return png || gif || jpeg;
}

/**
 * Converts a HEIC/HEIF file to PNG bytes: its primary image, turned and
 * mirrored as the file says, in the colours of its ICC profile when it has one.
 */
export async function convertHeicToPng(file: File): Promise<Blob> {
  const failed = withName(shared.messages.heicUnreadable, file.name);
  try {
    const bytes = await file.arrayBuffer();
    if (browserReadable(bytes)) throw new Error('ya es una imagen legible');
    const reply = await decodeInWorker(bytes);
    if (!reply.ok) throw new Error(reply.reason);
    return new Blob([reply.png], { type: 'image/png' });
  } catch (failure) {
    console.warn(failed, failure);
    throw new Error(failed);
  }
}
