import { describe, expect, it } from 'vitest';
import type { CanvasLayout } from '../../compose/layout';
import type { BrandMark, DecodedImage } from '../../compose/state';
import { markRect } from '../../compose/mark-rect';
import {
  moveMark,
  newBrandMark,
  nudgeMarkCorner,
  resizeMarkFromCorner,
  scaleMarkAroundCentre,
  switchMarkVariant,
  type MarkCorner,
} from '../../edit/mark-geometry';

function image(w: number, h: number): DecodedImage {
  return { naturalWidth: w, naturalHeight: h, width: w, height: h } as unknown as DecodedImage;
}

function layout(width: number, height: number, photoTop = 0, photoHeight = height): CanvasLayout {
  return { width, height, photoTop, photoHeight, logoX: 0, logoY: 0, logoWidth: 0, logoHeight: 0 };
}

const HORIZONTAL = image(1186, 384);
const TALL = image(912, 1127); // vertical-denominacion-lema
const FOUR_THREE = layout(1440, 1080);
const A = 1186 / 384;
const TALL_A = 912 / 1127;
/** Top and bottom rows of the new 144-pixel-wide mark on 1440 × 1080. */
const TOP0 = 540 - 144 / A / 2;
const BOTTOM0 = 540 + 144 / A / 2;

function mark(over: Partial<BrandMark> = {}): BrandMark {
  return { ...newBrandMark('horizontal'), ...over };
}

/** Rectangle of a mark, to compare results in canvas pixels. */
function rectOf(m: BrandMark, img = HORIZONTAL, l = FOUR_THREE) {
  return markRect(m, img, l);
}

describe('newBrandMark', () => {
  it('centres the mark in the photo band at a tenth of the larger side', () => {
    expect(newBrandMark('vertical')).toEqual({
      variant: 'vertical',
      background: 'none',
      centerX: 0.5,
      centerY: 0.5,
      widthRatio: 0.1,
    });
    const r = rectOf(newBrandMark('horizontal'));
    expect(r.x).toBeCloseTo(648, 2);
    expect(r.y).toBeCloseTo(516.69, 2);
    expect(r.width).toBeCloseTo(144, 6);
    expect(r.height).toBeCloseTo(46.62, 2);
  });
});

describe('resizeMarkFromCorner', () => {
  // Corner drags of the new 144 × 46.62 mark at (648, 516.69) on 1440 × 1080.
  const cases: Array<{
    name: string;
    img?: DecodedImage;
    corner: MarkCorner;
    x: number;
    y: number;
    rect: { x: number; y: number; width: number; height: number };
    widthRatio?: number;
  }> = [
    {
      name: 'se to (900, 600): the vertical distance wins',
      corner: 'se',
      x: 900,
      y: 600,
      rect: { x: 648, y: TOP0, width: (600 - TOP0) * A, height: (600 - TOP0) },
      widthRatio: 0.17869,
    },
    {
      name: 'se almost onto the anchor: held at the least width of 12',
      corner: 'se',
      x: 650,
      y: 517,
      rect: { x: 648, y: TOP0, width: 12, height: 12 / A },
    },
    {
      name: 'se dragged across the anchor: grows from the anchor to the lower right, no flip',
      corner: 'se',
      x: 600,
      y: 500,
      // Larger of 48 across and 16.69 × a = 51.55 down.
      rect: { x: 648, y: TOP0, width: (TOP0 - 500) * A, height: TOP0 - 500 },
    },
    {
      name: 'nw to the canvas corner: limited by the room to the left edge',
      corner: 'nw',
      x: 0,
      y: 0,
      rect: { x: 0, y: BOTTOM0 - 792 / A, width: 792, height: 792 / A },
    },
    {
      name: 'ne far up and right: limited by the room to the right edge',
      corner: 'ne',
      x: 5000,
      y: -5000,
      rect: { x: 648, y: BOTTOM0 - 792 / A, width: 792, height: 792 / A },
    },
    {
      name: 'nw of a tall variant to the canvas corner: limited by the room above',
      img: TALL,
      corner: 'nw',
      x: 0,
      y: 0,
      rect: {
        x: 792 - (540 + (144 / TALL_A) / 2) * TALL_A,
        y: 0,
        width: (540 + (144 / TALL_A) / 2) * TALL_A,
        height: 540 + (144 / TALL_A) / 2,
      },
    },
    {
      name: 'sw far down and left: limited by the room to the left edge',
      corner: 'sw',
      x: -5000,
      y: 5000,
      rect: { x: 0, y: TOP0, width: 792, height: 792 / A },
    },
  ];
  it.each(cases)('$name', ({ img = HORIZONTAL, corner, x, y, rect, widthRatio }) => {
    const m = resizeMarkFromCorner(mark(), img, FOUR_THREE, corner, x, y);
    const r = rectOf(m, img);
    expect(r.x).toBeCloseTo(rect.x, 6);
    expect(r.y).toBeCloseTo(rect.y, 6);
    expect(r.width).toBeCloseTo(rect.width, 6);
    expect(r.height).toBeCloseTo(rect.height, 6);
    expect(m.widthRatio).toBeCloseTo(rect.width / 1440, 9);
    if (widthRatio !== undefined) expect(m.widthRatio).toBeCloseTo(widthRatio, 5);
    expect(m.variant).toBe('horizontal');
    expect(m.background).toBe('none');
  });

  it('lets the least width drop below 12 pixels when there is less room', () => {
    // Centre 2.5 px from the right edge: the drawn mark is 5 px wide and starts at x 1435.
    const nearEdge = mark({ centerX: 1437.5 / 1440 });
    expect(rectOf(nearEdge).x).toBeCloseTo(1435, 9);
    const m = resizeMarkFromCorner(nearEdge, HORIZONTAL, FOUR_THREE, 'se', 1436, 541);
    const r = rectOf(m);
    expect(r.width).toBeCloseTo(5, 9);
    expect(r.x + r.width).toBeCloseTo(1440, 9);
  });

  it('never leaves an outside-strip photo band', () => {
    const band = layout(1920, 1080, 540, 540);
    const m = resizeMarkFromCorner(mark(), HORIZONTAL, band, 'nw', -9000, -9000);
    const r = markRect(m, HORIZONTAL, band);
    expect(r.y).toBeGreaterThanOrEqual(540 - 1e-9);
    expect(r.x).toBeGreaterThanOrEqual(-1e-9);
    expect(r.y + r.height).toBeLessThanOrEqual(1080 + 1e-9);
  });
});

describe('moveMark', () => {
  const cases: Array<{ name: string; l: CanvasLayout; dx: number; dy: number; centerX: number; centerY: number }> = [
    { name: 'far right stops with the right edge on the canvas edge', l: FOUR_THREE, dx: 2000, dy: 0, centerX: 0.95, centerY: 0.5 },
    { name: 'far left stops at the left edge', l: FOUR_THREE, dx: -2000, dy: 0, centerX: 0.05, centerY: 0.5 },
    {
      name: 'far down stops at the band bottom',
      l: FOUR_THREE,
      dx: 0,
      dy: 5000,
      centerX: 0.5,
      centerY: (1080 - 72 / A) / 1080,
    },
    { name: 'one arrow step right (1 % of the width)', l: FOUR_THREE, dx: 14.4, dy: 0, centerX: 0.51, centerY: 0.5 },
    { name: 'one arrow step up (1 % of the height)', l: FOUR_THREE, dx: 0, dy: -10.8, centerX: 0.5, centerY: 0.49 },
    {
      name: 'up past an outside top strip stops at the band top',
      l: layout(1920, 1080, 540, 540),
      dx: 0,
      dy: -5000,
      // 192 × 62.165 mark: its top edge on row 540.
      centerX: 0.5,
      centerY: (192 / A / 2) / 540,
    },
  ];
  it.each(cases)('$name', ({ l, dx, dy, centerX, centerY }) => {
    const m = moveMark(mark({ background: 'circle' }), HORIZONTAL, l, dx, dy);
    expect(m.centerX).toBeCloseTo(centerX, 9);
    expect(m.centerY).toBeCloseTo(centerY, 9);
    expect(m.widthRatio).toBe(0.1);
    expect(m.background).toBe('circle');
  });

  it('keeps the wanted width, so a mark shrunk at an edge grows back', () => {
    const atEdge = mark({ centerX: 0.99 });
    expect(rectOf(atEdge).width).toBeCloseTo(28.8, 9);
    const moved = moveMark(atEdge, HORIZONTAL, FOUR_THREE, -500, 0);
    expect(moved.widthRatio).toBe(0.1);
    expect(rectOf(moved).width).toBeCloseTo(144, 9);
  });

  it('arrow steps stop at the band edge', () => {
    let m = mark();
    for (let i = 0; i < 80; i++) m = moveMark(m, HORIZONTAL, FOUR_THREE, 0, 10.8);
    const r = rectOf(m);
    expect(r.y + r.height).toBeCloseTo(1080, 9);
    expect(r.width).toBeCloseTo(144, 9);
  });
});

describe('switchMarkVariant', () => {
  it('keeps the centre and shrinks to what the new variant can have there', () => {
    const portrait = layout(1080, 1350);
    const wide = mark({ centerX: 0.5, centerY: 0.9, widthRatio: 0.5, background: 'rectangle' });
    expect(markRect(wide, HORIZONTAL, portrait).width).toBeCloseTo(675, 9);
    const m = switchMarkVariant(wide, 'vertical-denominacion-lema', TALL, portrait);
    expect(m.variant).toBe('vertical-denominacion-lema');
    expect(m.centerX).toBe(0.5);
    expect(m.centerY).toBe(0.9);
    expect(m.background).toBe('rectangle');
    expect(markRect(m, TALL, portrait).width).toBeCloseTo(218.49, 2);
    expect(m.widthRatio).toBeCloseTo(0.16185, 5);
  });
});

describe('nudgeMarkCorner (arrow keys on a corner handle)', () => {
  // The new 144-pixel mark on 1440 × 1080: [corner, dx, dy, new width]. A step
  // away from the opposite corner grows the mark, towards it shrinks it; a step
  // up or down changes the height, and the width follows the aspect.
  const CASES: Array<[MarkCorner, number, number, number]> = [
    ['se', 14.4, 0, 158.4],
    ['se', -14.4, 0, 129.6],
    ['nw', -14.4, 0, 158.4],
    ['nw', 14.4, 0, 129.6],
    ['ne', 0, -10.8, 144 + 10.8 * A],
    ['sw', 0, 10.8, 144 + 10.8 * A],
    ['sw', 0, -10.8, 144 - 10.8 * A],
    ['se', -1000, 0, 12],
  ];
  for (const [corner, dx, dy, width] of CASES) {
    it(`${corner} by (${dx}, ${dy}) makes the mark ${width.toFixed(2)} px wide, its opposite corner fixed`, () => {
      const before = rectOf(mark());
      const after = rectOf(nudgeMarkCorner(mark(), HORIZONTAL, FOUR_THREE, corner, dx, dy));
      expect(after.width).toBeCloseTo(width, 9);
      expect(after.height).toBeCloseTo(width / A, 9);
      const right = (r: typeof before) => r.x + r.width;
      const bottom = (r: typeof before) => r.y + r.height;
      expect(corner.endsWith('w') ? right(after) : after.x).toBeCloseTo(corner.endsWith('w') ? right(before) : before.x, 9);
      expect(corner.startsWith('n') ? bottom(after) : after.y).toBeCloseTo(corner.startsWith('n') ? bottom(before) : before.y, 9);
    });
  }

  it('stops where a corner drag stops: at the canvas side', () => {
    const atEdge = mark({ centerX: 1 - 80 / 1440 });
    const r = rectOf(nudgeMarkCorner(atEdge, HORIZONTAL, FOUR_THREE, 'se', 144, 0));
    expect(r.x + r.width).toBeCloseTo(1440, 9);
  });
});

describe('scaleMarkAroundCentre ("+" and "-")', () => {
  // [mark, factor, drawn width, centre x]
  const CASES: Array<[string, BrandMark, number, number, number]> = [
    ['grows by 5 % around its centre', mark(), 1.05, 151.2, 720],
    ['shrinks by 5 % around its centre', mark(), 0.95, 136.8, 720],
    ['shrinks no further than 12 px', mark({ widthRatio: 12.5 / 1440 }), 0.95, 12, 720],
    ['grows no further than the room beside its centre', mark({ centerX: 70 / 1440 }), 1.05, 140, 70],
  ];
  for (const [name, m, factor, width, cx] of CASES) {
    it(name, () => {
      const r = rectOf(scaleMarkAroundCentre(m, HORIZONTAL, FOUR_THREE, factor));
      expect(r.width).toBeCloseTo(width, 9);
      expect(r.x + r.width / 2).toBeCloseTo(cx, 9);
      expect(r.y + r.height / 2).toBeCloseTo(540, 9);
    });
  }
});
