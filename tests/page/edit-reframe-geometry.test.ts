import { describe, expect, it } from 'vitest';
import { computeCropGeometry, computeLayout } from '../../compose/layout';
import { createCompositionState, type CompositionState, type DecodedImage } from '../../compose/state';
import { reframePan, reframePress, type DisplayRect } from '../../edit/reframe-geometry';

function image(w: number, h: number): DecodedImage {
  return { naturalWidth: w, naturalHeight: h, width: w, height: h } as unknown as DecodedImage;
}

function state(over: Partial<CompositionState>): CompositionState {
  return { ...createCompositionState(), ...over };
}

interface DragCase {
  name: string;
  photo: DecodedImage;
  strip: DecodedImage | null;
  st: CompositionState;
  display: DisplayRect;
  /** Press point relative to the displayed canvas corner. */
  press: [number, number];
  /** Displacement of the pointer from the press, display pixels. */
  move: [number, number];
  panX: number;
  panY: number;
}

// The canvas is shown away from the page corner so the offsets count.
const cases: DragCase[] = [
  {
    name: 'horizontal, portrait photo, 27 px down: origin 1165.5 → 995.4',
    photo: image(3024, 4032),
    strip: null,
    st: state({ format: 'horizontal' }),
    display: { left: 37, top: 211, width: 480, height: 270 },
    press: [240, 100],
    move: [0, 27],
    panX: 0.5,
    panY: 995.4 / 2331,
  },
  {
    name: 'horizontal with a 540-row strip outside at the top, 27 px down: 945 → 718.2',
    photo: image(4032, 3024),
    strip: image(1000, 600),
    st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }),
    display: { left: 37, top: 211, width: 480, height: 270 },
    press: [240, 200],
    move: [13, 27],
    panX: 0.5,
    panY: 0.38,
  },
  {
    name: 'square, landscape photo, 60 px left: 1000 → 1800',
    photo: image(6000, 4000),
    strip: null,
    st: state({ format: 'square' }),
    display: { left: 5, top: 5, width: 300, height: 300 },
    press: [150, 150],
    move: [-60, 9],
    panX: 0.9,
    panY: 0.5,
  },
  {
    name: 'dragged far past the left edge: exactly 1',
    photo: image(6000, 4000),
    strip: null,
    st: state({ format: 'square' }),
    display: { left: 5, top: 5, width: 300, height: 300 },
    press: [150, 150],
    move: [-5000, 0],
    panX: 1,
    panY: 0.5,
  },
  {
    name: 'dragged far down: exactly 0',
    photo: image(3024, 4032),
    strip: null,
    st: state({ format: 'horizontal', panY: 0.2 }),
    display: { left: 0, top: 0, width: 480, height: 270 },
    press: [10, 10],
    move: [0, 5000],
    panX: 0.5,
    panY: 0,
  },
  {
    name: 'photo with the band aspect has no slack: both 0.5',
    photo: image(4000, 3000),
    strip: null,
    st: state({ format: 'four-three', panX: 0.1, panY: 0.9 }),
    display: { left: 0, top: 0, width: 400, height: 300 },
    press: [10, 10],
    move: [70, -40],
    panX: 0.5,
    panY: 0.5,
  },
];

describe('reframe drag', () => {
  it.each(cases)('$name', ({ photo, strip, st, display, press, move, panX, panY }) => {
    const layout = computeLayout(photo, strip, st);
    const crop = computeCropGeometry(photo, layout);
    const px = display.left + press[0];
    const py = display.top + press[1];
    const drag = reframePress(px, py, display, layout, crop, st.panX, st.panY);
    expect(drag).not.toBeNull();
    const pan = reframePan(drag!, px + move[0], py + move[1], display, crop, layout.height);
    expect(pan.panX).toBeCloseTo(panX, 6);
    expect(pan.panY).toBeCloseTo(panY, 6);
    expect(Math.abs(pan.panX - panX)).toBeLessThan(1e-6);
    expect(Math.abs(pan.panY - panY)).toBeLessThan(1e-6);
  });

  it('computes from the press, so coming back from an edge needs the pointer to pass it', () => {
    const photo = image(6000, 4000);
    const st = state({ format: 'square' });
    const layout = computeLayout(photo, null, st);
    const crop = computeCropGeometry(photo, layout);
    const d: DisplayRect = { left: 0, top: 0, width: 300, height: 300 };
    const drag = reframePress(150, 150, d, layout, crop, 0.5, 0.5)!;
    // 75 px left reaches the right edge of the photo (origin 2000); further changes nothing.
    expect(reframePan(drag, 75, 150, d, crop, 1080).panX).toBe(1);
    expect(reframePan(drag, -400, 150, d, crop, 1080).panX).toBe(1);
    // Back to 30 px left of the press: the same as going there directly.
    expect(reframePan(drag, 120, 150, d, crop, 1080).panX).toBeCloseTo((1000 + 400) / 2000, 12);
  });
});

describe('reframe press', () => {
  const photo = image(4032, 3024);
  const strip = image(1000, 600);
  const display: DisplayRect = { left: 20, top: 40, width: 480, height: 270 };
  const rows: Array<{ name: string; st: CompositionState; y: number; picks: boolean }> = [
    { name: 'on the outside top strip band', st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }), y: 100, picks: false },
    { name: 'on the band edge row (inside)', st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }), y: 135, picks: true },
    { name: 'just above the band edge', st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }), y: 134.9, picks: false },
    { name: 'in the photo band under an outside top strip', st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' }), y: 200, picks: true },
    { name: 'on the outside bottom strip band', st: state({ format: 'horizontal', logoPlacement: 'outside', logoPosition: 'bottom' }), y: 200, picks: false },
    { name: 'on an inside strip (over the photo)', st: state({ format: 'horizontal', logoPlacement: 'inside', logoPosition: 'top' }), y: 30, picks: true },
  ];
  it.each(rows)('$name', ({ st, y, picks }) => {
    const layout = computeLayout(photo, strip, st);
    const crop = computeCropGeometry(photo, layout);
    const drag = reframePress(display.left + 50, display.top + y, display, layout, crop, 0.25, 0.75);
    if (!picks) {
      expect(drag).toBeNull();
      return;
    }
    expect(drag).toEqual({ x: 50, y, sourceX: crop.maxSX * 0.25, sourceY: crop.maxSY * 0.75 });
  });
});
