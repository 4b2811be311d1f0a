// Test page: exposes the output encoders on `window.exportTest` so end-to-end
// tests and benchmarks can run them in the real web view, with a watch on the
// page's event loop.
import { createCompositionState, type CompositionState, type DecodedImage } from '../../compose/state';
import { composeOutputCanvas, releaseCanvas } from '../../export/compose-output';
import { encodeCanvas, encodeOutput, MAX_CANVAS_PIXELS } from '../../export/encode';
import { buildPdfPage, encodeStripPng, makeShadowCanvas } from '../../export/pdf-page';
import { releaseEncoder } from '../../codec/encode-client';
import { composeAndEncode } from '../../export/sinks/file-or-archive-page';
import { downloadInBrowser } from '../../export/save-target';
import { shadowRaster } from '../../codec/shadow';
import { encodePng } from '../../codec/png-encode';
import { deflateImageRows, pdfImageStreams, upFilteredRows } from '../../codec/flate-image';
import { onePagePdf } from '../../codec/pdf-document';
import { SHADOW_FAILED, STRIP_FAILED } from '../../codec/messages';
import { stampFontReady } from '../../compose/stamp-font';
import { imageSize } from '../../compose/image-size';
import { decodeSource } from '../../input/decode';
import { readCaptureDate } from '../../input/capture-date';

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
  const { width, height } = imageSize(img);
  return [width, height];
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
  // As the save pipeline does it for a single result.
  const { bytes } = await composeAndEncode(images.get(args.photo)!, state, new Date(2024, 2, 5), args.output);
  const t1 = performance.now();
  const stall = stop();
  return { totalMs: t1 - t0, stallMs: stall, bytes: bytes.length };
}

const files = new Map<string, File>();

/** Keeps file bytes given as base64 as a File under `id`, as a file input would give it. */
function keepFile(id: string, base64: string, name: string, type: string): number {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  files.set(id, new File([bytes], name, { type, lastModified: Date.now() }));
  return bytes.length;
}

/**
 * One batch item as the save pipeline runs it (decode, capture date, compose,
 * encode), each step timed with its own longest stall.
 */
async function runFile(id: string, args: Omit<RunArgs, 'photo'>) {
  const file = files.get(id)!;
  const state = stateOf({ ...args, photo: '' });
  const steps: Record<string, { ms: number; stallMs: number }> = {};
  const step = async <T>(name: string, fn: () => T | Promise<T>): Promise<T> => {
    await idle();
    const stop = watchLoop();
    const t0 = performance.now();
    const value = await fn();
    steps[name] = { ms: performance.now() - t0, stallMs: stop() };
    return value;
  };
  const photo = await step('decode', () => decodeSource({ kind: 'image', file, displayName: file.name }));
  const date = await step('date', () => readCaptureDate(file));
  const canvas = await step('compose', () => composeOutputCanvas(photo, state, date));
  await step('encode', () => encodeOutput(canvas, args.output, state));
  releaseCanvas(canvas);
  if (photo instanceof HTMLImageElement) photo.removeAttribute('src');
  else if (photo instanceof HTMLCanvasElement) photo.width = 0;
  else photo.close();
  return steps;
}

/** Main-thread cost of each canvas step of one item, in milliseconds. */
function phases(args: RunArgs) {
  const state = stateOf(args);
  const t = (fn: () => unknown) => {
    const t0 = performance.now();
    fn();
    return performance.now() - t0;
  };
  let canvas!: HTMLCanvasElement;
  let shadow!: HTMLCanvasElement;
  const out = {
    compose: t(() => (canvas = composeOutputCanvas(images.get(args.photo)!, state, new Date(2024, 2, 5)))),
    readComposition: t(() => canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height)),
    shadow: t(() => (shadow = makeShadowCanvas(canvas, 'bottom'))),
    readShadow: t(() => shadow.getContext('2d')!.getImageData(0, 0, shadow.width, shadow.height)),
    jpegToBlob: 0,
  };
  return new Promise<typeof out>((resolve) => {
    const t0 = performance.now();
    canvas.toBlob(() => {
      out.jpegToBlob = performance.now() - t0;
      releaseCanvas(canvas);
      releaseCanvas(shadow);
      resolve(out);
    }, 'image/jpeg', 0.92);
  });
}

/**
 * The worker's shadow raster next to the canvas's own shadow of the same
 * composition (opaque, or with a transparent hole): the largest difference
 * of any channel, and how many channel values differ by more than 2.
 */
function compareShadows(width: number, height: number, edge: 'top' | 'bottom', hole: boolean) {
  const c = filledCanvas(width, height, '#3070b0');
  const ctx = c.getContext('2d')!;
  ctx.fillStyle = '#e0c020';
  ctx.fillRect(width / 4, height / 4, width / 2, height / 2);
  if (hole) ctx.clearRect(width / 3, height / 3, width / 3, height / 3);
  const reference = makeShadowCanvas(c, edge);
  const want = reference.getContext('2d')!.getImageData(0, 0, reference.width, reference.height).data;
  const got = shadowRaster(ctx.getImageData(0, 0, width, height).data, width, height, edge);
  let largest = 0;
  let over2 = 0;
  for (let i = 0; i < want.length; i++) {
    const d = Math.abs(want[i] - got.data[i]);
    // Colour of (nearly) transparent pixels carries no meaning.
    const alpha = Math.max(want[i | 3], got.data[i | 3]);
    if ((i & 3) !== 3 && alpha < 8) continue;
    largest = Math.max(largest, d);
    if (d > 2) over2++;
  }
  const size = [reference.width, reference.height, got.width, got.height];
  releaseCanvas(reference);
  releaseCanvas(c);
  return { size, largest, over2, values: want.length };
}

/**
 * What the worker spends on one item, step by step, measured by running the
 * same code on the page's thread (same engine) with nothing else going on.
 */
async function workerSteps(args: RunArgs) {
  const state = stateOf(args);
  const canvas = composeOutputCanvas(images.get(args.photo)!, state, new Date(2024, 2, 5));
  const { width, height } = canvas;
  const pixels = canvas.getContext('2d')!.getImageData(0, 0, width, height).data;
  releaseCanvas(canvas);
  const times: Record<string, number> = {};
  const t = <T>(name: string, fn: () => T): T => {
    const t0 = performance.now();
    const v = fn();
    times[name] = performance.now() - t0;
    return v;
  };
  t('png', () => encodePng(pixels, width, height));
  const shadow = t('shadow', () => shadowRaster(pixels, width, height, 'bottom'));
  t('pdfStreams', () => pdfImageStreams(shadow.data, shadow.width, shadow.height));
  const t0 = performance.now();
  await onePagePdf({ width, height, data: pixels }, 'bottom', null, SHADOW_FAILED, STRIP_FAILED);
  times.pdfPageTotal = performance.now() - t0;
  return times;
}

/** Deflating one image's filtered rows: fflate's one-shot compressor against the web view's native CompressionStream. */
async function compareDeflate(photo: string, format: CompositionState['format']) {
  const state = stateOf({ photo, output: 'png', state: { format } });
  const canvas = composeOutputCanvas(images.get(photo)!, state, null);
  const { width, height } = canvas;
  const rows = upFilteredRows(canvas.getContext('2d')!.getImageData(0, 0, width, height).data, width, height, 0, 3);
  releaseCanvas(canvas);
  const out: Record<string, [number, number]> = {};
  let t0 = performance.now();
  out.fflate = [0, deflateImageRows(rows).length];
  out.fflate[0] = performance.now() - t0;
  t0 = performance.now();
  const stream = new Blob([rows as BlobPart]).stream().pipeThrough(new CompressionStream('deflate'));
  const native = await new Response(stream).arrayBuffer();
  out.native = [performance.now() - t0, native.byteLength];
  return { raw: rows.length, ...out };
}

/**
 * The browser branch of saving, in the real web view: the link clicked, its
 * name, whether it was still in the page afterwards, the delay of the URL's
 * revocation, and whether the URL still served the bytes before and after
 * it. The click itself is kept from starting a real download.
 */
async function browserDownload() {
  const bytes = new TextEncoder().encode('contenido de prueba');
  const clicks: Array<{ href: string; download: string; connected: boolean; display: string }> = [];
  let link: HTMLAnchorElement | null = null;
  const realClick = HTMLAnchorElement.prototype.click;
  const realSetTimeout = window.setTimeout;
  const timers: Array<{ delay: number; fn: () => void }> = [];
  HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
    link = this;
    clicks.push({ href: this.href, download: this.download, connected: this.isConnected, display: this.style.display });
  };
  window.setTimeout = ((fn: () => void, delay?: number) => {
    timers.push({ delay: delay ?? 0, fn });
    return 0;
  }) as typeof window.setTimeout;
  try {
    downloadInBrowser(bytes, 'image/png', '05-03-24.png');
  } finally {
    HTMLAnchorElement.prototype.click = realClick;
    window.setTimeout = realSetTimeout;
  }
  const read = async (url: string) => {
    try {
      const r = await fetch(url);
      return { ok: r.ok, type: r.headers.get('content-type'), text: await r.text() };
    } catch {
      return { ok: false, type: null, text: '' };
    }
  };
  const href = clicks[0]?.href ?? '';
  const before = await read(href);
  const linkLeft = (link as HTMLAnchorElement | null)?.isConnected ?? null;
  timers.forEach((t) => t.fn());
  const after = await read(href);
  return { clicks, linkLeft, delays: timers.map((t) => t.delay), before, after };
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

const api = { browserDownload, compareDeflate, workerSteps, compareShadows, phases, keepFile, runFile, loadImage, makeImage, run, failures, shadowAlpha, stripRoundTrip, encodeToBase64, releaseEncoder, MAX_CANVAS_PIXELS };

declare global {
  interface Window {
    exportTest: typeof api;
    exportTestReady: Promise<boolean>;
  }
}

window.exportTest = api;
window.exportTestReady = stampFontReady().then(() => true);
