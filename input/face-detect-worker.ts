// Finds faces off the page's thread with the SSD MobileNet v1 detector of
// @vladmandic/face-api on TensorFlow.js's WebAssembly backend (its CPU
// backend where WebAssembly cannot start; no WebGL), so the same worker runs
// in the program's web view and in a browser. The backend and the weights are
// fetched on the first request only.
//
// The library only knows a window or Node: in a worker it has no environment
// and throws on its first look at the input, and its `detectAllFaces` task
// swallows that throw (its `then` has no rejection path), so the call never
// settles. The worker gives it an environment of its own and calls the
// network's `locateFaces`, an ordinary promise that also carries failures.
import * as faceapi from '@vladmandic/face-api';
import type { FaceFromWorker, FaceModelUrls, FaceToWorker } from './face-detect-protocol';

/** Below this score a box is not taken for a face (chosen in bench/faces-detect.mjs). */
const MIN_CONFIDENCE = 0.3;

let loading: Promise<void> | null = null;

/** What the library needs of a DOM, from what a worker has; no element is ever made here. */
function workerEnvironment(): faceapi.Environment {
  const none = (what: string) => () => {
    throw new Error(`no ${what} in a worker`);
  };
  // Never an instance of these: inputs here are tensors.
  class NoElement {}
  return {
    Canvas: OffscreenCanvas as never,
    CanvasRenderingContext2D: OffscreenCanvasRenderingContext2D as never,
    Image: NoElement as never,
    ImageData,
    Video: NoElement as never,
    createCanvasElement: () => new OffscreenCanvas(1, 1) as never,
    createImageElement: none('image element'),
    createVideoElement: none('video element'),
    fetch: (url, init) => fetch(url, init),
    readFile: none('file system'),
  };
}

// The bundle's own TensorFlow.js: its published types leave out the backend calls.
const tf = faceapi.tf as typeof faceapi.tf & {
  setBackend(name: string): Promise<boolean>;
  ready(): Promise<void>;
  getBackend(): string;
  setWasmPaths(files: Record<string, string>): void;
};

/** WebAssembly, else the CPU backend: chosen by name, since left to itself TensorFlow.js would try WebGL first. */
async function startBackend(urls: FaceModelUrls): Promise<void> {
  // No threads: a page that is not cross-origin isolated has no shared memory.
  tf.setWasmPaths({ 'tfjs-backend-wasm.wasm': urls.wasm, 'tfjs-backend-wasm-simd.wasm': urls.wasmSimd, 'tfjs-backend-wasm-threaded-simd.wasm': urls.wasmSimd });
  try {
    if (await tf.setBackend('wasm')) return;
  } catch (failure) {
    console.warn('WebAssembly backend unavailable, using the CPU backend:', failure);
  }
  if (!(await tf.setBackend('cpu'))) throw new Error('no TensorFlow.js backend');
}

async function fetched<T>(url: string, read: (r: Response) => Promise<T>): Promise<T> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`HTTP ${r.status} ${url}`);
  return read(r);
}

async function load(urls: FaceModelUrls): Promise<void> {
  faceapi.env.setEnv(workerEnvironment());
  await startBackend(urls);
  await tf.ready();
  const [manifest, weights] = await Promise.all([
    fetched(urls.manifest, (r) => r.json() as Promise<Array<{ weights: Parameters<typeof faceapi.tf.io.decodeWeights>[1] }>>),
    fetched(urls.weights, (r) => r.arrayBuffer()),
  ]);
  faceapi.nets.ssdMobilenetv1.loadFromWeightMap(faceapi.tf.io.decodeWeights(weights, manifest[0].weights));
}

function rgbOf(bitmap: ImageBitmap): Int32Array {
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2D context');
  ctx.drawImage(bitmap, 0, 0);
  const rgba = ctx.getImageData(0, 0, width, height).data;
  const rgb = new Int32Array(width * height * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

async function detect(request: FaceToWorker): Promise<FaceFromWorker> {
  const { id, bitmap } = request;
  try {
    const t0 = performance.now();
    loading ??= load(request.model).catch((e: unknown) => {
      // The next request tries again.
      loading = null;
      throw e;
    });
    await loading;
    const t1 = performance.now();
    const { width, height } = bitmap;
    const input = faceapi.tf.tensor3d(rgbOf(bitmap), [height, width, 3], 'int32');
    try {
      const found = await faceapi.nets.ssdMobilenetv1.locateFaces(input, new faceapi.SsdMobilenetv1Options({ minConfidence: MIN_CONFIDENCE }));
      const boxes = found.map((d): [number, number, number, number] => [d.box.x / width, d.box.y / height, d.box.width / width, d.box.height / height]);
      return { id, ok: true, boxes, backend: tf.getBackend(), ms: { load: t1 - t0, detect: performance.now() - t1 } };
    } finally {
      input.dispose();
    }
  } catch (e) {
    return { id, ok: false, reason: e instanceof Error ? e.message : String(e) };
  } finally {
    bitmap.close();
  }
}

self.onmessage = (event: MessageEvent<FaceToWorker>) => {
  void detect(event.data).then((reply) => self.postMessage(reply));
};
