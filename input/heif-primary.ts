// The primary image of a HEIF file through libheif's C interface in its
// WebAssembly build: the image as libheif composes it (grid tiles joined,
// rotation and mirroring applied), as 8-bit RGBA, with the ICC profile the
// file carries or one made from its nclx colour. Runs in the HEIC worker and in node.
import { nclxIccProfile } from '../codec/nclx-icc';

/** The part of the libheif module used here (its exported C functions). */
export interface LibheifModule {
  HEAPU8: Uint8Array;
  HEAP32: Int32Array;
  HEAPU32: Uint32Array;
  HEAPF32: Float32Array;
  _malloc(size: number): number;
  _free(ptr: number): void;
  _heif_context_alloc(): number;
  _heif_context_free(ctx: number): void;
  _heif_context_read_from_memory_without_copy(err: number, ctx: number, data: number, size: number, options: number): void;
  _heif_context_get_primary_image_handle(err: number, ctx: number, handleOut: number): void;
  _heif_image_handle_get_width(handle: number): number;
  _heif_image_handle_get_height(handle: number): number;
  _heif_image_handle_get_raw_color_profile_size(handle: number): number;
  _heif_image_handle_get_raw_color_profile(err: number, handle: number, out: number): void;
  _heif_image_handle_get_nclx_color_profile(err: number, handle: number, out: number): void;
  _heif_nclx_color_profile_free(profile: number): void;
  _heif_image_handle_release(handle: number): void;
  _heif_decode_image(err: number, handle: number, imageOut: number, colorspace: number, chroma: number, options: number): void;
  _heif_image_get_width(image: number, channel: number): number;
  _heif_image_get_height(image: number, channel: number): number;
  _heif_image_get_plane_readonly2(image: number, channel: number, strideOut: number): number;
  _heif_image_get_decoding_warnings(image: number, first: number, out: number, max: number): number;
  _heif_image_release(image: number): void;
}

const COLORSPACE_RGB = 1;
const CHROMA_INTERLEAVED_RGBA = 11;
const CHANNEL_INTERLEAVED = 10;

/**
 * Larger images are refused before decoding: the decoder's memory holds the
 * coded planes and the RGBA raster together, and the page would copy it twice
 * more. 100 MP is twice a 48 MP phone photo.
 */
export const MAX_HEIF_PIXELS = 100_000_000;

export interface HeifPicture {
  width: number;
  height: number;
  /** Straight RGBA, row after row, no padding. */
  rgba: Uint8Array<ArrayBuffer>;
  /** The ICC profile the pixels are in (the file's, or made from its nclx box), or null (then they are sRGB). */
  icc: Uint8Array<ArrayBuffer> | null;
}

export class HeifError extends Error {}

/**
 * A profile for the handle's nclx colour box, or null when it has none or it
 * is sRGB. libheif hands out the profile also when it refuses a value in it
 * (unknown primaries); such a one is freed and not used, as on the desktop.
 */
function nclxProfile(m: LibheifModule, handle: number, scratch: number, out: number): Uint8Array<ArrayBuffer> | null {
  m.HEAPU32[out >> 2] = 0;
  m._heif_image_handle_get_nclx_color_profile(scratch, handle, out);
  const p = m.HEAPU32[out >> 2];
  if (!p) return null;
  try {
    if (m.HEAP32[scratch >> 2] !== 0) return null;
    // struct heif_color_profile_nclx: version byte, then three enums (int32),
    // the full-range byte, then red, green, blue and white x/y as floats.
    const f = m.HEAPF32;
    const at = (p >> 2) + 5;
    return nclxIccProfile({
      primaries: m.HEAP32[(p >> 2) + 1],
      transfer: m.HEAP32[(p >> 2) + 2],
      red: [f[at], f[at + 1]],
      green: [f[at + 2], f[at + 3]],
      blue: [f[at + 4], f[at + 5]],
      white: [f[at + 6], f[at + 7]],
    });
  } finally {
    m._heif_nclx_color_profile_free(p);
  }
}

/** Decodes the primary image of `bytes`. Everything allocated is freed again. */
export function decodePrimary(m: LibheifModule, bytes: Uint8Array): HeifPicture {
  const scratch = m._malloc(16); // a heif_error (code, subcode, message) or an out-pointer
  const out = m._malloc(8);
  const data = m._malloc(Math.max(1, bytes.length));
  const ctx = m._heif_context_alloc();
  let handle = 0;
  let image = 0;
  const check = (step: string) => {
    const code = m.HEAP32[scratch >> 2];
    if (code !== 0) throw new HeifError(`libheif: ${step} (${code}/${m.HEAP32[(scratch >> 2) + 1]})`);
  };
  try {
    if (!scratch || !out || !data || !ctx) throw new HeifError('libheif: sin memoria');
    m.HEAPU8.set(bytes, data);
    m._heif_context_read_from_memory_without_copy(scratch, ctx, data, bytes.length, 0);
    check('read');
    m._heif_context_get_primary_image_handle(scratch, ctx, out);
    check('primary image');
    handle = m.HEAPU32[out >> 2];

    const width = m._heif_image_handle_get_width(handle);
    const height = m._heif_image_handle_get_height(handle);
    if (!(width > 0 && height > 0) || width * height > MAX_HEIF_PIXELS) throw new HeifError(`libheif: size ${width} x ${height}`);

    let icc: Uint8Array<ArrayBuffer> | null = null;
    const iccSize = m._heif_image_handle_get_raw_color_profile_size(handle);
    if (iccSize > 0) {
      const p = m._malloc(iccSize);
      try {
        m._heif_image_handle_get_raw_color_profile(scratch, handle, p);
        check('colour profile');
        icc = m.HEAPU8.slice(p, p + iccSize);
      } finally {
        m._free(p);
      }
    } else {
      icc = nclxProfile(m, handle, scratch, out);
    }

    m._heif_decode_image(scratch, handle, out, COLORSPACE_RGB, CHROMA_INTERLEAVED_RGBA, 0);
    check('decode');
    image = m.HEAPU32[out >> 2];
    // libheif fills tiles it could not decode (a cut-off file) and only warns;
    // such a photo is refused rather than shown and saved with holes.
    if (m._heif_image_get_decoding_warnings(image, 0, 0, 0) > 0) throw new HeifError('libheif: damaged image data');
    const w = m._heif_image_get_width(image, CHANNEL_INTERLEAVED);
    const h = m._heif_image_get_height(image, CHANNEL_INTERLEAVED);
    const plane = m._heif_image_get_plane_readonly2(image, CHANNEL_INTERLEAVED, out);
    const stride = m.HEAPU32[out >> 2];
    if (!plane || w !== width || h !== height || stride < w * 4) throw new HeifError('libheif: plane');
    const rgba = new Uint8Array(w * h * 4);
    const heap = m.HEAPU8;
    if (stride === w * 4) rgba.set(heap.subarray(plane, plane + w * h * 4));
    else for (let y = 0; y < h; y++) rgba.set(heap.subarray(plane + y * stride, plane + y * stride + w * 4), y * w * 4);
    return { width: w, height: h, rgba, icc };
  } finally {
    if (image) m._heif_image_release(image);
    if (handle) m._heif_image_handle_release(handle);
    if (ctx) m._heif_context_free(ctx);
    m._free(data);
    m._free(out);
    m._free(scratch);
  }
}
