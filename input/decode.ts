// Decoding a loadable item into the raster the compositor draws.
import type { DecodedImage } from '../compose/state';
import { isHeicFile } from './classify';
import { decodeImageBlob } from './decode-blob';
import { convertHeicToPng } from './heic';
import { rasterisePdfPage } from './pdf';
import type { SourceAsset } from './source-asset';

export { decodeImageBlob, loadImageUrl, readDataUrl } from './decode-blob';

/** HEIC/HEIF through the converter, everything else through the web view's decoder. */
export async function decodeImageFile(file: File): Promise<DecodedImage> {
  if (isHeicFile(file)) return decodeImageBlob(await convertHeicToPng(file));
  return decodeImageBlob(file);
}

export function decodeSource(asset: SourceAsset): Promise<DecodedImage> {
  return asset.kind === 'image' ? decodeImageFile(asset.file) : rasterisePdfPage(asset.document, asset.pageNumber);
}
