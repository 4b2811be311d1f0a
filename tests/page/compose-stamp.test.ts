import { describe, expect, it } from 'vitest';
import { computeLayout } from '../../compose/layout';
import { createCompositionState, type CompositionState } from '../../compose/state';
import { drawDateStamp, stampDateText, stampGeometry, stampSizes } from '../../compose/stamp';
import { img, recordingContext } from './compose-fakes';

const state = (over: Partial<CompositionState>): CompositionState => ({ ...createCompositionState(), ...over });

describe('stampDateText', () => {
  it.each([
    [new Date(2024, 2, 5, 23, 59), '05/03/2024'],
    [new Date(2023, 11, 31, 0, 0), '31/12/2023'],
    [new Date(999, 0, 1), '01/01/999'],
  ])('%s gives %s by the local calendar', (date, text) => {
    expect(stampDateText(date)).toBe(text);
  });
});

describe('stampSizes', () => {
  it.each([
    [1080, 16, 27, 9, 8, 7],
    [1350, 20, 34, 12, 10, 9],
    [1920, 29, 48, 17, 14, 12],
    [300, 8, 16, 6, 5, 4],
    [2000, 30, 50, 18, 15, 13],
    [3528, 53, 88, 31, 26, 22],
    [100, 8, 16, 6, 5, 4],
  ])('H %i: M %i, F %i, P %i, Q %i, blur %i', (H, margin, fontSize, padX, padY, blur) => {
    expect(stampSizes(H)).toEqual({ margin, fontSize, padX, padY, blur });
  });
});

describe('stampGeometry', () => {
  const T = 123.4;
  const fourThreeInsideBottom = computeLayout(img(4032, 3024), img(1600, 200), state({ format: 'four-three' }));
  const horizontalOutsideTop = computeLayout(
    img(4032, 3024),
    img(1000, 600),
    state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }),
  );
  const rows = [
    {
      name: '4:3, inside bottom strip, corner bl: above the strip',
      layout: fourThreeInsideBottom,
      st: { timestampPosition: 'bl' as const },
      want: { x: 16, y: 884, align: 'left', baseline: 'bottom', box: { x: 7, y: 849, width: T + 18, height: 43 } },
    },
    {
      name: '4:3, inside bottom strip, corner tr: the strip is on the other edge',
      layout: fourThreeInsideBottom,
      st: { timestampPosition: 'tr' as const },
      want: { x: 1424, y: 16, align: 'right', baseline: 'top', box: { x: 1424 - T - 9, y: 8, width: T + 18, height: 43 } },
    },
    {
      name: 'horizontal, outside top strip, corner tl: inside the photo band',
      layout: horizontalOutsideTop,
      st: { timestampPosition: 'tl' as const, logoPlacement: 'outside' as const, logoPosition: 'top' as const },
      want: { x: 16, y: 556, align: 'left', baseline: 'top', box: { x: 7, y: 548, width: T + 18, height: 43 } },
    },
    {
      name: 'horizontal, outside top strip, corner br',
      layout: horizontalOutsideTop,
      st: { timestampPosition: 'br' as const, logoPlacement: 'outside' as const, logoPosition: 'top' as const },
      want: { x: 1904, y: 1064, align: 'right', baseline: 'bottom', box: { x: 1904 - T - 9, y: 1064 - 27 - 8, width: T + 18, height: 43 } },
    },
  ];

  it.each(rows)('$name', ({ layout, st, want }) => {
    const g = stampGeometry(layout, state({ ...st }), T, 23.5);
    expect({ x: g.x, y: g.y, align: g.align, baseline: g.baseline }).toEqual({
      x: want.x,
      y: want.y,
      align: want.align,
      baseline: want.baseline,
    });
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(g.box[k]).toBeCloseTo(want.box[k], 3);
  });

  it('an inside strip on the stamp edge: em box M rows clear of it, box M - Q rows', () => {
    const l = computeLayout(null, img(1600, 200), state({ format: 'four-three', logoPosition: 'top' }));
    const g = stampGeometry(l, state({ logoPosition: 'top', timestampPosition: 'tl' }), T, 0);
    expect(g.y - l.logoHeight).toBe(16);
    expect(g.box.y - l.logoHeight).toBe(16 - 8);
  });

  it('an inside strip over nearly the whole height holds the anchor at H - M (top) and M (bottom)', () => {
    const l = computeLayout(null, img(1440, 1075), state({ format: 'four-three', logoPosition: 'top' }));
    expect(l.logoHeight).toBe(1075);
    expect(stampGeometry(l, state({ logoPosition: 'top', timestampPosition: 'tr' }), T, 0).y).toBe(1064);
    const lb = computeLayout(null, img(1440, 1075), state({ format: 'four-three', logoPosition: 'bottom' }));
    expect(stampGeometry(lb, state({ logoPosition: 'bottom', timestampPosition: 'bl' }), T, 0).y).toBe(16);
  });

  it('an ink height above the font size makes the box taller; a missing measure counts as 0', () => {
    const l = computeLayout(null, null, state({ format: 'four-three' }));
    const tall = stampGeometry(l, state({ timestampPosition: 'bl' }), T, 31);
    expect(tall.textHeight).toBe(31);
    expect(tall.box).toMatchObject({ y: 1064 - 31 - 8, height: 31 + 16 });
    expect(stampGeometry(l, state({}), T, Number.NaN).textHeight).toBe(27);
  });

  it('the stamp uses the whole canvas height, an outside band included', () => {
    const l = computeLayout(img(4032, 3024), img(1600, 200), state({ format: 'original', logoPlacement: 'outside' }));
    const g = stampGeometry(l, state({ logoPlacement: 'outside', timestampPosition: 'br' }), T, 0);
    expect(g.fontSize).toBe(88);
    expect({ x: g.x, y: g.y }).toEqual({ x: 4032 - 53, y: 3024 - 53 });
  });
});

describe('drawDateStamp', () => {
  const layout = computeLayout(null, null, state({ format: 'four-three' }));
  const run = (st: Partial<CompositionState>) => {
    const rc = recordingContext({ width: 150, ascent: 24, descent: 0 });
    drawDateStamp(rc.ctx, new Date(2024, 2, 5), layout, state(st));
    return rc;
  };

  it.each([
    { bg: 'white' as const, color: 'black' as const, boxFill: '#ffffff', text: '#000000', glow: 'rgba(255,255,255,0.85)' },
    { bg: 'black' as const, color: 'white' as const, boxFill: '#000000', text: '#ffffff', glow: 'rgba(0,0,0,0.6)' },
  ])('box $bg without glow, text $color with its glow', ({ bg, color, boxFill, text, glow }) => {
    const { calls, st } = run({ timestampBackground: bg, timestampColor: color, timestampPosition: 'tr' });
    const box = calls.find((c) => c.op === 'fillRect')!;
    expect(box.args).toEqual([1424 - 150 - 9, 8, 150 + 18, 27 + 16]);
    expect(box.state).toMatchObject({ fillStyle: boxFill, shadowBlur: 0, shadowColor: 'rgba(0,0,0,0)' });
    const t = calls.find((c) => c.op === 'fillText')!;
    expect(t.args).toEqual(['05/03/2024', 1424, 16]);
    expect(t.state).toMatchObject({ fillStyle: text, shadowColor: glow, shadowBlur: 7, font: '700 27px Inter, Arial, sans-serif' });
    // The text is measured in the stamp font, and the drawing state is put back.
    expect(calls.find((c) => c.op === 'measureText')!.state.font).toBe('700 27px Inter, Arial, sans-serif');
    expect(calls.filter((c) => c.op === 'save').length).toBe(calls.filter((c) => c.op === 'restore').length);
    expect(st.font).toBe('10px sans-serif');
    expect(st.textAlign).toBe('start');
  });

  it('no box with background none; alignment and baseline follow the corner', () => {
    const { calls } = run({ timestampBackground: 'none', timestampPosition: 'bl' });
    expect(calls.some((c) => c.op === 'fillRect')).toBe(false);
    const sets = Object.fromEntries(calls.filter((c) => c.op.startsWith('set:')).map((c) => [c.op, c.args[0]]));
    expect(sets).toMatchObject({ 'set:textAlign': 'left', 'set:textBaseline': 'bottom' });
    expect(calls.find((c) => c.op === 'fillText')!.args).toEqual(['05/03/2024', 16, 1064]);
  });
});
