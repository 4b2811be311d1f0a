// Finds the faces in a photo in a worker of its own, on a copy scaled down
// for the detector, and answers with the zones that hide them. The worker,
// the library and the weights are the page's own resources, fetched the
// first time a photo is searched; nothing is loaded before.
import manifestUrl from '@vladmandic/face-api/model/ssd_mobilenetv1_model-weights_manifest.json?url';
import weightsUrl from '@vladmandic/face-api/model/ssd_mobilenetv1_model.bin?url';
import wasmUrl from '@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm.wasm?url';
import wasmSimdUrl from '@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm-simd.wasm?url';
import { zoneOfFaceBox, type FaceZone } from '../compose/face-mosaic';
import { imageSize, type DrawableImage } from '../compose/image-size';
import type { FaceFromWorker, FaceModelUrls, FaceToWorker } from './face-detect-protocol';
import { testableBuild } from '../bridge/globals';

/** The longest side of the copy the detector sees (chosen in bench/faces-detect.mjs). */
export const FACE_DETECT_SIDE = 640;

interface Pending {
  resolve(zones: FaceZone[]): void;
  reject(error: Error): void;
}

declare global {
  interface Window {
    /** Testable builds: where the weights are fetched from instead, for the failure path. */
    __rtvFaceModelUrls?: Partial<FaceModelUrls>;
    /** Testable builds: how many detector workers were started. */
    __rtvFaceWorkersStarted?: number;
    /** Testable builds: the worker's own times of the last search, in ms. */
    __rtvFaceTimes?: { load: number; detect: number; backend: string };
  }
}

const testable = testableBuild();

/** Detectors at most: a second starts only while the first is busy (a batch's searches, a save), where there are two cores. */
export const FACE_WORKERS = typeof navigator !== 'undefined' && (navigator.hardwareConcurrency ?? 1) >= 2 ? 2 : 1;

interface Detector {
  worker: Worker;
  pending: Map<number, Pending>;
}

const detectors: Detector[] = [];
let nextId = 1;

/** Ends a detector that failed and rejects what it still had to answer. */
function failAll(detector: Detector, reason: string): void {
  detector.worker.terminate();
  const at = detectors.indexOf(detector);
  if (at >= 0) detectors.splice(at, 1);
  for (const p of detector.pending.values()) p.reject(new Error(reason));
  detector.pending.clear();
}

function started(): Detector {
  const idle = detectors.find((d) => d.pending.size === 0);
  if (idle) return idle;
  if (detectors.length >= FACE_WORKERS) return detectors.reduce((a, b) => (b.pending.size < a.pending.size ? b : a));
  const w = new Worker(new URL('./face-detect-worker.ts', import.meta.url), { type: 'module', name: 'faces' });
  if (testable) window.__rtvFaceWorkersStarted = (window.__rtvFaceWorkersStarted ?? 0) + 1;
  const detector: Detector = { worker: w, pending: new Map() };
  w.onmessage = (event: MessageEvent<FaceFromWorker>) => {
    const reply = event.data;
    const p = detector.pending.get(reply.id);
    if (!p) return;
    detector.pending.delete(reply.id);
    if (reply.ok) {
      if (testable) window.__rtvFaceTimes = { ...reply.ms, backend: reply.backend };
      p.resolve(reply.boxes.map(([x, y, width, height]) => zoneOfFaceBox({ x, y, width, height })));
    } else p.reject(new Error(reply.reason));
  };
  w.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    failAll(detector, event.message || 'face detector worker failed');
  };
  detectors.push(detector);
  return detector;
}

/** The zones hiding every face found in `photo`, in its relative units; rejects when the detector cannot run. */
export async function findFaces(photo: DrawableImage): Promise<FaceZone[]> {
  const { width, height } = imageSize(photo);
  if (width <= 0 || height <= 0) return [];
  const k = Math.min(1, FACE_DETECT_SIDE / Math.max(width, height));
  const bitmap = await createImageBitmap(photo as ImageBitmapSource, {
    resizeWidth: Math.max(1, Math.round(width * k)),
    resizeHeight: Math.max(1, Math.round(height * k)),
    resizeQuality: 'high',
  });
  const detector = started();
  const id = nextId++;
  return new Promise<FaceZone[]>((resolve, reject) => {
    detector.pending.set(id, { resolve, reject });
    const model: FaceModelUrls = { manifest: manifestUrl, weights: weightsUrl, wasm: wasmUrl, wasmSimd: wasmSimdUrl, ...(testable ? window.__rtvFaceModelUrls : {}) };
    const request: FaceToWorker = { id, model, bitmap };
    detector.worker.postMessage(request, [bitmap]);
  });
}
