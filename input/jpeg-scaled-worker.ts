// Worker that decodes a JPEG with the browser's image decoder straight at one
// of libjpeg's eighths of its size. Here and not on the page: the decoder
// reads its bytes and hands over its frame on the thread that asked, about
// 30 ms per photo that would be a stall in the middle of a save.
import type { ScaledJpegReply, ScaledJpegRequest } from './jpeg-scaled-protocol';

const scope = self as unknown as Worker;

async function decode({ bytes, width, height }: ScaledJpegRequest): Promise<ImageBitmap | null> {
  let decoder: ImageDecoder | null = null;
  let frame: VideoFrame | null = null;
  try {
    // The decoder picks its scale by area, so the upright size serves a turned picture too.
    decoder = new ImageDecoder({ data: bytes.stream(), type: 'image/jpeg', desiredWidth: width, desiredHeight: height });
    frame = (await decoder.decode()).image;
    // Turned as the frame's EXIF orientation says.
    const bitmap = await createImageBitmap(frame);
    if (bitmap.width === width && bitmap.height === height) return bitmap;
    bitmap.close();
    return null;
  } catch {
    return null;
  } finally {
    frame?.close();
    decoder?.close();
  }
}

scope.onmessage = async (event: MessageEvent<ScaledJpegRequest>) => {
  const bitmap = await decode(event.data);
  const reply: ScaledJpegReply = { id: event.data.id, bitmap };
  scope.postMessage(reply, bitmap ? [bitmap] : []);
};
