// HEIC/HEIF files through heic2any and the libheif decoder it carries. The
// converter is large, so it is its own chunk, fetched the first time a HEIC
// file is decoded and kept afterwards.
//
// heic2any decodes in its worker, then draws the pixels into a canvas and
// encodes the PNG with the web view's encoder on the page's thread, which
// blocks the window for many seconds with a phone photo. So its worker is
// asked for the pixels directly and the PNG is encoded in the encoding worker.
import { encodePng } from './png-off-thread';

type Converter = (options: { blob: Blob; toType?: string }) => Promise<Blob | Blob[]>;

interface DecoderReply {
  id: string;
  imageDataArr?: ImageData[];
  error?: string;
}

declare global {
  interface Window {
    /** The converter's decoding worker, which it creates when loaded. */
    __heic2any__worker?: Worker;
  }
}

let converter: Promise<Converter> | null = null;

function loadConverter(): Promise<Converter> {
  if (!converter) {
    converter = import('heic2any').then((module) => module.default as Converter);
    // A failed fetch is not remembered: the next HEIC file tries again.
    converter.catch(() => {
      converter = null;
    });
  }
  return converter;
}

/** The converter refuses files that are already JPEG, PNG or GIF; so do we. */
function browserReadable(bytes: ArrayBuffer): boolean {
  const b = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
  const png = b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
  const gif = b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38;
  const jpeg = b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
  return png || gif || jpeg;
}

let nextRequest = 0;

/** The first image of the file, as pixels, from the converter's worker. */
function decodeFirstImage(worker: Worker, bytes: ArrayBuffer): Promise<ImageData> {
  const id = `rtv-heic-${++nextRequest}`;
  return new Promise<ImageData>((resolve, reject) => {
    const done = () => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
    };
    const onMessage = (event: MessageEvent<DecoderReply>) => {
      if (event.data?.id !== id) return;
      done();
      const first = event.data.imageDataArr?.[0];
      if (event.data.error || !first) reject(new Error(String(event.data.error || 'sin imagen')));
      else resolve(first);
    };
    const onError = (event: ErrorEvent) => {
      done();
      reject(new Error(event.message || 'el decodificador HEIC falló'));
    };
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
    worker.postMessage({ id, buffer: bytes }, [bytes]);
  });
}

/** Converts a HEIC/HEIF file to PNG bytes: the first image of a multi-image file. */
export async function convertHeicToPng(file: File): Promise<Blob> {
  const failed = `No se pudo convertir el archivo HEIC/HEIF: ${file.name}`;
  try {
    const convert = await loadConverter();
    const worker = window.__heic2any__worker;
    if (!worker) {
      const result = await convert({ blob: file, toType: 'image/png' });
      const png = Array.isArray(result) ? result[0] : result;
      if (!(png instanceof Blob)) throw new Error('sin imagen');
      return png;
    }
    const bytes = await file.arrayBuffer();
    if (browserReadable(bytes)) throw new Error('ya es una imagen legible');
    return await encodePng(await decodeFirstImage(worker, bytes), failed);
  } catch (failure) {
    console.warn(failed, failure);
    throw new Error(failed);
  }
}
