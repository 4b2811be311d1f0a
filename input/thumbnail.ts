// The small picture a drop zone shows once it holds a file.
import type { DecodedImage } from '../compose/state';
import { imageSize } from '../compose/image-size';
import { thumbnailSize } from './raster-size';

const FAILED = 'No se pudo crear la miniatura.';

/** A JPEG data URL at most 420 px on its longer side; transparent areas come out white. */
export function makeThumbnail(image: DecodedImage): string {
  const natural = imageSize(image);
  const size = thumbnailSize(natural.width, natural.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(FAILED);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(image, 0, 0, size.width, size.height);
  const url = canvas.toDataURL('image/jpeg', 0.86);
  // The web view answers "data:," instead of failing when it cannot encode.
  if (!url.startsWith('data:image/')) throw new Error(FAILED);
  return url;
}
