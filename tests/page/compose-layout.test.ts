import { describe, expect, it } from 'vitest';
import {
  computeCanvasSize,
  computeCropGeometry,
  computeLayout,
  drawPhoto,
  FORMAT_PRESETS,
  photoDrawScale,
  type CanvasLayout,
} from '../../compose/layout';
import { createCompositionState, type CompositionState, type FormatKey } from '../../compose/state';
import { img, recordingContext } from './compose-fakes';

const state = (over: Partial<CompositionState>): CompositionState => ({ ...createCompositionState(), ...over });
const near = (actual: number, expected: number) => expect(actual).toBeCloseTo(expected, 3);

function expectLayout(actual: CanvasLayout, expected: CanvasLayout) {
  for (const key of Object.keys(expected) as Array<keyof CanvasLayout>) {
    expect.soft(actual[key], key).toBeCloseTo(expected[key], 6);
  }
  // Fields documented as integers must come out as integers.
  for (const key of ['width', 'height', 'photoTop', 'photoHeight', 'logoY', 'logoHeight'] as const) {
    expect(Number.isInteger(actual[key]), key).toBe(true);
  }
}

describe('computeLayout', () => {
  const rows: Array<{
    name: string;
    photo: [number, number] | null;
    strip: [number, number] | null;
    st: Partial<CompositionState>;
    want: CanvasLayout;
  }> = [
    {
      name: 'four-three, strip inside at the bottom',
      photo: [4032, 3024],
      strip: [1600, 200],
      st: { format: 'four-three', logoPlacement: 'inside', logoPosition: 'bottom' },
      want: { width: 1440, height: 1080, photoTop: 0, photoHeight: 1080, logoX: 0, logoY: 900, logoWidth: 1440, logoHeight: 180 },
    },
    {
      name: 'horizontal, tall strip outside at the top is held to floor(H / 2) and centred',
      photo: [4032, 3024],
      strip: [1000, 600],
      st: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' },
      want: { width: 1920, height: 1080, photoTop: 540, photoHeight: 540, logoX: 510, logoY: 0, logoWidth: 900, logoHeight: 540 },
    },
    {
      name: 'original 4032 x 3024, strip outside at the bottom grows the canvas',
      photo: [4032, 3024],
      strip: [1600, 200],
      st: { format: 'original', logoPlacement: 'outside', logoPosition: 'bottom' },
      want: { width: 4032, height: 3528, photoTop: 0, photoHeight: 3024, logoX: 0, logoY: 3024, logoWidth: 4032, logoHeight: 504 },
    },
    {
      name: 'original 4032 x 3024, strip inside at the bottom',
      photo: [4032, 3024],
      strip: [1600, 200],
      st: { format: 'original', logoPlacement: 'inside', logoPosition: 'bottom' },
      want: { width: 4032, height: 3024, photoTop: 0, photoHeight: 3024, logoX: 0, logoY: 2520, logoWidth: 4032, logoHeight: 504 },
    },
    {
      name: 'original, strip outside at the top puts the photo band below it',
      photo: [4032, 3024],
      strip: [1600, 200],
      st: { format: 'original', logoPlacement: 'outside', logoPosition: 'top' },
      want: { width: 4032, height: 3528, photoTop: 504, photoHeight: 3024, logoX: 0, logoY: 0, logoWidth: 4032, logoHeight: 504 },
    },
    {
      name: 'original, square strip outside is never limited',
      photo: [4032, 3024],
      strip: [500, 500],
      st: { format: 'original', logoPlacement: 'outside', logoPosition: 'bottom' },
      want: { width: 4032, height: 7056, photoTop: 0, photoHeight: 3024, logoX: 0, logoY: 3024, logoWidth: 4032, logoHeight: 4032 },
    },
    {
      name: 'square, strip taller than the canvas inside is held to H and centred',
      photo: [4032, 3024],
      strip: [500, 800],
      st: { format: 'square', logoPlacement: 'inside', logoPosition: 'top' },
      want: { width: 1080, height: 1080, photoTop: 0, photoHeight: 1080, logoX: 202.5, logoY: 0, logoWidth: 675, logoHeight: 1080 },
    },
    {
      name: 'original with no photo takes four-three and the preset limit',
      photo: null,
      strip: [1600, 200],
      st: { format: 'original', logoPlacement: 'outside', logoPosition: 'top' },
      want: { width: 1440, height: 1080, photoTop: 180, photoHeight: 900, logoX: 0, logoY: 0, logoWidth: 1440, logoHeight: 180 },
    },
    {
      name: 'original with no photo and a tall outside strip',
      photo: null,
      strip: [1000, 1000],
      st: { format: 'original', logoPlacement: 'outside', logoPosition: 'bottom' },
      want: { width: 1440, height: 1080, photoTop: 0, photoHeight: 540, logoX: 450, logoY: 540, logoWidth: 540, logoHeight: 540 },
    },
    {
      name: 'a half rounds up: 1080 x 121 / 720 = 181.5 gives 182',
      photo: null,
      strip: [720, 121],
      st: { format: 'square', logoPlacement: 'inside', logoPosition: 'bottom' },
      want: { width: 1080, height: 1080, photoTop: 0, photoHeight: 1080, logoX: 0, logoY: 898, logoWidth: 1080, logoHeight: 182 },
    },
    {
      name: 'below a half rounds down: 1080 x 1 / 7 = 154.28 gives 154, width stays unrounded',
      photo: null,
      strip: [7, 1],
      st: { format: 'square', logoPlacement: 'inside', logoPosition: 'top' },
      want: { width: 1080, height: 1080, photoTop: 0, photoHeight: 1080, logoX: 0, logoY: 0, logoWidth: 1080, logoHeight: 154 },
    },
    {
      name: 'vertical, outside strip of an odd limit: 1350 / 2 floors to 675',
      photo: null,
      strip: [100, 200],
      st: { format: 'instagram', logoPlacement: 'outside', logoPosition: 'bottom' },
      want: { width: 1080, height: 1350, photoTop: 0, photoHeight: 675, logoX: 371.25, logoY: 675, logoWidth: 337.5, logoHeight: 675 },
    },
    {
      name: 'no strip: outside placement has no effect',
      photo: [3000, 2000],
      strip: null,
      st: { format: 'vertical', logoPlacement: 'outside', logoPosition: 'top' },
      want: { width: 1080, height: 1920, photoTop: 0, photoHeight: 1920, logoX: 540, logoY: 0, logoWidth: 0, logoHeight: 0 },
    },
    {
      name: 'no strip, original: the photo size',
      photo: [640, 480],
      strip: null,
      st: { format: 'original', logoPlacement: 'inside', logoPosition: 'bottom' },
      want: { width: 640, height: 480, photoTop: 0, photoHeight: 480, logoX: 320, logoY: 480, logoWidth: 0, logoHeight: 0 },
    },
    {
      name: 'a strip with zero width counts as no strip height',
      photo: null,
      strip: [0, 50],
      st: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'bottom' },
      want: { width: 1920, height: 1080, photoTop: 0, photoHeight: 1080, logoX: 960, logoY: 1080, logoWidth: 0, logoHeight: 0 },
    },
  ];

  it.each(rows)('$name', ({ photo, strip, st, want }) => {
    const p = photo ? img(...photo) : null;
    const s = strip ? img(...strip) : null;
    expectLayout(computeLayout(p, s, state(st)), want);
    expect(computeCanvasSize(p, s, state(st))).toEqual({ width: want.width, height: want.height });
  });

  it.each(Object.entries(FORMAT_PRESETS))('preset %s has its size with or without a photo', (key, size) => {
    for (const photo of [null, img(123, 456)]) {
      expect(computeCanvasSize(photo, null, state({ format: key as FormatKey }))).toEqual(size);
    }
  });

  it('the preset table', () => {
    expect(FORMAT_PRESETS).toEqual({
      horizontal: { width: 1920, height: 1080 },
      square: { width: 1080, height: 1080 },
      vertical: { width: 1080, height: 1920 },
      'four-three': { width: 1440, height: 1080 },
      instagram: { width: 1080, height: 1350 },
      facebook: { width: 1470, height: 1080 },
      'facebook-vertical': { width: 1080, height: 1350 },
    });
  });

  it.each([
    ['horizontal', 540],
    ['instagram', 675],
    ['vertical', 960],
  ] as const)('an outside strip on %s leaves the photo band at least %i rows', (format, rows) => {
    const l = computeLayout(img(100, 100), img(10, 1000), state({ format, logoPlacement: 'outside' }));
    expect(l.photoHeight).toBe(rows);
  });
});

describe('computeCropGeometry', () => {
  const horizontal = computeLayout(null, null, state({ format: 'horizontal' }));
  const squareOutside = computeLayout(null, img(1600, 200), state({ format: 'square', logoPlacement: 'outside' }));
  const fourThree = computeLayout(null, null, state({ format: 'four-three' }));
  it.each([
    { name: 'landscape photo in a wider band', photo: img(4032, 3024), layout: horizontal, want: { sw: 4032, sh: 2268, maxSX: 0, maxSY: 756, visibleHeight: 1080 } },
    { name: 'portrait photo in a wide band', photo: img(3024, 4032), layout: horizontal, want: { sw: 3024, sh: 1701, maxSX: 0, maxSY: 2331, visibleHeight: 1080 } },
    { name: 'panorama in a square band shrunk by an outside strip', photo: img(6000, 2000), layout: squareOutside, want: { sw: 2285.714285, sh: 2000, maxSX: 3714.285714, maxSY: 0, visibleHeight: 945 } },
    { name: 'same ratio: no slack', photo: img(4000, 3000), layout: fourThree, want: { sw: 4000, sh: 3000, maxSX: 0, maxSY: 0, visibleHeight: 1080 } },
  ])('$name', ({ photo, layout, want }) => {
    const g = computeCropGeometry(photo, layout);
    for (const k of Object.keys(want) as Array<keyof typeof want>) near(g[k], want[k]);
  });
});

describe('drawPhoto', () => {
  const photo = img(4032, 3024);
  const draws = (st: Partial<CompositionState>, strip: [number, number] | null = null) => {
    const s = state(st);
    const layout = computeLayout(photo, strip ? img(...strip) : null, s);
    const { ctx, calls } = recordingContext();
    drawPhoto(ctx, photo, layout, s);
    return calls.filter((c) => c.op === 'drawImage').map((c) => c.args.slice(1) as number[]);
  };

  it.each([
    { name: 'crop centred', st: { panX: 0.5, panY: 0.5 }, want: [0, 378, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'crop at the top', st: { panY: 0 }, want: [0, 0, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'crop at the bottom', st: { panY: 1 }, want: [0, 756, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'pan below 0 draws as 0', st: { panY: -3 }, want: [0, 0, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'pan above 1 draws as 1', st: { panY: 7 }, want: [0, 756, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'a NaN pan draws centred', st: { panY: Number.NaN }, want: [0, 378, 4032, 2268, 0, 0, 1920, 1080] },
    { name: 'stretch ignores the pan', st: { fitMode: 'stretch' as const, panY: 0 }, want: [0, 0, 4032, 3024, 0, 0, 1920, 1080] },
  ])('$name', ({ st, want }) => {
    expect(draws({ format: 'horizontal', ...st })).toEqual([want]);
  });

  it('crop into a band below an outside top strip', () => {
    const [d] = draws({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top', panX: 0 }, [1000, 600]);
    // Band 1920 x 540 (ratio 3.556) is wider than the photo: full width, sh = 4032 / 3.556.
    expect(d.slice(4)).toEqual([0, 540, 1920, 540]);
    near(d[3], 1134);
    near(d[1], (3024 - 1134) / 2);
  });

  it('original draws unscaled at the band top, ignoring fit and pan', () => {
    expect(draws({ format: 'original', fitMode: 'stretch', panX: 0 }, [1600, 200])).toEqual([[0, 0]]);
    expect(draws({ format: 'original', logoPlacement: 'outside', logoPosition: 'top' }, [1600, 200])).toEqual([[0, 504]]);
  });
});

describe('photoDrawScale', () => {
  const strip = { width: 1600, height: 200 };
  it.each([
    { name: 'a crop shrinks along both sides alike', photo: [4032, 3024], st: { format: 'horizontal' as const }, want: 1920 / 4032 },
    { name: 'a stretch counts its larger scale', photo: [4032, 3024], st: { format: 'horizontal' as const, fitMode: 'stretch' as const }, want: 1920 / 4032 },
    { name: 'a turned photo in a square', photo: [2000, 4000], st: { format: 'square' as const }, want: 1080 / 2000 },
    {
      name: 'a band narrowed by an outside strip',
      photo: [4032, 3024],
      st: { format: 'horizontal' as const, logoPlacement: 'outside' as const, logoPosition: 'top' as const },
      want: 1920 / 4032,
    },
    { name: 'the original format draws every pixel', photo: [4032, 3024], st: { format: 'original' as const }, want: 1 },
    { name: 'a photo smaller than the output is never asked smaller', photo: [1000, 750], st: { format: 'horizontal' as const }, want: 1 },
  ])('$name', ({ photo, st, want }) => {
    near(photoDrawScale({ width: photo[0], height: photo[1] }, strip, state(st)), want);
  });

  // What a save relies on when it decodes a photo at libjpeg's next eighth above
  // that scale: the photo lands on the same canvas rectangle, from the same part of it.
  it.each([
    { format: 'horizontal' as const, panY: 0.2 },
    { format: 'square' as const, panX: 0.8 },
    { format: 'vertical' as const, fitMode: 'stretch' as const },
  ])('a photo decoded at its eighth draws as the whole one: %o', (over) => {
    const s = state({ ...over, logoPlacement: 'outside' });
    const whole = { width: 4032, height: 3024 };
    const eighths = Math.ceil(photoDrawScale(whole, strip, s) * 8);
    const small = { width: Math.ceil((whole.width * eighths) / 8), height: Math.ceil((whole.height * eighths) / 8) };
    const drawn = (size: { width: number; height: number }) => {
      const photo = img(size.width, size.height);
      const { ctx, calls } = recordingContext();
      drawPhoto(ctx, photo, computeLayout(photo, img(strip.width, strip.height), s), s);
      const [sx, sy, sw, sh, ...dest] = calls.find((c) => c.op === 'drawImage')!.args.slice(1) as number[];
      return { source: [sx / size.width, sy / size.height, sw / size.width, sh / size.height], dest };
    };
    const a = drawn(whole);
    const b = drawn(small);
    expect(b.dest).toEqual(a.dest);
    b.source.forEach((v, i) => expect(Math.abs(v - a.source[i])).toBeLessThan(1 / small.width));
  });
});
