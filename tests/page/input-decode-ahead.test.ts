import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SourceAsset } from '../../compose/source-asset';

// pdf.js needs a browser; only the depth rule is under test here.
vi.mock('../../input/pdf', () => ({ rasterisePdfPage: vi.fn() }));
// Whether the program's engine is there, as the page found it at start.
let engineThere = false;
vi.mock('../../bridge/capabilities', () => ({ capabilities: () => ({ shell: engineThere, engine: engineThere, enginePdf: engineThere }) }));
const { decodeAheadDepth } = await import('../../input/decode');

const image = (name: string): SourceAsset => ({ kind: 'image', file: new File([], name), displayName: name });
const pdfPage = { kind: 'pdf', file: new File([], 'b.pdf'), pageNumber: 2 } as unknown as SourceAsset;

type Global = { window?: { __rtvMedia?: { cores?: unknown } } };

describe('decodeAheadDepth: how many items ahead start decoding during a save', () => {
  afterEach(() => {
    delete (globalThis as Global).window;
  });

  // [case, engine (undefined: the page's own decoders), asset, items ahead]
  const rows: Array<[string, { cores?: unknown } | undefined, SourceAsset, number]> = [
    ['HEIC, engine on one core: its turn only', { cores: 1 }, image('a.heic'), 0],
    ['HEIC, engine on two cores: the next one beside it', { cores: 2 }, image('a.HEIC'), 1],
    ['HEIC, engine on eight cores: still two at once', { cores: 8 }, image('a.heif'), 1],
    ['HEIC, engine that gives no core count: one at a time', {}, image('a.heic'), 0],
    ['HEIC, engine with a nonsense count: one at a time', { cores: 'many' }, image('a.heic'), 0],
    ['HEIC without the engine: one per page worker', undefined, image('a.heic'), 2],
    ['JPEG: the web view decodes the next one', { cores: 2 }, image('a.jpg'), 1],
    ['a PDF page waits for its turn', { cores: 2 }, pdfPage, 0],
  ];
  for (const [name, engine, asset, depth] of rows) {
    it(name, () => {
      engineThere = engine !== undefined;
      if (engine) (globalThis as Global).window = { __rtvMedia: engine };
      expect(decodeAheadDepth(asset)).toBe(depth);
    });
  }
});
