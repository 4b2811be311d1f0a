// Hidden faces drawn by the real web view: inside each zone only cells at
// least a sixth of the zone wide are left, and outside the zones the picture
// is exactly what it is without them.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './lib/program.mjs';

let app;

before(async () => {
  app = await launch({ page: '/test/compose.html' });
  await app.exec(() => window.composeTestReady);
  // A coarse pattern with 2 px stripes over it: detail far finer than any cell.
  const stripes = [];
  for (let x = 0; x < 1200; x += 4) stripes.push([x, 0, 2, 900, '#000000']);
  await app.exec(
    async (stripes) => {
      await window.composeTest.makeImage('photo', { width: 1200, height: 900, fill: '#808080', noise: true, patches: stripes });
      await window.composeTest.makeImage('strip', { width: 1600, height: 200, fill: '#ff0000' });
    },
    stripes,
  );
});

after(async () => {
  await app?.close();
});

/**
 * Renders with and without the zones in the page and returns, per zone, its
 * grid, how far apart the pixels of each cell are at most, how many of its
 * pixels changed, and how many pixels outside every zone differ.
 */
const compare = (state, faces) =>
  app.exec(
    (state, faces) => {
      const t = window.composeTest;
      const read = (args) => {
        const c = document.createElement('canvas');
        t.render(args, c);
        return { w: c.width, h: c.height, d: c.getContext('2d').getImageData(0, 0, c.width, c.height).data };
      };
      const plain = read({ photo: 'photo', strip: 'strip', state });
      const hidden = read({ photo: 'photo', strip: 'strip', state, faces });
      const st = { ...t.createCompositionState(), ...state };
      const layout = t.computeLayout(t.image('photo'), t.image('strip'), st);
      const grids = faces.map((z) => t.mosaicGrid(z, { width: 1200, height: 900 }, layout, st));
      const inside = (x, y) => grids.some((g) => g && x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height);
      let outsideDiffering = 0;
      for (let y = 0; y < plain.h; y++) {
        for (let x = 0; x < plain.w; x++) {
          if (inside(x, y)) continue;
          const i = (y * plain.w + x) * 4;
          for (let k = 0; k < 4; k++) if (plain.d[i + k] !== hidden.d[i + k]) { outsideDiffering++; break; }
        }
      }
      const zones = grids.map((g) => {
        if (!g) return null;
        let spread = 0;
        let changed = 0;
        for (let row = 0; row < g.rows; row++) {
          for (let col = 0; col < g.columns; col++) {
            // A cell's inside, one pixel away from where rounding puts its edges.
            const x0 = Math.ceil(g.x + (col * g.width) / g.columns) + 1;
            const x1 = Math.floor(g.x + ((col + 1) * g.width) / g.columns) - 1;
            const y0 = Math.ceil(g.y + (row * g.height) / g.rows) + 1;
            const y1 = Math.floor(g.y + ((row + 1) * g.height) / g.rows) - 1;
            const lo = [255, 255, 255, 255];
            const hi = [0, 0, 0, 0];
            for (let y = y0; y < y1; y++) {
              for (let x = x0; x < x1; x++) {
                const i = (y * plain.w + x) * 4;
                for (let k = 0; k < 4; k++) {
                  lo[k] = Math.min(lo[k], hidden.d[i + k]);
                  hi[k] = Math.max(hi[k], hidden.d[i + k]);
                }
              }
            }
            spread = Math.max(spread, ...hi.map((h, k) => h - lo[k]));
          }
        }
        for (let y = g.y; y < g.y + g.height; y++) {
          for (let x = g.x; x < g.x + g.width; x++) {
            const i = (y * plain.w + x) * 4;
            if (plain.d[i] !== hidden.d[i] || plain.d[i + 1] !== hidden.d[i + 1] || plain.d[i + 2] !== hidden.d[i + 2]) changed++;
          }
        }
        return { ...g, spread, changedShare: changed / (g.width * g.height) };
      });
      return { zones, outsideDiffering };
    },
    state,
    faces,
  );

const FACES = [
  { x: 0.1, y: 0.2, width: 0.15, height: 0.2 },
  { x: 0.55, y: 0.35, width: 0.08, height: 0.12 },
];

describe('hidden faces in the compositor', () => {
  const cases = [
    ['original, strip inside', { format: 'original' }],
    ['four-three', { format: 'four-three' }],
    ['square, reframed to the left', { format: 'square', panX: 0 }],
    ['vertical, outside strip on top', { format: 'vertical', panX: 0.2, logoPlacement: 'outside', logoPosition: 'top' }],
    ['horizontal, stretched', { format: 'horizontal', fitMode: 'stretch' }],
  ];
  for (const [name, state] of cases) {
    it(`${name}: each zone is whole cells of one colour, the rest is untouched`, async () => {
      const r = await compare(state, FACES);
      assert.equal(r.outsideDiffering, 0, 'pixels outside the zones');
      const shown = r.zones.filter(Boolean);
      assert.ok(shown.length >= 1, 'at least one zone shows');
      for (const z of shown) {
        assert.ok(z.columns <= 6, `at most six cells across, got ${z.columns}`);
        assert.ok(z.width / z.columns >= 8 && z.height / z.rows >= 8, 'cells are big enough to check');
        assert.ok(z.spread <= 2, `a cell holds one colour (spread ${z.spread})`);
        assert.ok(z.changedShare > 0.5, `the zone was painted over (${z.changedShare})`);
      }
    });
  }

  it('draws nothing more when no zone is given', async () => {
    const r = await compare({ format: 'four-three' }, []);
    assert.equal(r.outsideDiffering, 0);
  });
});
