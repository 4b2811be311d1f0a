// Turning bytes into decoded images and data URLs with the web view's own decoders.
import type { DecodedImage } from '../compose/state';
import { TOO_LARGE_MESSAGE, exceedsCanvasLimit } from './raster-size';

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

/**
 * Decodes bytes into a bitmap the page owns: decoded off the event loop,
 * turned as its EXIF orientation says (as an image element shows it), and
 * freed the moment it is let go. An image element's pixels live in the web
 * view's decoded-image cache instead, which during a 50-photo save held
 * hundreds of megabytes and decoded on the page's own thread. The size is
 * checked first, so a picture too large for a canvas is refused before its
 * pixels exist.
 */
export async function decodeImageBlob(bytes: Blob): Promise<DecodedImage> {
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
