// The native media engine: the program's web-process extension decodes HEIC
// photos and PDF pages, and encodes PNG, JPEG, PDF and ZIP into outputs the
// main program opened, on threads of its own. Decoded pixels are written
// straight into buffers this module allocates and come back as a canvas,
// which the compositor draws directly. This is the only module that knows the
// engine exists; when it is absent (the page in an ordinary browser, or a
// program without the extension) `nativeMedia()` is false and callers keep
// their library path.
//
// Every engine function takes one options object (and a callback after it
// when it answers); the engine checks every field before any work starts and
// refuses a malformed call with "Llamada no válida al motor de imágenes.".
//
// The engine object is a backend concern: WebKitGTK's web-process extension
// here; a WebView2 backend would offer the same functions over its shared
// buffers (the page allocates nothing then, the host fills a shared buffer
// and hands it over). Only this module would change.

import shared from '../values/shared.json';
import type {
  Done,
  Edge,
  EngineFunctions,
  EngineProperties,
  Format,
  HeicOpenAnswer,
  LightPage,
  PdfDocAddPageAnswer,
  PdfDocAddPageOptions,
  PdfOpenAnswer,
  PdfPageSizeAnswer,
  VectorPage,
} from './generated/engine';
import { programGlobal, testableBuild } from './globals';

/** What the extension puts on the page's global object (frozen, ours only). */
type MediaEngine = EngineFunctions & EngineProperties;

declare global {
  interface Window {
    /** Testable program only: how many pictures each path decoded natively. */
    __rtvNativeDecodes?: { heic: number; pdf: number };
  }
}

function engine(): MediaEngine | undefined {
  return programGlobal<MediaEngine>('media');
}

export function nativeMedia(): boolean {
  return !!engine();
}

/** The cores the engine may decode on (1 without the engine, or when it does not say). */
export function engineCores(): number {
  const cores = engine()?.cores;
  return typeof cores === 'number' && cores >= 1 ? Math.floor(cores) : 1;
}

function counted(kind: 'heic' | 'pdf'): void {
  if (!testableBuild()) return;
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
  const info = await call<HeicOpenAnswer>((done) => m.heicOpen({ bytes, name: file.name }, done));
  try {
    const canvas = await toCanvas(info.width, info.height, (pixels) =>
      call<undefined>((done) => m.heicDecode({ heic: info.id, pixels }, done)),
    );
    counted('heic');
    return canvas;
  } catch (failure) {
    // A decode that started let go of the id already; releasing again changes nothing.
    m.release({ id: info.id });
    throw failure;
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
  const { id, pages } = await call<PdfOpenAnswer>((done) => m.pdfOpen({ bytes }, done));
  let released = false;
  return {
    id,
    numPages: pages,
    rasterSize(pageNumber: number): Promise<{ width: number; height: number }> {
      if (released) return Promise.reject(new Error(shared.messages.pdfRenderFailed));
      return call<PdfPageSizeAnswer>((done) => m.pdfPageSize({ pdf: id, page: pageNumber }, done));
    },
    async rasterise(pageNumber: number): Promise<HTMLCanvasElement> {
      if (released) throw new Error(shared.messages.pdfRenderFailed);
      const size = await call<PdfPageSizeAnswer>((done) => m.pdfPageSize({ pdf: id, page: pageNumber }, done));
      const canvas = await toCanvas(size.width, size.height, (pixels) =>
        call<undefined>((done) => m.pdfRender({ pdf: id, page: pageNumber, pixels }, done)),
      );
      counted('pdf');
      return canvas;
    },
    destroy(): void {
      if (released) return;
      released = true;
      m.release({ id });
    },
  };
}

// ---- Outputs written by the engine ----
// The main program opens a temporary file in the program's own folder and
// lends the engine its descriptor; encoded items go straight into it from the
// engine's threads (the page never holds the result). On commit the main
// program checks the path the save dialog answered, syncs the file and moves
// it over the target in one step.

/** An output made before its place is known: the commit names the target (a path the save dialog answered). */
export interface StagedNativeOutput {
  readonly id: number;
  commitTo(path: string): Promise<void>;
  abandon(): void;
}

/** Stages an output in the program's own folder until `commitTo` names the target. */
export async function openStagedNativeOutput(archive: boolean): Promise<StagedNativeOutput> {
  const m = mediaEngine();
  const id = await call<number>((done) => m.outputOpen({ archive }, done));
  let open = true;
  return {
    id,
    async commitTo(path: string): Promise<void> {
      if (!open) throw new MediaEngineError(shared.messages.saveFailed);
      open = false;
      try {
        await call<undefined>((done) => m.outputCommit({ output: id, path }, done));
      } catch (failure) {
        m.outputAbandon({ output: id }); // a commit refused before it started leaves nothing either
        throw failure;
      }
    },
    abandon(): void {
      if (!open) return;
      open = false;
      m.outputAbandon({ output: id });
    },
  };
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
  format: Format;
  /** The entry's name, for an archive. */
  name?: string;
  /** The strip's edge: the PDF shadow falls away from it. */
  edge?: Edge;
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
  await call<undefined>((done) =>
    m.outputEncode(
      {
        ...rest,
        output: output.id,
        pixels: image.data,
        width: image.width,
        height: image.height,
        strip: strip ? { pixels: strip.data, width: strip.width, height: strip.height } : null,
      },
      done,
    ),
  );
  if (testableBuild()) {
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
export type NativeVectorPage = VectorPage;

/** The strip's rectangle over a light page's photo layer. */
export type NativeLightPage = LightPage;

/**
 * One page: its composition pixels; or a page of an open PDF (`vector`,
 * composition null or the raster for when vectors fail); or a light page
 * (`light`), whose composition is the opaque photo layer written as a JPEG
 * under the strip. `layers` (stamp and mark) go over vector and light pages.
 */
export type NativePdfPage = Omit<PdfDocAddPageOptions, 'doc'>;

/** `written` false: the vectors failed and the page needs its composition pixels. */
export type NativePageOutcome = PdfDocAddPageAnswer;

export interface NativePdfWriter {
  addPage(page: NativePdfPage): Promise<NativePageOutcome>;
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
  const doc = await call<number>((done) =>
    m.pdfDocBegin(
      {
        output: outputId,
        entry: entryName,
        strip: strip ? { pixels: strip.data, width: strip.width, height: strip.height } : null,
        header,
        vectorPages,
      },
      done,
    ),
  );
  let open = true;
  return {
    addPage: (page) => call<NativePageOutcome>((done) => m.pdfDocAddPage({ doc, ...page }, done)),
    async finish(): Promise<void> {
      open = false;
      await call<undefined>((done) => m.pdfDocFinish({ doc }, done));
    },
    drop(): void {
      if (!open) return;
      open = false;
      m.pdfDocDrop({ doc });
    },
  };
}
