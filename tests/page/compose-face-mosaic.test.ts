import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderComposition, renderPhotoLayer } from '../../compose/compositor';
import { mosaicGrid, zoneOfFaceBox, type FaceZone } from '../../compose/face-mosaic';
import { computeLayout } from '../../compose/layout';
import { createCompositionState, type CompositionState } from '../../compose/state';
import { fakeCanvas, img, recordingContext } from './compose-fakes';

const state = (over: Partial<CompositionState>): CompositionState => ({ ...createCompositionState(), ...over });
const photo = img(4000, 3000);
const strip = img(1600, 200);
const size = { width: 4000, height: 3000 };
const face: FaceZone = { x: 0.45, y: 0.3, width: 0.05, height: 0.08 };

afterEach(() => vi.unstubAllGlobals());

describe('zoneOfFaceBox', () => {
  it('grows the box by a fifth of its size on every side', () => {
    const z = zoneOfFaceBox({ x: 0.5, y: 0.4, width: 0.1, height: 0.2 });
    expect(z.x).toBeCloseTo(0.48);
    expect(z.y).toBeCloseTo(0.36);
    expect(z.width).toBeCloseTo(0.14);
    expect(z.height).toBeCloseTo(0.28);
  });
});

describe('mosaicGrid', () => {
  const cases: Array<[string, Partial<CompositionState>]> = [
    ['original', { format: 'original' }],
    ['four-three crop', { format: 'four-three' }],
    ['square crop, panned left', { format: 'square', panX: 0 }],
    ['square crop, panned right', { format: 'square', panX: 1 }],
    ['vertical crop', { format: 'vertical', panX: 0.4 }],
    ['horizontal stretch', { format: 'horizontal', fitMode: 'stretch' }],
    ['outside strip on top', { format: 'facebook', logoPlacement: 'outside', logoPosition: 'top' }],
  ];
  it.each(cases)('%s: covers the whole zone with cells no finer than 1/6 of its width', (_name, over) => {
    const st = state(over);
    const layout = computeLayout(photo, strip, st);
    const g = mosaicGrid(face, size, layout, st)!;
    expect(g).not.toBeNull();
    // Where the zone lands, by the same mapping as the photo.
    const sw = st.format === 'original' || st.fitMode === 'stretch' ? 4000 : null;
    const k = layout.width / (sw ?? Math.min(4000, 3000 * (layout.width / layout.photoHeight)));
    const zoneWidth = face.width * 4000 * k;
    expect(g.width / g.columns).toBeGreaterThanOrEqual(zoneWidth / 6 - 1e-9);
    expect(g.height / g.rows).toBeGreaterThanOrEqual(zoneWidth / 6 - 1e-9);
    expect(g.width).toBeGreaterThanOrEqual(Math.floor(zoneWidth));
    expect(g.y).toBeGreaterThanOrEqual(layout.photoTop);
    expect(g.y + g.height).toBeLessThanOrEqual(layout.photoTop + layout.photoHeight);
  });

  it('follows reframing: panning moves the zone by the same pixels as the photo', () => {
    const st0 = state({ format: 'square', panX: 0 });
    const st1 = state({ format: 'square', panX: 1 });
    const layout = computeLayout(photo, strip, st0);
    const g0 = mosaicGrid(face, size, layout, st0)!;
    const g1 = mosaicGrid(face, size, layout, st1)!;
    const shift = ((4000 - 3000 * (layout.width / layout.photoHeight)) * layout.width) / (3000 * (layout.width / layout.photoHeight));
    expect(g0.x - g1.x).toBeGreaterThanOrEqual(Math.floor(shift) - 1);
    expect(g0.x - g1.x).toBeLessThanOrEqual(Math.ceil(shift) + 1);
  });

  it('cuts a zone at the edge of the visible photo and drops one that is cropped away', () => {
    const st = state({ format: 'square', panX: 0 });
    const layout = computeLayout(photo, strip, st);
    const edge = mosaicGrid({ x: 0.72, y: 0.3, width: 0.1, height: 0.1 }, size, layout, st)!;
    expect(edge.x + edge.width).toBe(layout.width);
    expect(edge.columns).toBeLessThan(6);
    expect(mosaicGrid({ x: 0.9, y: 0.3, width: 0.05, height: 0.1 }, size, layout, st)).toBeNull();
    expect(mosaicGrid({ x: 0.5, y: 0.5, width: 0, height: 0.1 }, size, layout, st)).toBeNull();
  });
});

describe('the compositor with hidden faces', () => {
  function withCellCanvases() {
    const made: Array<ReturnType<typeof recordingContext>> = [];
    vi.stubGlobal(
      'OffscreenCanvas',
      class {
        width: number;
        height: number;
        rc = recordingContext();
        constructor(w: number, h: number) {
          this.width = w;
          this.height = h;
          made.push(this.rc);
        }
        getContext() {
          return this.rc.ctx;
        }
      },
    );
    return made;
  }

  it('paints no mosaic without zones and one per visible zone over the photo, under the strip', () => {
    const made = withCellCanvases();
    for (const zones of [[], [face, { x: 0.1, y: 0.1, width: 0.1, height: 0.1 }]] as FaceZone[][]) {
      const rc = recordingContext();
      const canvas = fakeCanvas(rc.ctx);
      (rc.st as Record<string, unknown>).canvas = canvas;
      renderComposition(canvas, photo, strip, null, state({ format: 'original' }), null, zones);
      const ops = rc.calls.filter((c) => c.op === 'drawImage' || c.op === 'clip' || c.op === 'set:globalCompositeOperation');
      const names = ops.map((c) => (c.op !== 'drawImage' ? c.op : c.args[0] === photo ? 'photo' : c.args[0] === strip ? 'strip' : 'cells'));
      expect(names).toEqual(
        zones.length === 0
          ? ['photo', 'strip']
          : ['photo', 'clip', 'set:globalCompositeOperation', 'cells', 'clip', 'set:globalCompositeOperation', 'cells', 'strip'],
      );
    }
    // Each zone's cells were averaged from what the canvas already held.
    expect(made).toHaveLength(2);
    for (const m of made) expect(m.calls.find((c) => c.op === 'drawImage')!.args).toHaveLength(9);
  });

  it('hides the faces in the light PDF photo layer too', () => {
    withCellCanvases();
    const rc = recordingContext();
    const canvas = fakeCanvas(rc.ctx);
    (rc.st as Record<string, unknown>).canvas = canvas;
    renderPhotoLayer(canvas, photo, strip, state({ format: 'original' }), [face]);
    expect(rc.calls.filter((c) => c.op === 'set:globalCompositeOperation').map((c) => c.args[0])).toEqual(['copy']);
  });
});
