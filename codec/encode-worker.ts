// Worker that turns canvas pixels into PNG and JPEG files and A4 PDF pages,
// so the page's event loop stays free while the slow part (filtering,
// deflating, encoding, assembling the document) runs. The page reads the
// pixels back from its canvases and transfers them here; results are
// transferred back.
import { isBlank } from './flate-image';
import { encodePng } from './png-encode';
import { writePdfPage, type Raster } from './pdf-writer';
import { shadowRaster } from './shadow';
import { ENCODER_MESSAGES } from './messages';
import { encodeJpegOffscreen, offscreenJpegAvailable } from './jpeg-worker-encode';
import type { EncodeReply, EncodeRequest } from './encode-protocol';

function raster(r: { width: number; height: number; data: ArrayBuffer }): Raster {
  return { width: r.width, height: r.height, data: new Uint8Array(r.data) };
}

async function handle(req: EncodeRequest): Promise<Uint8Array> {
  if (req.op === 'jpeg-support') return Uint8Array.of(offscreenJpegAvailable() ? 1 : 0);
  if (req.op === 'jpeg') {
    const pixels = new Uint8Array(req.image.data);
    if (isBlank(pixels)) throw new Error(req.failureText);
    return encodeJpegOffscreen(pixels, req.image.width, req.image.height, req.quality, req.failureText);
  }
  if (req.op === 'png') {
    const pixels = new Uint8Array(req.image.data);
    // A canvas the web view could not back hands out only zeros.
    if (isBlank(pixels)) throw new Error(req.failureText);
    return encodePng(pixels, req.image.width, req.image.height);
  }
  const composition = raster(req.composition);
  if (isBlank(composition.data)) throw new Error(req.failureText);
  const shadow = shadowRaster(composition.data, composition.width, composition.height, req.edge);
  return writePdfPage(shadow, req.strip ? raster(req.strip) : null).bytes;
}

const scope = self as unknown as Worker;

scope.onmessage = async (event: MessageEvent<EncodeRequest>) => {
  const req = event.data;
  let bytes: Uint8Array;
  try {
    bytes = await handle(req);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    const reply: EncodeReply = { id: req.id, ok: false, message, userFacing: ENCODER_MESSAGES.includes(message) };
    scope.postMessage(reply);
    return;
  }
  const reply: EncodeReply = {
    id: req.id,
    ok: true,
    bytes: bytes.buffer as ArrayBuffer,
    offset: bytes.byteOffset,
    length: bytes.byteLength,
  };
  scope.postMessage(reply, [reply.bytes]);
};
