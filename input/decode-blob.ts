// Turning bytes into decoded images and data URLs with the web view's own decoders.
import type { DecodedImage } from '../compose/state';
import { TOO_LARGE_MESSAGE, exceedsCanvasLimit } from './raster-size';
import { capabilities } from '../bridge/capabilities';
import type { PixelSize } from '../compose/image-size';
import { testableBuild } from '../bridge/globals';
import type { ScaledJpegReply, ScaledJpegRequest } from './jpeg-scaled-protocol';

const NOT_AN_IMAGE = 'No se pudo convertir el archivo en imagen.';
const NOT_READ = 'No se pudo leer la imagen.';

/**
 * How many output pixels one of the photo's pixels becomes, from its upright
 * size (at most 1): a save that draws it smaller may decode it smaller.
 */
export type DrawScale = (photo: PixelSize) => number;

declare global {
  interface Window {
    /** Testable builds: how many photos a save decoded at a reduced size. */
    __rtvScaledDecodes?: number;
  }
}

/** The smallest of libjpeg's eighths that still draws at `scale` without enlarging: 8 is the whole picture. */
function eighthsFor(scale: number): number {
  return Math.min(8, Math.max(1, Math.ceil(scale * 8 - 1e-9)));
}

let scaledWorker: Worker | null = null;
let nextScaledId = 1;
const scaledWaiting = new Map<number, (bitmap: ImageBitmap | null) => void>();

/** Every waiting decode falls back to a whole one; the next starts a new worker. */
function dropScaledWorker(): void {
  scaledWorker?.terminate();
  scaledWorker = null;
  for (const settle of scaledWaiting.values()) settle(null);
  scaledWaiting.clear();
}

function jpegScaledWorker(): Worker {
  if (scaledWorker) return scaledWorker;
  const worker = new Worker(new URL('./jpeg-scaled-worker.ts', import.meta.url), { type: 'module', name: 'jpeg' });
  worker.onmessage = (event: MessageEvent<ScaledJpegReply>) => {
    const settle = scaledWaiting.get(event.data.id);
    scaledWaiting.delete(event.data.id);
    if (settle) settle(event.data.bitmap);
    else event.data.bitmap?.close();
  };
  worker.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    dropScaledWorker();
  };
  scaledWorker = worker;
  return worker;
}

/**
 * A JPEG decoded straight at one of libjpeg's eighths of its size (the
 * scaling is done on the compressed data, so an eighth costs a fraction of a
 * whole decode and of its memory), turned as its EXIF orientation says, by
 * the browser's image decoder in a worker. Null where that is not offered or
 * the result is not the size asked for: the caller then decodes the whole
 * picture.
 */
async function decodeJpegScaled(bytes: Blob, upright: PixelSize, scale: number): Promise<ImageBitmap | null> {
  const eighths = eighthsFor(scale);
  if (eighths >= 8 || typeof ImageDecoder !== 'function') return null;
  const head = new Uint8Array(await bytes.slice(0, 3).arrayBuffer());
  if (head[0] !== 0xff || head[1] !== 0xd8 || head[2] !== 0xff) return null;
  const want = { width: Math.ceil((upright.width * eighths) / 8), height: Math.ceil((upright.height * eighths) / 8) };
  const bitmap = await new Promise<ImageBitmap | null>((settle) => {
    const id = nextScaledId++;
    scaledWaiting.set(id, settle);
    const request: ScaledJpegRequest = { id, bytes, ...want };
    jpegScaledWorker().postMessage(request);
  });
  if (bitmap && testableBuild()) window.__rtvScaledDecodes = (window.__rtvScaledDecodes ?? 0) + 1;
  return bitmap;
}

/**
 * Loads an object or data URL into an image element. Images without pixels
 * and images larger than a canvas can hold are refused here, so nothing
 * blank is ever shown or saved.
 */
export function loadImageUrl(url: string): Promise<DecodedImage> {
  return new Promise<DecodedImage>((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const { naturalWidth: width, naturalHeight: height } = image;
      if (width < 1 || height < 1) {
        reject(new Error(NOT_AN_IMAGE));
      } else if (exceedsCanvasLimit(width, height)) {
        image.removeAttribute('src');
        reject(new Error(TOO_LARGE_MESSAGE));
      } else {
        // Decode now, off the event loop where the engine can, instead of
        // during the first preview draw; a file whose pixels do not decode
        // fails here rather than drawing as nothing.
        image.decode().then(
          () => resolve(image),
          () => reject(new Error(NOT_AN_IMAGE)),
        );
      }
    };
    image.onerror = () => reject(new Error(NOT_AN_IMAGE));
    image.src = url;
  });
}

/** The image's size, from an element that only reads the file's header. */
function imageSizeOf(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      resolve({ width: image.naturalWidth, height: image.naturalHeight });
      image.removeAttribute('src');
    };
    image.onerror = () => reject(new Error(NOT_AN_IMAGE));
    image.src = url;
  });
}

/** Decodes bytes through a temporary object URL into an image element, revoked whatever the outcome. */
async function decodeIntoElement(bytes: Blob): Promise<DecodedImage> {
  const url = URL.createObjectURL(bytes);
  try {
    return await loadImageUrl(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Decodes bytes into a bitmap the page owns: turned as its EXIF orientation
 * says (as an image element shows it) and freed the moment it is let go. The
 * size is read first, so a picture too large for a canvas is refused before
 * its pixels exist.
 */
async function decodeIntoBitmap(bytes: Blob, drawScale?: DrawScale): Promise<DecodedImage> {
  const url = URL.createObjectURL(bytes);
  let size: { width: number; height: number };
  try {
    size = await imageSizeOf(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  if (size.width < 1 || size.height < 1) throw new Error(NOT_AN_IMAGE);
  if (exceedsCanvasLimit(size.width, size.height)) throw new Error(TOO_LARGE_MESSAGE);
  const scaled = drawScale ? await decodeJpegScaled(bytes, size, drawScale(size)) : null;
  if (scaled) return scaled;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(bytes, { imageOrientation: 'from-image' });
  } catch {
    throw new Error(NOT_AN_IMAGE);
  }
  if (bitmap.width < 1 || bitmap.height < 1) {
    bitmap.close();
    throw new Error(NOT_AN_IMAGE);
  }
  return bitmap;
}

/**
 * Decodes bytes with the web view's own decoder, the way that web view does
 * best (measured on 50-photo saves). The browsers the web app serves keep an
 * image element's pixels in their decoded-image cache, hundreds of megabytes
 * through a batch, and decode them on the page's thread; their bitmaps are
 * decoded off it and freed at once. The program's web view is the other way
 * round: its bitmaps are decoded on the page's thread (170 ms stalls, a save
 * half as fast again), its elements are not. With `drawScale`, a JPEG the
 * output draws smaller than itself may be decoded smaller in the browser.
 */
export function decodeImageBlob(bytes: Blob, drawScale?: DrawScale): Promise<DecodedImage> {
  return capabilities().shell ? decodeIntoElement(bytes) : decodeIntoBitmap(bytes, drawScale);
}

/** Reads bytes as a base64 data URL. */
export function readDataUrl(bytes: Blob): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error(NOT_READ));
    };
    reader.onerror = () => reject(reader.error ?? new Error(NOT_READ));
    reader.readAsDataURL(bytes);
  });
}
