import { describe, expect, it } from 'vitest';
import { computeLayout } from '../../compose/layout';
import { photoBand, zoneToCanvas, type CanvasRect, type FaceZone } from '../../compose/face-mosaic';
import { createCompositionState, type CompositionState } from '../../compose/state';
import {
  LEAST_ZONE_SHARE,
  NEW_ZONE_SHARE,
  centredZone,
  moveZone,
  scaleZone,
  zoneOfDrag,
  zoneOutline,
} from '../../edit/faces-review-geometry';
import { img } from './compose-fakes';

const photo = img(4000, 3000);
const strip = img(1600, 200);
const size = { width: 4000, height: 3000 };

function placement(over: Partial<CompositionState>) {
  const state = { ...createCompositionState(), ...over };
  return { photo: size, layout: computeLayout(photo, strip, state), state };
}

function expectRect(actual: CanvasRect | null, want: CanvasRect): void {
  expect(actual).not.toBeNull();
  for (const k of ['x', 'y', 'width', 'height'] as const) expect(actual![k]).toBeCloseTo(want[k], 6);
}

const LAYOUTS: Array<[string, Partial<CompositionState>]> = [
  ['original', { format: 'original' }],
  ['four-three crop', { format: 'four-three' }],
  ['square crop, panned left', { format: 'square', panX: 0 }],
  ['vertical crop, panned', { format: 'vertical', panX: 0.8 }],
  ['horizontal stretch', { format: 'horizontal', fitMode: 'stretch' }],
  ['outside strip on top', { format: 'facebook', logoPlacement: 'outside', logoPosition: 'top' }],
];

describe('zoneOfDrag', () => {
  it.each(LAYOUTS)('%s: the zone lands on the canvas exactly where it was drawn, either way round', (_name, over) => {
    const p = placement(over);
    const band = photoBand(p.photo, p.layout, p.state)!;
    const drawn = { x: band.x + band.width * 0.3, y: band.y + band.height * 0.2, width: band.width * 0.1, height: band.height * 0.15 };
    const a = { x: drawn.x, y: drawn.y };
    const b = { x: drawn.x + drawn.width, y: drawn.y + drawn.height };
    const zone = zoneOfDrag(a, b, p)!;
    expectRect(zoneToCanvas(zone, p.photo, p.layout, p.state), drawn);
    // From the lower right to the upper left: the same zone.
    expect(zoneOfDrag(b, a, p)).toEqual(zone);
    // Kept as drawn: no growth, no flag.
    expect(zone.revealed).toBeUndefined();
  });

  it('cuts a drag that runs past the photo (into an outside strip, off the canvas) to the photo band', () => {
    const p = placement({ format: 'facebook', logoPlacement: 'outside', logoPosition: 'top' });
    const band = photoBand(p.photo, p.layout, p.state)!;
    expect(band.y).toBeGreaterThan(0);
    const zone = zoneOfDrag({ x: -50, y: 0 }, { x: 300, y: band.y + 200 }, p)!;
    expectRect(zoneToCanvas(zone, p.photo, p.layout, p.state), { x: 0, y: band.y, width: 300, height: 200 });
    expect(zoneOfDrag({ x: 10, y: 0 }, { x: 300, y: band.y - 1 }, p)).toBeNull();
  });

  it('takes a drag under the least size, either way, for a slip and adds nothing', () => {
    const p = placement({ format: 'four-three' });
    const least = LEAST_ZONE_SHARE * Math.min(p.layout.width, p.layout.height);
    const at = { x: 400, y: 300 };
    const to = (dx: number, dy: number) => ({ x: at.x + dx, y: at.y + dy });
    const rows: Array<[number, number, boolean]> = [
      [0, 0, false],
      [least - 0.5, 200, false],
      [200, least - 0.5, false],
      [least, least, true],
      [-least, -least, true],
    ];
    for (const [dx, dy, adds] of rows) expect(zoneOfDrag(at, to(dx, dy), p) !== null, `${dx} x ${dy}`).toBe(adds);
  });
});

describe('zones placed and changed by keys', () => {
  const p = placement({ format: 'square', panX: 0.25 });
  const band = photoBand(p.photo, p.layout, p.state)!;
  const canvasOf = (z: FaceZone) => zoneToCanvas(z, p.photo, p.layout, p.state)!;

  it('a new zone is a square at the centre of the photo band', () => {
    const side = NEW_ZONE_SHARE * Math.min(band.width, band.height);
    expectRect(canvasOf(centredZone(p)!), {
      x: band.x + (band.width - side) / 2,
      y: band.y + (band.height - side) / 2,
      width: side,
      height: side,
    });
  });

  it('moves by canvas pixels and stops at the edges of the photo band, keeping its flag', () => {
    const z = { ...centredZone(p)!, revealed: true };
    const r = canvasOf(z);
    expectRect(canvasOf(moveZone(z, 10.8, -21.6, p)), { ...r, x: r.x + 10.8, y: r.y - 21.6 });
    expectRect(canvasOf(moveZone(z, -1e6, 1e6, p)), { ...r, x: band.x, y: band.y + band.height - r.height });
    expect(moveZone(z, 5, 5, p).revealed).toBe(true);
  });

  it('grows and shrinks around its centre, never under the least size nor past the photo band', () => {
    const z = centredZone(p)!;
    const r = canvasOf(z);
    const grown = canvasOf(scaleZone(z, 1.05, p));
    expectRect(grown, { x: r.x - r.width * 0.025, y: r.y - r.height * 0.025, width: r.width * 1.05, height: r.height * 1.05 });
    let small = z;
    for (let i = 0; i < 200; i++) small = scaleZone(small, 0.95, p);
    const least = LEAST_ZONE_SHARE * Math.min(p.layout.width, p.layout.height);
    expect(canvasOf(small).width).toBeCloseTo(least, 6);
    expect(canvasOf(small).height).toBeCloseTo(least, 6);
    let big = z;
    for (let i = 0; i < 200; i++) big = scaleZone(big, 1.05, p);
    expectRect(canvasOf(big), band);
  });

  it('outlines only the part of a zone the composition shows', () => {
    // A zone reaching past the photo's left edge (a detected face grown at the border).
    const edge: FaceZone = { x: -0.02, y: 0.3, width: 0.1, height: 0.1 };
    const o = zoneOutline(edge, placement({ format: 'original' }))!;
    expect(o.x).toBe(0);
    expect(o.width).toBeCloseTo(0.08 * 4000, 6);
    // Cropped away at this pan: nothing to outline.
    expect(zoneOutline({ x: 0.95, y: 0.3, width: 0.04, height: 0.1 }, placement({ format: 'square', panX: 0 }))).toBeNull();
  });
});
