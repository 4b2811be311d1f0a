// Decoding a loadable item into the raster the compositor draws.
import type { DecodedImage } from '../compose/state';
import { MediaEngineError, decodeHeicNatively, engineCores } from '../bridge/media';
import shared from '../values/shared.json';
import { withName } from '../values/with-name';
import { isHeicFile } from './classify';
import { decodeImageBlob, type DrawScale } from './decode-blob';
import { HEIC_WORKERS, convertHeicToPng, heicDecodeLimit } from './heic';
import { rasterisePdfPage } from './pdf';
import type { SourceAsset } from '../compose/source-asset';
import { capabilities } from '../bridge/capabilities';

export { decodeImageBlob, loadImageUrl, readDataUrl, type DrawScale } from './decode-blob';

/** HEIC/HEIF natively when the program's engine is there, else through the converter. */
async function decodeHeicFile(file: File): Promise<DecodedImage> {
  if (!capabilities().engine) return decodeImageBlob(await convertHeicToPng(file));
  try {
    return await decodeHeicNatively(file);
  } catch (failure) {
    if (failure instanceof MediaEngineError) throw failure;
    console.warn(failure);
    throw new Error(withName(shared.messages.heicUnreadable, file.name));
  }
}

/**
 * How many items ahead of its turn `asset` may start decoding: work off the
 * page's event loop that runs while earlier items are composed. The page's
 * HEIC workers take one item each; the web view's own decoder takes the next
 * item. The engine decodes HEIC on threads of its own, as many at once as it
 * has cores (up to the pool's limit): with two, the next item decodes beside
 * this one. PDF pages wait for their turn.
 */
export function decodeAheadDepth(asset: SourceAsset): number {
  if (asset.kind !== 'image') return 0;
  if (!isHeicFile(asset.file)) return 1;
  return capabilities().engine ? Math.min(heicDecodeLimit(), engineCores()) - 1 : HEIC_WORKERS;
}

/** HEIC/HEIF through the native engine or the converter, everything else through the web view's decoder. */
export async function decodeImageFile(file: File, drawScale?: DrawScale): Promise<DecodedImage> {
  if (isHeicFile(file)) return decodeHeicFile(file);
  return decodeImageBlob(file, drawScale);
}

/** `drawScale`: how much smaller than itself a save draws the photo, for a save that never shows it. */
export function decodeSource(asset: SourceAsset, drawScale?: DrawScale): Promise<DecodedImage> {
  return asset.kind === 'image' ? decodeImageFile(asset.file, drawScale) : rasterisePdfPage(asset.document, asset.pageNumber);
}
