// Messages between the page and the face detector's worker.

/** Where the worker fetches the detector's weights: the page's own resources. */
export interface FaceModelUrls {
  manifest: string;
  weights: string;
  /** TensorFlow.js's WebAssembly backend, plain and with SIMD. */
  wasm: string;
  wasmSimd: string;
}

export interface FaceToWorker {
  id: number;
  model: FaceModelUrls;
  /** A copy of the photo already scaled down for the detector, transferred. */
  bitmap: ImageBitmap;
}

/** Face boxes as fractions of the photo's width and height: [x, y, width, height]. */
export type FaceFromWorker =
  | { id: number; ok: true; boxes: Array<[number, number, number, number]>; backend: string; ms: { load: number; detect: number } }
  | { id: number; ok: false; reason: string };
