// A DEFLATE entry of the page's ZIP archives whose bytes arrive in one piece,
// compressed by fflate's one-shot `deflateSync` at its default level (its
// streaming `ZipDeflate` is known to emit invalid back-references on some
// inputs). The archive writer computes the CRC and sizes over the bytes pushed.
import { ZipPassThrough, deflateSync } from 'fflate';

export class DeflatedEntry extends ZipPassThrough {
  constructor(name: string) {
    super(name);
    this.compression = 8;
  }

  process(chunk: Uint8Array, final: boolean): void {
    this.ondata(null, deflateSync(chunk), final);
  }
}
