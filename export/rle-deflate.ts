// A DEFLATE writer for filtered image rows: runs of one repeated byte become
// matches at distance 1, everything else literals, each block with Huffman
// codes built from its own statistics (zlib's "RLE" strategy). After a PNG
// "Up" filter a photo holds few longer repeats, so this loses little against
// general LZ77 matching and runs several times faster than fflate's fastest
// level, which dominated the time of every PNG and PDF. The output is plain
// DEFLATE (RFC 1951) in a zlib wrapper (RFC 1950), readable by any inflater.

const MAX_BITS = 15;
const MAX_CODE_LENGTH_BITS = 7;
// Blocks of at most 64 KiB: any of them can be stored when coding does not
// pay, and some inflaters (fflate's among them) overflow on blocks that
// produce more than 128 KiB.
const BLOCK_INPUT = 0xffff;
const MIN_MATCH = 3;
const MAX_MATCH = 258;
const END_OF_BLOCK = 256;

// Length symbols 257..285: base length and extra bits.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
// Order in which the code length code lengths are sent.
const CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/** For each match length 3..258: its symbol index (0..28) into the tables above. */
const LENGTH_INDEX = (() => {
  const t = new Uint8Array(MAX_MATCH + 1);
  for (let i = 0; i < LENGTH_BASE.length; i++) {
    const end = i + 1 < LENGTH_BASE.length ? LENGTH_BASE[i + 1] : MAX_MATCH + 1;
    for (let l = LENGTH_BASE[i]; l < end && l <= MAX_MATCH; l++) t[l] = i;
  }
  t[MAX_MATCH] = 28;
  return t;
})();

class BitWriter {
  buf: Uint8Array<ArrayBuffer>;
  pos = 0;
  acc = 0;
  n = 0;

  constructor(capacity: number) {
    this.buf = new Uint8Array(capacity);
  }

  /** Room for `extra` more bytes; `bits` itself never checks. */
  ensure(extra: number): void {
    if (this.pos + extra <= this.buf.length) return;
    const bigger = new Uint8Array(Math.max(this.buf.length * 2, this.pos + extra));
    bigger.set(this.buf.subarray(0, this.pos));
    this.buf = bigger;
  }

  /** Writes the low `count` bits of `value` (count <= 16), least significant first. */
  bits(value: number, count: number): void {
    this.acc |= value << this.n;
    this.n += count;
    if (this.n >= 16) {
      this.buf[this.pos++] = this.acc & 0xff;
      this.buf[this.pos++] = (this.acc >>> 8) & 0xff;
      this.acc >>>= 16;
      this.n -= 16;
    }
  }

  /** Pads to a byte boundary. */
  align(): void {
    this.ensure(4);
    while (this.n > 0) {
      this.buf[this.pos++] = this.acc & 0xff;
      this.acc >>>= 8;
      this.n = Math.max(0, this.n - 8);
    }
    this.acc = 0;
    this.n = 0;
  }

  bytes(data: Uint8Array): void {
    this.buf.set(data, this.pos);
    this.pos += data.length;
  }

  result(): Uint8Array<ArrayBuffer> {
    return this.buf.subarray(0, this.pos);
  }
}

/**
 * Huffman code lengths for `freq`, none longer than `limit`. Frequencies are
 * halved until the plain Huffman code fits, which costs a little size only
 * for blocks with extremely skewed statistics.
 */
export function codeLengths(freq: ArrayLike<number>, limit: number): Uint8Array {
  const n = freq.length;
  const lengths = new Uint8Array(n);
  let f = Array.from(freq);
  for (;;) {
    const used: number[] = [];
    for (let i = 0; i < n; i++) if (f[i] > 0) used.push(i);
    lengths.fill(0);
    if (used.length === 0) return lengths;
    if (used.length === 1) {
      lengths[used[0]] = 1;
      return lengths;
    }
    // Two-queue Huffman construction over leaves sorted by weight.
    used.sort((a, b) => f[a] - f[b] || a - b);
    const count = used.length;
    const weight = new Float64Array(2 * count);
    const parent = new Int32Array(2 * count).fill(-1);
    for (let i = 0; i < count; i++) weight[i] = f[used[i]];
    let leaf = 0;
    let inner = count;
    let next = count;
    const take = (): number => {
      if (leaf < count && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (next < 2 * count - 1) {
      const a = take();
      const b = take();
      weight[next] = weight[a] + weight[b];
      parent[a] = next;
      parent[b] = next;
      next++;
    }
    const depth = new Int32Array(2 * count - 1);
    let longest = 0;
    for (let i = 2 * count - 3; i >= 0; i--) {
      depth[i] = depth[parent[i]] + 1;
      if (i < count) longest = Math.max(longest, depth[i]);
    }
    if (longest <= limit) {
      for (let i = 0; i < count; i++) lengths[used[i]] = depth[i];
      return lengths;
    }
    f = f.map((v) => (v > 0 ? (v >> 1) | 1 : 0));
  }
}

/** Canonical codes for the lengths, bit-reversed for least-significant-first output. */
export function canonicalCodes(lengths: Uint8Array): Uint16Array {
  const blCount = new Uint16Array(MAX_BITS + 1);
  for (const l of lengths) if (l) blCount[l]++;
  const nextCode = new Uint16Array(MAX_BITS + 2);
  let code = 0;
  for (let bits = 1; bits <= MAX_BITS; bits++) {
    code = (code + blCount[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  const codes = new Uint16Array(lengths.length);
  for (let i = 0; i < lengths.length; i++) {
    const l = lengths[i];
    if (!l) continue;
    let c = nextCode[l]++;
    let r = 0;
    for (let k = 0; k < l; k++) {
      r = (r << 1) | (c & 1);
      c >>= 1;
    }
    codes[i] = r;
  }
  return codes;
}

/** The code length sequence of the two trees, run-length coded with symbols 16, 17 and 18. */
function runLengthCodeLengths(all: Uint8Array): { symbols: number[]; extras: number[] } {
  const symbols: number[] = [];
  const extras: number[] = [];
  let i = 0;
  while (i < all.length) {
    const v = all[i];
    let run = 1;
    while (i + run < all.length && all[i + run] === v) run++;
    if (v === 0 && run >= 3) {
      const r = Math.min(run, 138);
      if (r >= 11) {
        symbols.push(18);
        extras.push(r - 11);
      } else {
        symbols.push(17);
        extras.push(r - 3);
      }
      i += r;
    } else if (v !== 0 && run >= 4) {
      symbols.push(v);
      extras.push(0);
      const r = Math.min(run - 1, 6);
      symbols.push(16);
      extras.push(r - 3);
      i += 1 + r;
    } else {
      symbols.push(v);
      extras.push(0);
      i += 1;
    }
  }
  return { symbols, extras };
}

/**
 * One block's tokens: a literal byte is its value, a match of length L at
 * distance 1 is 0x10000 | L.
 */
function tokenize(data: Uint8Array, start: number, end: number, tokens: Uint32Array, litFreq: Uint32Array): number {
  let t = 0;
  let i = start;
  while (i < end) {
    if (i > 0) {
      const prev = data[i - 1];
      let run = 0;
      const limit = Math.min(MAX_MATCH, end - i);
      while (run < limit && data[i + run] === prev) run++;
      if (run >= MIN_MATCH) {
        tokens[t++] = 0x10000 | run;
        litFreq[257 + LENGTH_INDEX[run]]++;
        i += run;
        continue;
      }
    }
    const b = data[i++];
    tokens[t++] = b;
    litFreq[b]++;
  }
  return t;
}

function writeBlock(out: BitWriter, data: Uint8Array, start: number, end: number, last: boolean, tokens: Uint32Array): void {
  const litFreq = new Uint32Array(286);
  const count = tokenize(data, start, end, tokens, litFreq);
  litFreq[END_OF_BLOCK] = 1;
  const litLengths = codeLengths(litFreq, MAX_BITS);
  // Only distance 1 (code 0) is ever used; two one-bit codes keep the tree complete.
  const distLengths = Uint8Array.of(1, 1);

  let hlit = 286;
  while (hlit > 257 && litLengths[hlit - 1] === 0) hlit--;
  const all = new Uint8Array(hlit + distLengths.length);
  all.set(litLengths.subarray(0, hlit));
  all.set(distLengths, hlit);
  const { symbols, extras } = runLengthCodeLengths(all);
  const clFreq = new Uint32Array(19);
  for (const s of symbols) clFreq[s]++;
  const clLengths = codeLengths(clFreq, MAX_CODE_LENGTH_BITS);
  // Inflaters refuse an incomplete code length code: a lone symbol gets a partner.
  if (clLengths.filter((l) => l > 0).length === 1) clLengths[clLengths[0] ? 1 : 0] = 1;
  const clCodes = canonicalCodes(clLengths);
  let hclen = 19;
  while (hclen > 4 && clLengths[CL_ORDER[hclen - 1]] === 0) hclen--;

  // Estimated size of this block with its codes against storing it as is.
  let payloadBits = 0;
  for (let s = 0; s < 286; s++) payloadBits += litFreq[s] * litLengths[s];
  for (let s = 257; s < 286; s++) payloadBits += litFreq[s] * (LENGTH_EXTRA[s - 257] + 1);
  const headerBits = 17 + 3 * hclen + symbols.reduce((n, s) => n + clLengths[s] + (s === 16 ? 2 : s === 17 ? 3 : s === 18 ? 7 : 0), 0);
  const storedBits = (end - start + 5) * 8;
  if (payloadBits + headerBits >= storedBits) {
    out.ensure(end - start + 16);
    out.bits(last ? 1 : 0, 1);
    out.bits(0, 2);
    out.align();
    const len = end - start;
    out.bits(len, 16);
    out.bits(~len & 0xffff, 16);
    out.bytes(data.subarray(start, end));
    return;
  }

  // A coded block is never larger than the stored one, plus its header.
  out.ensure(end - start + 1024);
  out.bits(last ? 1 : 0, 1);
  out.bits(2, 2);
  out.bits(hlit - 257, 5);
  out.bits(distLengths.length - 1, 5);
  out.bits(hclen - 4, 4);
  for (let i = 0; i < hclen; i++) out.bits(clLengths[CL_ORDER[i]], 3);
  for (let i = 0; i < symbols.length; i++) {
    const s = symbols[i];
    out.bits(clCodes[s], clLengths[s]);
    if (s === 16) out.bits(extras[i], 2);
    else if (s === 17) out.bits(extras[i], 3);
    else if (s === 18) out.bits(extras[i], 7);
  }

  const litCodes = canonicalCodes(litLengths);
  // The hot loop keeps the bit buffer in locals. Each step adds at most 15 + 5 + 1 bits.
  const buf = out.buf;
  let pos = out.pos;
  let acc = out.acc;
  let n = out.n;
  for (let i = 0; i < count; i++) {
    const tok = tokens[i];
    if (tok < 0x10000) {
      acc |= litCodes[tok] << n;
      n += litLengths[tok];
    } else {
      const length = tok & 0xffff;
      const idx = LENGTH_INDEX[length];
      const sym = 257 + idx;
      acc |= litCodes[sym] << n;
      n += litLengths[sym];
      if (n >= 16) {
        buf[pos++] = acc & 0xff;
        buf[pos++] = (acc >>> 8) & 0xff;
        acc >>>= 16;
        n -= 16;
      }
      // Length extra bits, then distance 1: code 0, whose one-bit code is a 0 bit.
      acc |= (length - LENGTH_BASE[idx]) << n;
      n += LENGTH_EXTRA[idx] + 1;
    }
    if (n >= 16) {
      buf[pos++] = acc & 0xff;
      buf[pos++] = (acc >>> 8) & 0xff;
      acc >>>= 16;
      n -= 16;
    }
  }
  out.pos = pos;
  out.acc = acc;
  out.n = n;
  out.bits(litCodes[END_OF_BLOCK], litLengths[END_OF_BLOCK]);
}

/** Raw DEFLATE of `data`. */
export function deflateRle(data: Uint8Array): Uint8Array<ArrayBuffer> {
  const out = new BitWriter(Math.ceil(data.length * 1.02) + 1024);
  const tokens = new Uint32Array(BLOCK_INPUT);
  if (data.length === 0) {
    out.bits(1, 1);
    out.bits(1, 2);
    out.bits(0, 7); // end of block in the fixed code
    out.align();
    return out.result();
  }
  for (let start = 0; start < data.length; start += BLOCK_INPUT) {
    const end = Math.min(data.length, start + BLOCK_INPUT);
    writeBlock(out, data, start, end, end === data.length, tokens);
  }
  out.align();
  return out.result();
}

export function adler32(data: Uint8Array): number {
  let a = 1;
  let b = 0;
  const len = data.length;
  for (let i = 0; i < len; ) {
    const end = Math.min(len, i + 5552);
    for (; i < end; i++) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

/** DEFLATE in a zlib wrapper: what PNG image data and PDF Flate streams hold. */
export function zlibRle(data: Uint8Array): Uint8Array<ArrayBuffer> {
  const raw = deflateRle(data);
  const out = new Uint8Array(raw.length + 6);
  out[0] = 0x78; // deflate, 32 KiB window
  out[1] = 0x01; // fastest compression; header check bits make 0x7801 a multiple of 31
  out.set(raw, 2);
  const sum = adler32(data);
  out[raw.length + 2] = sum >>> 24;
  out[raw.length + 3] = (sum >>> 16) & 0xff;
  out[raw.length + 4] = (sum >>> 8) & 0xff;
  out[raw.length + 5] = sum & 0xff;
  return out;
}
