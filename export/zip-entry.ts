// A DEFLATE entry of the page's ZIP archives whose bytes arrive in one piece,
// compressed by fflate's one-shot `deflateSync` at its default level (its
// streaming `ZipDeflate` is known to emit invalid back-references on some
// inputs), or at level 0 for bytes compressed already (the PNG, JPEG and PDF
// outputs, as the engine stores them): deflating them again costs seconds per
// batch and gains nothing. The archive writer
// computes the CRC and sizes over the bytes pushed.
import { ZipPassThrough, deflateSync } from 'fflate';

export class DeflatedEntry extends ZipPassThrough {
  constructor(
    name: string,
    private readonly compressed = false,
  ) {
    super(name);
    this.compression = 8;
  }

  process(chunk: Uint8Array, final: boolean): void {
    this.ondata(null, deflateSync(chunk, this.compressed ? { level: 0 } : {}), final);
  }
}
