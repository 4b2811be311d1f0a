import { describe, expect, it } from 'vitest';
import { computeLayout } from '../../compose/layout';
import { markBackgroundRect, markRect, type MarkRect } from '../../compose/mark-rect';
import { createCompositionState, type CompositionState } from '../../compose/state';
import { img } from './compose-fakes';

const state = (over: Partial<CompositionState>): CompositionState => ({ ...createCompositionState(), ...over });
const expectRect = (actual: MarkRect, want: [number, number, number, number]) => {
  const got = [actual.x, actual.y, actual.width, actual.height];
  got.forEach((v, i) => expect(v, ['x', 'y', 'width', 'height'][i]).toBeCloseTo(want[i], 3));
};

const inside = computeLayout(img(4032, 3024), img(1600, 200), state({ format: 'horizontal' }));
const outsideTop = computeLayout(
  img(4032, 3024),
  img(1000, 600),
  state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }),
);
const wide = img(1186, 384);
const tall = img(912, 1127);
const mark = (centerX: number, centerY: number, widthRatio: number) => ({ centerX, centerY, widthRatio });

describe('markRect', () => {
  it.each([
    { name: 'centred, no limit', m: mark(0.5, 0.5, 0.1), layout: inside, image: wide, want: [864, 508.9174, 192, 62.1653] },
    { name: 'near the right edge', m: mark(0.98, 0.5, 0.1), layout: inside, image: wide, want: [1843.2, 527.5669, 76.8, 24.8661] },
    { name: 'near the top edge', m: mark(0.5, 0.02, 0.1), layout: inside, image: wide, want: [893.2875, 0, 133.425, 43.2] },
    { name: 'wider than the canvas', m: mark(0.5, 0.5, 2), layout: inside, image: wide, want: [0, 229.1737, 1920, 621.6526] },
    { name: 'centre on the left edge', m: mark(0, 0.5, 0.1), layout: inside, image: wide, want: [0, 540, 0, 0] },
    { name: 'centre on the band bottom', m: mark(0.5, 1, 0.1), layout: inside, image: wide, want: [960, 1080, 0, 0] },
    { name: 'band height limits, outside strip', m: mark(0.5, 0.5, 0.3), layout: outsideTop, image: tall, want: [741.5084, 540, 436.9832, 540] },
    { name: 'centre on the top of the band below an outside strip', m: mark(0.5, 0, 0.1), layout: outsideTop, image: tall, want: [960, 540, 0, 0] },
    { name: 'centre outside 0..1 is clamped', m: mark(1.7, 0.5, 0.1), layout: inside, image: wide, want: [1920, 540, 0, 0] },
    { name: 'negative width ratio gives nothing', m: mark(0.5, 0.5, -1), layout: inside, image: wide, want: [960, 540, 0, 0] },
  ])('$name', ({ m, layout, image, want }) => {
    expectRect(markRect(m, image, layout), want as [number, number, number, number]);
  });

  it('the width ratio counts the larger side with an outside band included', () => {
    const l = computeLayout(img(1000, 1000), img(1000, 500), state({ format: 'original', logoPlacement: 'outside' }));
    expect(l.height).toBe(1500);
    expect(markRect(mark(0.5, 0.5, 0.1), img(100, 100), l).width).toBeCloseTo(150, 6);
  });
});

describe('markBackgroundRect', () => {
  const r = markRect(mark(0.5, 0.5, 0.1), wide, inside);
  it('rectangle: 1.2 times the mark, centred', () => {
    expectRect(markBackgroundRect(r, 'rectangle'), [844.8, 502.7009, 230.4, 74.5984]);
  });
  it('circle: the square around the circle through the scaled corners', () => {
    expectRect(markBackgroundRect(r, 'circle'), [838.912, 418.912, 242.176, 242.176]);
  });
  it('circle of a band-filling mark reaches past the band', () => {
    const big = markRect(mark(0.5, 0.5, 0.3), tall, outsideTop);
    expectRect(markBackgroundRect(big, 'circle'), [543.203, 393.203, 833.594, 833.594]);
  });
});
