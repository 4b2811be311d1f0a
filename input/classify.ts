// Which decoding a chosen file gets, from its MIME type and name alone.

export type FileKind = 'image' | 'pdf' | 'unsupported';

/** The raster extensions recognised after the last dot, in any case. */
export const RASTER_EXTENSIONS = ['avif', 'bmp', 'gif', 'heic', 'heif', 'jpg', 'jpeg', 'png', 'webp'] as const;

const RASTER_NAME = new RegExp(`\\.(${RASTER_EXTENSIONS.join('|')})$`, 'i');
const PDF_NAME = /\.pdf$/i;
const HEIC_NAME = /\.(heic|heif)$/i;
const HEIC_TYPE = /image\/hei[cf]/i;

interface NamedFile {
  readonly name: string;
  readonly type: string;
}

/** The image test comes first, so a file that passes both counts as an image. */
export function classifyFile(file: NamedFile): FileKind {
  if (file.type.startsWith('image/') || RASTER_NAME.test(file.name)) return 'image';
  if (file.type === 'application/pdf' || PDF_NAME.test(file.name)) return 'pdf';
  return 'unsupported';
}

/** Files that go through the HEIC converter instead of the web view's decoder. */
export function isHeicFile(file: NamedFile): boolean {
  return HEIC_NAME.test(file.name) || HEIC_TYPE.test(file.type);
}
