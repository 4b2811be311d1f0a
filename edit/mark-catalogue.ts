// The eight built-in variants of the brand mark and a page-long cache of their
// decoded images. Images that loaded stay cached even when another fails, so a
// later call only retries the missing ones.
import type { MarkImage } from '../compose/state';
import horizontalUrl from '../resources/marks/horizontal.png';
import horizontalLemaUrl from '../resources/marks/horizontal-lema.png';
import horizontalDenominacionUrl from '../resources/marks/horizontal-denominacion.png';
import horizontalDenominacionLemaUrl from '../resources/marks/horizontal-denominacion-lema.png';
import verticalUrl from '../resources/marks/vertical.png';
import verticalLemaUrl from '../resources/marks/vertical-lema.png';
import verticalDenominacionUrl from '../resources/marks/vertical-denominacion.png';
import verticalDenominacionLemaUrl from '../resources/marks/vertical-denominacion-lema.png';

export { newBrandMark } from './mark-geometry';

export interface MarkVariant {
  readonly key: string;
  readonly label: string;
  /** Address of the variant's PNG among the page's resources. */
  readonly url: string;
}

export const MarkVariantCatalogue: readonly MarkVariant[] = Object.freeze([
  { key: 'horizontal', label: 'Horizontal', url: horizontalUrl },
  { key: 'horizontal-lema', label: 'Horizontal con lema', url: horizontalLemaUrl },
  { key: 'horizontal-denominacion', label: 'Horizontal con denominación', url: horizontalDenominacionUrl },
  {
    key: 'horizontal-denominacion-lema',
    label: 'Horizontal con denominación y lema',
    url: horizontalDenominacionLemaUrl,
  },
  { key: 'vertical', label: 'Vertical', url: verticalUrl },
  { key: 'vertical-lema', label: 'Vertical con lema', url: verticalLemaUrl },
  { key: 'vertical-denominacion', label: 'Vertical con denominación', url: verticalDenominacionUrl },
  { key: 'vertical-denominacion-lema', label: 'Vertical con denominación y lema', url: verticalDenominacionLemaUrl },
]);

export const MARK_VARIANT_LOAD_ERROR = 'No se pudo cargar una variante de la Marca TALVEA+.';

const cache = new Map<string, MarkImage>();
/** Loads under way, shared by overlapping calls so an image is fetched once at a time. */
const pending = new Map<string, Promise<MarkImage>>();

export function markVariant(key: string): MarkVariant | undefined {
  return MarkVariantCatalogue.find((v) => v.key === key);
}

/** The cached image of a variant, or null while it is not loaded. */
export function markVariantImage(key: string): MarkImage | null {
  return cache.get(key) ?? null;
}

function loadImage(url: string): Promise<MarkImage> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => {
      // An image that "loads" with no pixels would later divide by zero.
      if (img.naturalWidth > 0 && img.naturalHeight > 0) resolve(img);
      else reject(new Error(MARK_VARIANT_LOAD_ERROR));
    };
    img.onerror = () => reject(new Error(MARK_VARIANT_LOAD_ERROR));
    img.src = url;
  });
}

function loadVariant(variant: MarkVariant): Promise<MarkImage> {
  const cached = cache.get(variant.key);
  if (cached) return Promise.resolve(cached);
  let p = pending.get(variant.key);
  if (!p) {
    p = loadImage(variant.url).then(
      (img) => {
        cache.set(variant.key, img);
        pending.delete(variant.key);
        return img;
      },
      (err: unknown) => {
        pending.delete(variant.key);
        throw err;
      },
    );
    pending.set(variant.key, p);
  }
  return p;
}

/**
 * Completes once all eight images are cached; fails as soon as one fails.
 * Completes at once when everything is cached already.
 */
export async function loadMarkVariants(): Promise<void> {
  if (MarkVariantCatalogue.every((v) => cache.has(v.key))) return;
  try {
    await Promise.all(MarkVariantCatalogue.map(loadVariant));
  } catch {
    throw new Error(MARK_VARIANT_LOAD_ERROR);
  }
}
