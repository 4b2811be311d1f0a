import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the page's image decoder: URLs in `failing` error, the rest load
// with a fixed size. Every src assignment is counted so retries can be checked.
const failing = new Set<string>();
const requested: string[] = [];
// One entry per src assignment, settled once that image's onload or onerror has run.
const settled: Promise<void>[] = [];

class FakeImage {
  naturalWidth = 0;
  naturalHeight = 0;
  decoding = 'auto';
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  #src = '';
  get src(): string {
    return this.#src;
  }
  set src(url: string) {
    this.#src = url;
    requested.push(url);
    settled.push(
      new Promise((done) =>
        setTimeout(() => {
          if (failing.has(url)) {
            this.onerror?.();
          } else {
            this.naturalWidth = 100;
            this.naturalHeight = 50;
            this.onload?.();
          }
          done();
        }, 0),
      ),
    );
  }
}

async function freshCatalogue() {
  vi.resetModules();
  return import('../../edit/mark-catalogue');
}

beforeEach(() => {
  failing.clear();
  requested.length = 0;
  settled.length = 0;
  vi.stubGlobal('Image', FakeImage);
});
afterEach(() => vi.unstubAllGlobals());

describe('MarkVariantCatalogue', () => {
  it('lists the eight variants in order with their labels and own resources', async () => {
    const { MarkVariantCatalogue } = await freshCatalogue();
    expect(MarkVariantCatalogue.map((v) => [v.key, v.label])).toEqual([
      ['horizontal', 'Horizontal'],
      ['horizontal-lema', 'Horizontal con lema'],
      ['horizontal-denominacion', 'Horizontal con denominación'],
      ['horizontal-denominacion-lema', 'Horizontal con denominación y lema'],
      ['vertical', 'Vertical'],
      ['vertical-lema', 'Vertical con lema'],
      ['vertical-denominacion', 'Vertical con denominación'],
      ['vertical-denominacion-lema', 'Vertical con denominación y lema'],
    ]);
    for (const v of MarkVariantCatalogue) expect(v.url).toMatch(new RegExp(`/${v.key}(-[^/]*)?\\.png$`));
  });

  it('newBrandMark gives the default placement', async () => {
    const { newBrandMark } = await freshCatalogue();
    expect(newBrandMark('vertical-lema')).toEqual({
      variant: 'vertical-lema',
      background: 'none',
      centerX: 0.5,
      centerY: 0.5,
      widthRatio: 0.1,
    });
  });
});

describe('loadMarkVariants', () => {
  it('caches all eight, and a second call loads nothing', async () => {
    const cat = await freshCatalogue();
    expect(cat.markVariantImage('horizontal')).toBeNull();
    await cat.loadMarkVariants();
    expect(requested).toHaveLength(8);
    for (const v of cat.MarkVariantCatalogue) expect(cat.markVariantImage(v.key)?.naturalWidth).toBe(100);
    await cat.loadMarkVariants();
    expect(requested).toHaveLength(8);
    expect(cat.markVariantImage('no-such-variant')).toBeNull();
  });

  it('fails with the Spanish message, keeps what loaded and later retries only the missing one', async () => {
    const cat = await freshCatalogue();
    const bad = cat.MarkVariantCatalogue[5];
    failing.add(bad.url);
    await expect(cat.loadMarkVariants()).rejects.toThrow('No se pudo cargar una variante de la Marca TALVEA+.');
    // Once the others have loaded too, they stay cached even though the call failed.
    await Promise.all(settled);
    expect(cat.markVariantImage(bad.key)).toBeNull();
    expect(cat.MarkVariantCatalogue.filter((v) => cat.markVariantImage(v.key)).length).toBe(7);

    failing.clear();
    requested.length = 0;
    await cat.loadMarkVariants();
    expect(requested).toEqual([bad.url]);
    expect(cat.markVariantImage(bad.key)).not.toBeNull();
  });

  it('overlapping calls share one load per image', async () => {
    const cat = await freshCatalogue();
    await Promise.all([cat.loadMarkVariants(), cat.loadMarkVariants()]);
    expect(requested).toHaveLength(8);
  });
});
