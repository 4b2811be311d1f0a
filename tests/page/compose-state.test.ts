import { expect, it } from 'vitest';
import { createCompositionState } from '../../compose/state';

it('a fresh record holds the defaults, in field order', () => {
  const s = createCompositionState();
  expect(Object.entries(s)).toEqual([
    ['format', 'four-three'],
    ['fitMode', 'crop'],
    ['logoPosition', 'bottom'],
    ['logoPlacement', 'inside'],
    ['panX', 0.5],
    ['panY', 0.5],
    ['timestampEnabled', false],
    ['timestampColor', 'white'],
    ['timestampBackground', 'none'],
    ['timestampPosition', 'tl'],
    ['talveaMark', null],
    ['baseAsset', null],
    ['baseImage', null],
    ['logoImage', null],
    ['logoDataUrl', null],
    ['talveaMarkImage', null],
    ['batchAssets', []],
    ['batchCount', 0],
    ['baseDate', null],
    ['outputFormat', 'png'],
    ['includePdfHeader', false],
    ['batchAsOnePdf', false],
    ['pdfCompact', false],
    ['hideFaces', false],
    ['faceZones', expect.any(WeakMap)],
    ['cropMode', false],
    ['busy', false],
  ]);
});

it('every record is new: no shared batch list', () => {
  const a = createCompositionState();
  const b = createCompositionState();
  expect(a.batchAssets).not.toBe(b.batchAssets);
});
