// The native media engine: the program's web-process extension decodes HEIC
// photos and PDF pages on threads of its own and writes the pixels straight
// into buffers this module allocates. This is the only module that knows the
// engine exists; when it is absent (the page in an ordinary browser, or a
// program without the extension) `nativeMedia()` is false and callers keep
// their library path.
//
// The pixels come back as a canvas, which the compositor draws directly.
//
// The engine object is a backend concern: WebKitGTK's web-process extension
// here; a WebView2 backend would offer the same functions over its shared
// buffers (the page allocates nothing then, the host fills a shared buffer
// and hands it over). Only this module would change.

import shared from '../values/shared.json';

type Done<T> = (error: string | null, result: T) => void;

/** What the extension puts on the page's global object (frozen, ours only). */
interface MediaEngine {
  heicOpen(bytes: ArrayBuffer, name: string, done: Done<{ id: number; width: number; height: number }>): void;
  heicDecode(id: number, pixels: ArrayBuffer, done: Done<undefined>): void;
  pdfOpen(bytes: ArrayBuffer, done: Done<{ id: number; pages: number }>): void;
  pdfPageSize(id: number, page: number, done: Done<{ width: number; height: number }>): void;
  pdfRender(id: number, page: number, pixels: ArrayBuffer, done: Done<undefined>): void;
  release(id: number): void;
}

declare global {
  interface Window {
    __rtvMedia?: MediaEngine;
    __RTV_TESTABLE__?: boolean;
    /** Testable program only: how many pictures each path decoded natively. */
    __rtvNativeDecodes?: { heic: number; pdf: number };
  }
}

function engine(): MediaEngine | undefined {
  return typeof window !== 'undefined' ? window.__rtvMedia : undefined;
}

export function nativeMedia(): boolean {
  return !!engine();
}

function counted(kind: 'heic' | 'pdf'): void {
  if (window.__RTV_TESTABLE__ !== true) return;
  const counts = (window.__rtvNativeDecodes ??= { heic: 0, pdf: 0 });
  counts[kind] += 1;
}

/** A failure the engine described itself: its message is the text the page shows. */
export class MediaEngineError extends Error {}

/** Calls one engine function; its texts are finished Spanish messages (or the PDF library's). */
function call<T>(start: (done: Done<T>) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    start((error, result) => (error === null ? resolve(result) : reject(new MediaEngineError(error))));
  });
}

function mediaEngine(): MediaEngine {
  const m = engine();
  if (!m) throw new Error('El motor de imágenes no está disponible.');
  return m;
}

// About 2 MB of pixels per band: each band's copy stays near 10 to 30 ms.
const BAND_PIXELS = 1 << 19;

/** Lets timers, input and painting run between bands. */
function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The page allocates the pixels once the size is known; the engine fills
 * them on its thread. They then go onto a canvas band by band: in WebKitGTK
 * both createImageBitmap of an ImageData and transferToImageBitmap copy the
 * whole raster on the event loop (about 0.35 s for 12 MP), and a canvas draws
 * as fast as a bitmap.
 */
async function toCanvas(width: number, height: number, fill: (pixels: ArrayBuffer) => Promise<unknown>): Promise<HTMLCanvasElement> {
  const pixels = new ArrayBuffer(width * height * 4);
  await fill(pixels);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('No se pudo crear el lienzo de imagen.');
  const rows = Math.max(1, Math.floor(BAND_PIXELS / width));
  for (let y = 0; y < height; y += rows) {
    const h = Math.min(rows, height - y);
    const band = new Uint8ClampedArray(pixels, y * width * 4, h * width * 4);
    context.putImageData(new ImageData(band, width, h), 0, y);
    if (y + h < height) await yieldToEventLoop();
  }
  return canvas;
}

/** The primary image of a HEIC/HEIF file, upright, in sRGB. */
export async function decodeHeicNatively(file: File): Promise<HTMLCanvasElement> {
  const m = mediaEngine();
  const bytes = await file.arrayBuffer();
  const info = await call<{ id: number; width: number; height: number }>((done) => m.heicOpen(bytes, file.name, done));
  let decoded = false;
  try {
    const canvas = await toCanvas(info.width, info.height, (pixels) =>
      call<undefined>((done) => {
        decoded = true; // the engine lets go of the id itself once it decodes
        m.heicDecode(info.id, pixels, done);
      }),
    );
    counted('heic');
    return canvas;
  } finally {
    if (!decoded) m.release(info.id);
  }
}

/** An open PDF document held by the engine until released. */
export interface NativePdfDocument {
  /** The engine's handle, for writing a page of it as vectors. */
  readonly id: number;
  readonly numPages: number;
  /** Page `pageNumber`'s raster size at the page loader's scale rule, without drawing it. */
  rasterSize(pageNumber: number): Promise<{ width: number; height: number }>;
  /** Page `pageNumber` (from 1) on opaque white, at the page loader's scale rule. */
  rasterise(pageNumber: number): Promise<HTMLCanvasElement>;
  destroy(): void;
}

export async function openPdfNatively(file: File): Promise<NativePdfDocument> {
  const m = mediaEngine();
  const bytes = await file.arrayBuffer();
  const { id, pages } = await call<{ id: number; pages: number }>((done) => m.pdfOpen(bytes, done));
  let released = false;
  return {
    id,
    numPages: pages,
    rasterSize(pageNumber: number): Promise<{ width: number; height: number }> {
      if (released) return Promise.reject(new Error(shared.messages.pdfRenderFailed));
      return call<{ width: number; height: number }>((done) => m.pdfPageSize(id, pageNumber, done));
    },
    async rasterise(pageNumber: number): Promise<HTMLCanvasElement> {
      if (released) throw new Error(shared.messages.pdfRenderFailed);
      const size = await call<{ width: number; height: number }>((done) => m.pdfPageSize(id, pageNumber, done));
      const canvas = await toCanvas(size.width, size.height, (pixels) =>
        call<undefined>((done) => m.pdfRender(id, pageNumber, pixels, done)),
      );
      counted('pdf');
      return canvas;
    },
    destroy(): void {
      if (released) return;
      released = true;
      m.release(id);
    },
  };
}

// ---- Outputs written by the engine ----
// The main program opens a temporary file in the program's own folder and
// lends the engine its descriptor; encoded items go straight into it from the
// engine's threads (the page never holds the result). On commit the main
// program checks the path the save dialog answered, syncs the file and moves
// it over the target in one step.

interface MediaEngine {
  outputOpen(path: string | null, archive: boolean, done: Done<number>): void;
  outputCommit(id: number, done: Done<undefined>, path?: string): void;
  outputFinishArchive(id: number, done: Done<undefined>): void;
  outputAbandon(id: number): void;
}

/** An output made before its place is known: the commit names the target (a path the save dialog answered). */
export interface StagedNativeOutput {
  readonly id: number;
  commitTo(path: string): Promise<void>;
  abandon(): void;
}

/** Stages an output in the program's own folder until `commitTo` names the target. */
export async function openStagedNativeOutput(archive: boolean): Promise<StagedNativeOutput> {
  const m = mediaEngine();
  const id = await call<number>((done) => m.outputOpen(null, archive, done));
  let open = true;
  return {
    id,
    async commitTo(path: string): Promise<void> {
      if (!open) throw new MediaEngineError(shared.messages.saveFailed);
      open = false;
      try {
        await call<undefined>((done) => m.outputCommit(id, done, path));
      } catch (failure) {
        m.outputAbandon(id); // a commit refused before it started leaves nothing either
        throw failure;
      }
    },
    abandon(): void {
      if (!open) return;
      open = false;
      m.outputAbandon(id);
    },
  };
}

interface MediaEngine {
  outputEncode(
    id: number,
    pixels: ArrayBuffer,
    width: number,
    height: number,
    options: { format: string; name?: string; edge?: string; strip?: ArrayBuffer; stripWidth?: number; stripHeight?: number },
    done: Done<undefined>,
  ): void;
}

declare global {
  interface Window {
    /** Testable program only: how many results each format wrote through the engine. */
    __rtvNativeEncodes?: { png: number; jpg: number; pdf: number };
  }
}

/** Straight RGBA as getImageData gives it. */
export interface NativePixels {
  width: number;
  height: number;
  data: ArrayBuffer;
}

export interface NativeEncodeOptions {
  format: 'png' | 'jpg' | 'pdf';
  /** The entry's name, for an archive. */
  name?: string;
  /** The strip's edge: the PDF shadow falls away from it. */
  edge?: 'top' | 'bottom';
  /** The PDF header's strip at its natural size. */
  strip?: NativePixels | null;
}

/**
 * Encodes one composition into `output` on the engine's threads: the whole
 * file of a single output, or the next entry of an archive. The pixels are
 * lent, not copied: leave them untouched until this settles.
 */
export async function encodeIntoOutput(output: { readonly id: number }, image: NativePixels, options: NativeEncodeOptions): Promise<void> {
  const m = mediaEngine();
  const { strip, ...rest } = options;
  const args = strip ? { ...rest, strip: strip.data, stripWidth: strip.width, stripHeight: strip.height } : rest;
  await call<undefined>((done) => m.outputEncode(output.id, image.data, image.width, image.height, args, done));
  if (window.__RTV_TESTABLE__ === true) {
    const counts = (window.__rtvNativeEncodes ??= { png: 0, jpg: 0, pdf: 0 });
    counts[options.format] += 1;
  }
}

// ---- One PDF for a batch ----
// The engine writes the document into an output the page opened, a page per
// item as the items finish. A page of a PDF the engine opened is named by its
// handle and page number and stays vectors; other items go as composition
// pixels.

/** drawImage's rectangles for the page raster, and the strip's rectangle, in composition pixels. */
export interface NativeVectorPage {
  pdf: number;
  page: number;
  photo: {
    rasterWidth: number;
    rasterHeight: number;
    sx: number;
    sy: number;
    sw: number;
    sh: number;
    dx: number;
    dy: number;
    dw: number;
    dh: number;
  };
  strip: { x: number; y: number; width: number; height: number; outside: boolean } | null;
}

/** `written` false: the vectors failed and the page needs its composition pixels. */
export interface NativePageOutcome {
  written: boolean;
  vector: boolean;
}

interface MediaEngine {
  pdfDocBegin(
    outputId: number,
    entryName: string | null,
    strip: ArrayBuffer | null,
    stripWidth: number,
    stripHeight: number,
    header: boolean,
    vectorPages: boolean,
    done: Done<number>,
  ): void;
  pdfDocAddPage(
    docId: number,
    composition: ArrayBuffer | null,
    width: number,
    height: number,
    edge: 'top' | 'bottom',
    vector: NativeVectorPage | null,
    layers: ArrayBuffer | null,
    done: Done<NativePageOutcome>,
  ): void;
  pdfDocFinish(docId: number, done: Done<undefined>): void;
  pdfDocDrop(docId: number): void;
}

export interface NativePdfWriter {
  addPage(
    composition: ArrayBuffer | null,
    width: number,
    height: number,
    edge: 'top' | 'bottom',
    vector: NativeVectorPage | null,
    layers: ArrayBuffer | null,
  ): Promise<NativePageOutcome>;
  /** Writes the trailer; the output is then ready to commit. */
  finish(): Promise<void>;
  /** A failed or cancelled document: the output is abandoned by its owner. */
  drop(): void;
}

export function nativePdfDocuments(): boolean {
  const m = engine();
  return !!m && typeof m.pdfDocBegin === 'function';
}

/**
 * Starts a PDF in `outputId`: the whole output, or with `entryName` an entry
 * of an archive output, added when finished. The strip (straight RGBA)
 * serves the header and every vector page.
 */
export async function beginNativePdf(
  outputId: number,
  entryName: string | null,
  strip: { data: ArrayBuffer; width: number; height: number } | null,
  header: boolean,
  vectorPages: boolean,
): Promise<NativePdfWriter> {
  const m = mediaEngine();
  const docId = await call<number>((done) =>
    m.pdfDocBegin(outputId, entryName, strip?.data ?? null, strip?.width ?? 0, strip?.height ?? 0, header, vectorPages, done),
  );
  let open = true;
  return {
    addPage: (composition, width, height, edge, vector, layers) =>
      call<NativePageOutcome>((done) => m.pdfDocAddPage(docId, composition, width, height, edge, vector, layers, done)),
    async finish(): Promise<void> {
      open = false;
      await call<undefined>((done) => m.pdfDocFinish(docId, done));
    },
    drop(): void {
      if (!open) return;
      open = false;
      m.pdfDocDrop(docId);
    },
  };
}
