// Worker that holds one page-side PDF document while a save runs: shadows,
// compression, reading source PDFs and writing the file stay off the page's
// event loop. Requests are handled strictly one after another, in order.
import { PageDocumentWriter, type DocumentRaster } from './pdf-document';
import type { RasterMessage } from '../codec/encode-protocol';
import type { DocumentReply, DocumentRequest } from './pdf-document-protocol';
import { ENCODER_MESSAGES } from './messages';

let writer: PageDocumentWriter | null = null;
let failureText = '';

function raster(r: RasterMessage): DocumentRaster {
  return { width: r.width, height: r.height, data: new Uint8Array(r.data) };
}

function open(): PageDocumentWriter {
  if (!writer) throw new Error(failureText);
  return writer;
}

async function handle(req: DocumentRequest): Promise<{ done: boolean; bytes: Uint8Array | null }> {
  switch (req.op) {
    case 'begin':
      failureText = req.failureText;
      writer = await PageDocumentWriter.create(req.strip ? raster(req.strip) : null, req.header, req.failureText, req.stripFailureText);
      return { done: true, bytes: null };
    case 'source':
      return { done: await open().addSource(req.key, new Uint8Array(req.bytes)), bytes: null };
    case 'raster':
      open().addRasterPage(raster(req.composition), req.edge);
      return { done: true, bytes: null };
    case 'vector': {
      const { layers, ...page } = req.page;
      const placed = open().addVectorPage(req.key, { ...page, layers: layers ? raster(layers) : null });
      return { done: placed !== null, bytes: null };
    }
    case 'light': {
      const { layers, jpeg, ...page } = req.page;
      open().addLightPage({ ...page, jpeg: new Uint8Array(jpeg), layers: layers ? raster(layers) : null });
      return { done: true, bytes: null };
    }
    case 'finish': {
      const bytes = await open().finish();
      writer = null;
      return { done: true, bytes };
    }
  }
}

const scope = self as unknown as Worker;
let queue: Promise<void> = Promise.resolve();

scope.onmessage = (event: MessageEvent<DocumentRequest>) => {
  const req = event.data;
  queue = queue.then(async () => {
    let reply: DocumentReply;
    try {
      const { done, bytes } = await handle(req);
      const buffer = bytes ? (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer) : null;
      reply = { id: req.id, ok: true, done, bytes: buffer as ArrayBuffer | null };
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      reply = { id: req.id, ok: false, message, userFacing: ENCODER_MESSAGES.includes(message) || message === failureText };
    }
    scope.postMessage(reply, reply.ok && reply.bytes ? [reply.bytes] : []);
  });
};
