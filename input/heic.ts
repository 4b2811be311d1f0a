// HEIC/HEIF files through libheif built for the web, in workers of their own.
// The workers and the decoder are their own resources, fetched the first time
// a HEIC file is decoded. Up to two workers decode side by side (a second one
// starts only when a second file is waiting); they are kept for the life of
// the page. The decoder is compiled once, by the first worker, and handed to
// the others (the web app's security policy keeps WebAssembly out of the page
// itself; holding and passing on a compiled module is allowed).
import shared from '../values/shared.json';
import { withName } from '../values/with-name';
import type { HeicFromWorker, HeicReply, HeicRequest, HeicToWorker } from './heic-protocol';
import { testableBuild } from '../bridge/globals';

/** Each worker holds a photo's worth of decoder memory while it decodes: two at most. */
export const HEIC_WORKERS = 2;

interface Call {
  request: HeicRequest;
  resolve(reply: HeicReply): void;
  reject(error: Error): void;
}

interface Slot {
  worker: Worker;
  /** Settles once the worker has the compiled decoder or is to compile its own. */
  ready: Promise<void>;
  /** The call this worker is decoding, if any. */
  call: Call | null;
}

const slots: Slot[] = [];
const waiting: Call[] = [];
let workersStarted = 0;
let compiles = 0;
let nextId = 1;
/** The decoder a worker compiled, for the workers started after it. */
let decoder: WebAssembly.Module | null = null;
/** The worker compiling the decoder, and the workers waiting for it. */
let compiling: Slot | null = null;
let awaitingDecoder: Array<(module: WebAssembly.Module | null) => void> = [];

declare global {
  interface Window {
    __rtvHeicWorkersStarted?: () => number;
    /** Testable builds: how many workers compiled the decoder themselves. */
    __rtvHeicCompiles?: () => number;
    /** Testable builds: fewer HEIC decodes at once than the limit (the pool's, the engine's), for the benchmark. */
    __rtvHeicWorkerLimit?: number;
  }
}

const testable = testableBuild();
// The testable program lets its tests see that the decoder is fetched only on first use.
if (testable) {
  window.__rtvHeicWorkersStarted = () => workersStarted;
  window.__rtvHeicCompiles = () => compiles;
}

/** HEIC decodes side by side: the pool's workers, or the engine's decodes in a batch. */
export function heicDecodeLimit(): number {
  const cap = testable ? window.__rtvHeicWorkerLimit : undefined;
  return cap !== undefined && cap >= 1 ? Math.min(cap, HEIC_WORKERS) : HEIC_WORKERS;
}

/** The compiling worker is done: the waiting ones get its decoder, or compile their own without it. */
function decoderSettled(module: WebAssembly.Module | null): void {
  compiling = null;
  decoder ??= module;
  const waiters = awaitingDecoder;
  awaitingDecoder = [];
  for (const hand of waiters) hand(decoder);
}

function handDecoder(worker: Worker, module: WebAssembly.Module | null): void {
  if (!module) return;
  try {
    worker.postMessage({ kind: 'decoder', module } satisfies HeicToWorker);
  } catch (failure) {
    // The worker compiles the decoder itself.
    console.warn(failure);
  }
}

function settle(slot: Slot, message: HeicFromWorker): void {
  if (message.kind === 'decoder') {
    compiles++;
    if (compiling === slot || !decoder) decoderSettled(message.module);
    return;
  }
  const call = slot.call;
  if (!call || call.request.id !== message.id) return;
  slot.call = null;
  call.resolve(message);
  dispatch();
}

/** A worker that fails to load or dies takes its own call with it; the next file starts a new one. */
function drop(slot: Slot, reason: string): void {
  const at = slots.indexOf(slot);
  if (at >= 0) slots.splice(at, 1);
  slot.worker.terminate();
  if (compiling === slot) decoderSettled(null);
  const call = slot.call;
  slot.call = null;
  call?.reject(new Error(reason));
  dispatch();
}

function startWorker(): Slot {
  const worker = new Worker(new URL('./heic-worker.ts', import.meta.url), { type: 'module', name: 'heic' });
  workersStarted++;
  const slot: Slot = { worker, ready: Promise.resolve(), call: null };
  if (decoder) handDecoder(worker, decoder);
  else if (compiling) slot.ready = new Promise<void>((done) => awaitingDecoder.push((module) => done(handDecoder(worker, module))));
  else compiling = slot;
  worker.onmessage = (event: MessageEvent<HeicFromWorker>) => settle(slot, event.data);
  // Only the decoder can fail to arrive here; replies are plain data.
  worker.onmessageerror = () => {
    if (compiling === slot) decoderSettled(null);
  };
  worker.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    drop(slot, event.message || 'el decodificador HEIC falló');
  };
  slots.push(slot);
  return slot;
}

/** Hands waiting calls to idle workers, starting one more while under the limit. */
function dispatch(): void {
  while (waiting.length > 0) {
    let slot = slots.find((s) => s.call === null);
    if (!slot && slots.length < heicDecodeLimit()) slot = startWorker();
    if (!slot) return;
    const call = waiting.shift()!;
    slot.call = call;
    post(slot, call);
  }
}

function post(slot: Slot, call: Call): void {
  // Messages keep their order: the decoder reaches a new worker before its first file.
  void slot.ready.then(() => {
    if (slot.call !== call) return;
    try {
      slot.worker.postMessage({ kind: 'decode', ...call.request } satisfies HeicToWorker, [call.request.bytes]);
    } catch (e) {
      slot.call = null;
      call.reject(e instanceof Error ? e : new Error(String(e)));
      dispatch();
    }
  });
}

function decodeInWorker(bytes: ArrayBuffer): Promise<HeicReply> {
  return new Promise<HeicReply>((resolve, reject) => {
    waiting.push({ request: { id: nextId++, bytes }, resolve, reject });
    dispatch();
  });
}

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
 * mirrored as the file says, in the colours of its ICC profile or nclx box.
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
