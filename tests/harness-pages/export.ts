// Test page: exposes the output encoders on `window.exportTest` so end-to-end
// tests and benchmarks can run them in the real web view, with a watch on the
// page's event loop.
import { createCompositionState, type CompositionState, type DecodedImage } from '../../compose/state';
import { composeOutputCanvas, releaseCanvas } from '../../export/compose-output';
import { encodeCanvas, encodeOutput, MAX_CANVAS_PIXELS } from '../../export/encode';
import { buildPdfPage, encodeStripPng, makeShadowCanvas } from '../../export/pdf-page';
import { releaseEncoder } from '../../export/encode-client';
import { stampFontReady } from '../../compose/stamp-font';

const images = new Map<string, DecodedImage>();

async function decode(blob: Blob): Promise<DecodedImage> {
  const img = new Image();
  const url = URL.createObjectURL(blob);
  try {
    img.src = url;
    await img.decode();
  } finally {
    URL.revokeObjectURL(url);
  }
  return img;
}

/** Decodes file bytes given as base64 into an <img> stored under `id`. */
async function loadImage(id: string, base64: string, type = 'image/jpeg'): Promise<[number, number]> {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  const img = await decode(new Blob([bytes], { type }));
  images.set(id, img);
  return [img.naturalWidth, img.naturalHeight];
}

/** A flat test image (its right half transparent with `clearRight`), stored as an <img> under `id`. */
async function makeImage(id: string, width: number, height: number, fill: string, clearRight = false): Promise<void> {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  const ctx = c.getContext('2d')!;
  ctx.fillStyle = fill;
  ctx.fillRect(0, 0, clearRight ? width >> 1 : width, height);
  const blob = await new Promise<Blob | null>((r) => c.toBlob(r, 'image/png'));
  images.set(id, await decode(blob!));
}

/**
 * Watches the event loop with a 10 ms interval timer: the longest gap beyond
 * the interval is how long the page could not answer.
 */
function watchLoop(): () => number {
  const interval = 10;
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last - interval);
    last = now;
  }, interval);
  return () => {
    clearInterval(timer);
    longest = Math.max(longest, performance.now() - last - interval);
    return Math.max(0, longest);
  };
}

const idle = () => new Promise((r) => setTimeout(r, 50));

export interface RunArgs {
  photo: string;
  strip?: string | null;
  output: 'png' | 'jpg' | 'pdf';
  state?: Partial<CompositionState>;
}

function stateOf(args: RunArgs): CompositionState {
  const state = { ...createCompositionState(), ...(args.state ?? {}) };
  state.logoImage = args.strip ? images.get(args.strip)! : null;
  state.outputFormat = args.output;
  return state;
}

/** Composes and encodes one item as the save pipeline does; times both and the longest stall. */
async function run(args: RunArgs) {
  const state = stateOf(args);
  await idle();
  const stop = watchLoop();
  const t0 = performance.now();
  const canvas = composeOutputCanvas(images.get(args.photo)!, state, new Date(2024, 2, 5));
  const size = [canvas.width, canvas.height];
  const t1 = performance.now();
  let bytes: Uint8Array;
  try {
    bytes = (await encodeOutput(canvas, args.output, state)).bytes;
  } finally {
    releaseCanvas(canvas);
  }
  const t2 = performance.now();
  const stall = stop();
  return { size, composeMs: t1 - t0, encodeMs: t2 - t1, totalMs: t2 - t0, stallMs: stall, bytes: bytes.length };
}

/** Runs `fn` and gives the message it raised, or '' when it did not raise. */
async function failureOf(fn: () => unknown): Promise<string> {
  try {
    await fn();
    return '';
  } catch (e) {
    return e instanceof Error ? e.message : `not an error: ${String(e)}`;
  }
}

function filledCanvas(width: number, height: number, fill: string | null): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  if (fill) {
    const ctx = c.getContext('2d')!;
    ctx.fillStyle = fill;
    ctx.fillRect(0, 0, width, height);
  }
  return c;
}

/** The silent-failure cases of the encoders: each must raise its message. */
async function failures() {
  const overLimit = { width: 16384, height: 16385 } as HTMLCanvasElement;
  const state = createCompositionState();
  return {
    pngOverLimit: await failureOf(() => encodeCanvas(overLimit, 'image/png', 1)),
    jpegOverLimit: await failureOf(() => encodeCanvas(overLimit, 'image/jpeg', 0.92)),
    pdfOverLimit: await failureOf(() => buildPdfPage(overLimit, state)),
    shadowOverLimit: await failureOf(() => makeShadowCanvas({ width: 16300, height: 16300 } as HTMLCanvasElement, 'bottom')),
    pngBlank: await failureOf(() => encodeCanvas(filledCanvas(300, 200, null), 'image/png', 1)),
    jpegBlank: await failureOf(() => encodeCanvas(filledCanvas(300, 200, null), 'image/jpeg', 0.92)),
    pdfBlank: await failureOf(() => buildPdfPage(filledCanvas(300, 200, null), state)),
    // JPEG cannot hold a side over 65,500 px; the web view's encoder then gives nothing.
    jpegTooWide: await failureOf(() => encodeCanvas(filledCanvas(66000, 4, '#336699'), 'image/jpeg', 0.92)),
    pngFine: await failureOf(() => encodeCanvas(filledCanvas(300, 200, '#336699'), 'image/png', 1)),
  };
}

/** Alpha of points of the shadow canvas of an opaque 200 x 100 composition. */
function shadowAlpha(position: 'top' | 'bottom', points: Array<[number, number]>) {
  const shadow = makeShadowCanvas(filledCanvas(200, 100, '#204080'), position);
  const ctx = shadow.getContext('2d')!;
  const out = { width: shadow.width, height: shadow.height, alpha: points.map(([x, y]) => ctx.getImageData(x, y, 1, 1).data[3]) };
  releaseCanvas(shadow);
  return out;
}

/** The strip re-encoded for the PDF header, decoded again. */
async function stripRoundTrip(id: string) {
  const url = await encodeStripPng(images.get(id)!);
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = filledCanvas(img.naturalWidth, img.naturalHeight, null);
  const ctx = c.getContext('2d')!;
  ctx.drawImage(img, 0, 0);
  const corner = Array.from(ctx.getImageData(img.naturalWidth - 1, 0, 1, 1).data);
  const origin = Array.from(ctx.getImageData(0, 0, 1, 1).data);
  return { prefix: url.slice(0, 22), size: [img.naturalWidth, img.naturalHeight], origin, corner };
}

/** Bytes of one encoded output, as base64, for checks with outside tools. */
async function encodeToBase64(args: RunArgs): Promise<string> {
  const state = stateOf(args);
  const canvas = composeOutputCanvas(images.get(args.photo)!, state, new Date(2024, 2, 5));
  try {
    const { bytes } = await encodeOutput(canvas, args.output, state);
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(bin);
  } finally {
    releaseCanvas(canvas);
  }
}

const api = { loadImage, makeImage, run, failures, shadowAlpha, stripRoundTrip, encodeToBase64, releaseEncoder, MAX_CANVAS_PIXELS };

declare global {
  interface Window {
    exportTest: typeof api;
    exportTestReady: Promise<boolean>;
  }
}

window.exportTest = api;
window.exportTestReady = stampFontReady().then(() => true);
