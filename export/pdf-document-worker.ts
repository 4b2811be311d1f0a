// Worker that holds one page-side PDF document while a save runs: shadows,
// compression, reading source PDFs and writing the file stay off the page's
// event loop. Requests are handled strictly one after another, in order.
import { MemorySink, PageDocumentWriter, type DocumentRaster } from '../codec/pdf-document';
import { SpoolWriter } from './spool';
import type { RasterMessage } from '../codec/encode-protocol';
import type { DocumentReply, DocumentRequest } from './pdf-document-protocol';
import { ENCODER_MESSAGES } from './messages';

let writer: PageDocumentWriter | null = null;
let failureText = '';
let spool: SpoolWriter | null = null;
let memory: MemorySink | null = null;

function raster(r: RasterMessage): DocumentRaster {
  return { width: r.width, height: r.height, data: new Uint8Array(r.data) };
}

function open(): PageDocumentWriter {
  if (!writer) throw new Error(failureText);
  return writer;
}

async function handle(req: DocumentRequest): Promise<{ done: boolean; bytes: Uint8Array | null }> {
  switch (req.op) {
    case 'begin': {
      failureText = req.failureText;
      if (req.spool !== null) {
        try {
          spool = await SpoolWriter.open(req.spool);
        } catch (e) {
          // No synchronous writes here: the document stays in memory.
          console.warn('Documento PDF en memoria:', e);
        }
      }
      if (!spool) memory = new MemorySink();
      const out = spool ?? memory!;
      writer = await PageDocumentWriter.create(req.strip ? raster(req.strip) : null, req.header, req.failureText, req.stripFailureText, out);
      return { done: true, bytes: null };
    }
    case 'source':
      return { done: await open().addSource(req.key, new Uint8Array(req.bytes)), bytes: null };
    case 'image':
      await open().addImagePage(req.image, req.edge);
      return { done: true, bytes: null };
    case 'vector': {
      const { layers, ...page } = req.page;
      const placed = await open().addVectorPage(req.key, { ...page, layers: layers ? raster(layers) : null });
      return { done: placed !== null, bytes: null };
    }
    case 'light': {
      const { layers, jpeg, ...page } = req.page;
      await open().addLightPage({ ...page, jpeg: new Uint8Array(jpeg), layers: layers ? raster(layers) : null });
      return { done: true, bytes: null };
    }
    case 'finish': {
      await open().finish();
      writer = null;
      spool?.close();
      spool = null;
      const bytes = memory?.bytes() ?? null;
      memory = null;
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
