import { describe, expect, it } from 'vitest';
import { boxBlurSize, gaussianBlur, shadowRaster } from '../../codec/shadow';

function composition(width: number, height: number, hole: boolean): Uint8Array {
  const px = new Uint8Array(width * height * 4);
  for (let i = 0; i < px.length; i += 4) px.set([40, 120, 200, 255], i);
  if (hole) {
    for (let y = height >> 2; y < (3 * height) >> 2; y++) {
      for (let x = width >> 2; x < (3 * width) >> 2; x++) px.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 4);
    }
  }
  return px;
}

const alphaAt = (r: { width: number; data: Uint8ClampedArray }, x: number, y: number) => r.data[(y * r.width + x) * 4 + 3];

describe('shadowRaster', () => {
  it('is 148 px larger with the composition unchanged at (74, 74)', () => {
    const px = composition(60, 40, false);
    const r = shadowRaster(px, 60, 40, 'bottom');
    expect([r.width, r.height]).toEqual([208, 188]);
    for (const [x, y] of [[0, 0], [59, 39], [30, 20]]) {
      const o = ((y + 74) * r.width + x + 74) * 4;
      expect(Array.from(r.data.subarray(o, o + 4))).toEqual(Array.from(px.subarray((y * 60 + x) * 4, (y * 60 + x) * 4 + 4)));
    }
  });

  it.each([
    ['bottom', 'below', 'above'],
    ['top', 'above', 'below'],
  ] as const)('with the strip at the %s the shadow falls right and %s', (edge, falls, not) => {
    const r = shadowRaster(composition(200, 100, false), 200, 100, edge);
    const below = alphaAt(r, 174, 74 + 100 + 30);
    const above = alphaAt(r, 174, 74 - 30);
    const at = { below, above };
    expect(at[falls]).toBeGreaterThan(10);
    expect(at[not]).toBeLessThan(3);
    expect(alphaAt(r, 74 + 200 + 30, 124)).toBeGreaterThan(10);
    expect(alphaAt(r, 74 - 30, 124)).toBeLessThan(3);
    expect(alphaAt(r, 0, 0)).toBe(0);
  });

  it('the shadow is black and never darker than 25 % outside the composition', () => {
    const r = shadowRaster(composition(400, 400, false), 400, 400, 'bottom');
    let darkest = 0;
    for (let y = 0; y < r.height; y++) {
      for (let x = 0; x < r.width; x++) {
        if (x >= 74 && x < 474 && y >= 74 && y < 474) continue;
        const o = (y * r.width + x) * 4;
        darkest = Math.max(darkest, r.data[o + 3]);
        expect(r.data[o] + r.data[o + 1] + r.data[o + 2]).toBe(0);
      }
    }
    // The band right of the composition, 20 px out, lies 4 px inside the shadow's edge.
    expect(alphaAt(r, 74 + 400 + 20, 74 + 200)).toBeGreaterThan(30);
    expect(darkest).toBeLessThanOrEqual(64);
  });

  it('an opaque composition gives the same raster by the rectangle shortcut as by blurring the plane', () => {
    // A composition with one pixel at 254 alpha takes the general path; the rest is identical.
    const [w, h] = [90, 50];
    const opaque = composition(w, h, false);
    const almost = opaque.slice();
    almost[3] = 254;
    const a = shadowRaster(opaque, w, h, 'bottom');
    const b = shadowRaster(almost, w, h, 'bottom');
    let largest = 0;
    for (let i = 3; i < a.data.length; i += 4) {
      if (i === ((74 * a.width + 74) * 4 + 3)) continue;
      largest = Math.max(largest, Math.abs(a.data[i] - b.data[i]));
    }
    expect(largest).toBeLessThanOrEqual(1);
  });

  it('a transparent hole lets the shadow show through', () => {
    const r = shadowRaster(composition(200, 200, true), 200, 200, 'bottom');
    const centre = ((74 + 100) * r.width + 74 + 100) * 4;
    expect(r.data[centre + 3]).toBeGreaterThan(0);
    expect(r.data[centre + 3]).toBeLessThanOrEqual(64);
    expect(Array.from(r.data.subarray(centre, centre + 3))).toEqual([0, 0, 0]);
  });
});

describe('gaussianBlur', () => {
  it('uses boxes of 38 px for a standard deviation of 20', () => {
    expect(boxBlurSize(20)).toBe(38);
  });

  it('keeps the total and spreads symmetrically', () => {
    const size = 301;
    const plane = new Float32Array(size * size);
    plane[150 * size + 150] = 1000;
    const out = gaussianBlur(plane, size, size, 20);
    const total = out.reduce((a, b) => a + b, 0);
    expect(total).toBeCloseTo(1000, 1);
    expect(out[150 * size + 130]).toBeCloseTo(out[150 * size + 170], 4);
    expect(out[130 * size + 150]).toBeCloseTo(out[170 * size + 150], 4);
    expect(out[150 * size + 150]).toBeGreaterThan(out[150 * size + 170]);
  });
});
