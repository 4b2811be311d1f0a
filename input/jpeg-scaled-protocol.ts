// Messages between the page and the worker that decodes JPEGs at a fraction of their size.

/** Decode `bytes` (a JPEG) at exactly `width` x `height`, upright. */
export interface ScaledJpegRequest {
  id: number;
  bytes: Blob;
  width: number;
  height: number;
}

/** The picture, or null where the browser's decoder could not give exactly that size. */
export interface ScaledJpegReply {
  id: number;
  bitmap: ImageBitmap | null;
}
