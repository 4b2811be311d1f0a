// Worker that turns canvas pixels into PNG and JPEG files and A4 PDF pages,
// so the page's event loop stays free while the slow part (filtering,
// deflating, encoding, assembling the document) runs. The page reads the
// pixels back from its canvases and transfers them here; results are
// transferred back.
import { isBlank } from './flate-image';
import { pageImageStreams, type PageImageStreams } from './pdf-image';
import { encodePngBanded } from './png-encode';
import { onePagePdf, type DocumentRaster } from './pdf-document';
import { ENCODER_MESSAGES, STRIP_FAILED } from './messages';
import { encodeJpegOffscreen, offscreenJpegAvailable } from './jpeg-worker-encode';
import type { EncodeReply, EncodeRequest } from './encode-protocol';

function raster(r: { width: number; height: number; data: ArrayBuffer }): DocumentRaster {
  return { width: r.width, height: r.height, data: new Uint8Array(r.data) };
}

type Answer = { bytes: Uint8Array; image?: Omit<PageImageStreams, 'colour'> };

async function pdfImage(req: Extract<EncodeRequest, { op: 'pdf-image' }>): Promise<Answer> {
  const { colour, ...image } = await pageImageStreams(raster(req.composition), req.edge, req.failureText);
  return { bytes: colour, image };
}

async function handle(req: EncodeRequest): Promise<Answer> {
  if (req.op === 'pdf-image') return pdfImage(req);
  return { bytes: await encode(req) };
}

async function encode(req: Exclude<EncodeRequest, { op: 'pdf-image' }>): Promise<Uint8Array> {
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
    return encodePngBanded(pixels, req.image.width, req.image.height);
  }
  // Compressed in bands; an opaque composition goes over a shadow image of its size, as on a page of a longer document.
  return onePagePdf(raster(req.composition), req.edge, req.strip ? raster(req.strip) : null, req.failureText, STRIP_FAILED);
}

const scope = self as unknown as Worker;

scope.onmessage = async (event: MessageEvent<EncodeRequest>) => {
  const req = event.data;
  let answer: Answer;
  try {
    answer = await handle(req);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    const reply: EncodeReply = { id: req.id, ok: false, message, userFacing: ENCODER_MESSAGES.includes(message) };
    scope.postMessage(reply);
    return;
  }
  const part = (bytes: Uint8Array) => ({ bytes: bytes.buffer as ArrayBuffer, offset: bytes.byteOffset, length: bytes.byteLength });
  const { bytes, image } = answer;
  const reply: EncodeReply = {
    id: req.id,
    ok: true,
    ...part(bytes),
    ...(image ? { image: { ...image, alpha: image.alpha ? part(image.alpha) : null } } : {}),
  };
  scope.postMessage(reply, image?.alpha ? [reply.bytes, image.alpha.buffer as ArrayBuffer] : [reply.bytes]);
};
