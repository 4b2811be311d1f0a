// Turning bytes into decoded images and data URLs with the web view's own decoders.
import type { DecodedImage } from '../compose/state';
import { TOO_LARGE_MESSAGE, exceedsCanvasLimit } from './raster-size';
import { capabilities } from '../bridge/capabilities';

const NOT_AN_IMAGE = 'No se pudo convertir el archivo en imagen.';
const NOT_READ = 'No se pudo leer la imagen.';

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
async function decodeIntoBitmap(bytes: Blob): Promise<DecodedImage> {
  const url = URL.createObjectURL(bytes);
  let size: { width: number; height: number };
  try {
    size = await imageSizeOf(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  if (size.width < 1 || size.height < 1) throw new Error(NOT_AN_IMAGE);
  if (exceedsCanvasLimit(size.width, size.height)) throw new Error(TOO_LARGE_MESSAGE);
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
 * half as fast again), its elements are not.
 */
export function decodeImageBlob(bytes: Blob): Promise<DecodedImage> {
  return capabilities().shell ? decodeIntoElement(bytes) : decodeIntoBitmap(bytes);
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
