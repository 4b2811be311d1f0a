// Pixels that prove the compositor's layers, drawn by the real web view
// through the engine's test page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './lib/program.mjs';

const BLUE = [0, 0, 255, 255];
const RED = [255, 0, 0, 255];
const GREEN = [0, 160, 0, 255];
const WHITE = [255, 255, 255, 255];
const GREY = [240, 240, 240, 255];
const CLEAR = [0, 0, 0, 0];

let app;

/** Makes the named images in the page. */
const images = (specs) =>
  app.exec(async (specs) => {
    for (const [id, spec] of Object.entries(specs)) await window.composeTest.makeImage(id, spec);
  }, specs);

/** Renders and returns the canvas size and the RGBA of each point. */
const renderAt = (args, points) =>
  app.exec(
    (args, points) => {
      const size = window.composeTest.render(args);
      return { ...size, px: window.composeTest.pixels(points) };
    },
    args,
    points,
  );

function assertPixels(got, points, want, label) {
  points.forEach((p, i) => assert.deepEqual(got[i], want[i], `${label}: pixel ${p}`));
}

before(async () => {
  app = await launch({ page: '/test/compose.html' });
  await app.exec(() => window.composeTestReady);
  await images({
    photo: { width: 400, height: 300, fill: '#0000ff' },
    // Left half red, right half transparent: shows what lies under the strip.
    halfStrip: { width: 1600, height: 200, fill: 'transparent', patches: [[0, 0, 800, 200, '#ff0000']] },
    redStrip: { width: 1000, height: 600, fill: '#ff0000' },
    holed: { width: 400, height: 300, fill: '#0000ff', patches: [[100, 100, 100, 100, 'transparent']] },
    grey: { width: 400, height: 300, fill: '#808080' },
    mark: { width: 912, height: 1127, fill: '#00a000' },
  });
});

after(async () => {
  await app?.close();
});

describe('photo and placeholder', () => {
  it('with no photo: the grey placeholder, the strip on its white band, no stamp and no mark', async () => {
    const points = [[0, 0], [20, 20], [720, 540], [1439, 899], [100, 1000], [1300, 1000], [1439, 1079]];
    const r = await renderAt(
      {
        strip: 'halfStrip',
        mark: 'mark',
        date: [2024, 3, 5],
        state: {
          logoPlacement: 'outside',
          timestampEnabled: true,
          timestampBackground: 'black',
          talveaMark: { variant: 'x', background: 'circle', centerX: 0.5, centerY: 0.5, widthRatio: 0.3 },
        },
      },
      points,
    );
    assert.deepEqual([r.width, r.height], [1440, 1080]);
    assertPixels(r.px, points, [GREY, GREY, GREY, GREY, RED, WHITE, WHITE], 'placeholder');
  });

  it('a strip inside lies over the photo; its transparent part shows the photo', async () => {
    const points = [[100, 990], [1300, 990], [720, 500], [720, 899]];
    const r = await renderAt({ photo: 'photo', strip: 'halfStrip' }, points);
    assertPixels(r.px, points, [RED, BLUE, BLUE, BLUE], 'inside strip');
  });

  it('a strip outside gets a white band of its own and grows an original canvas', async () => {
    const points = [[100, 325], [300, 325], [200, 150], [399, 299]];
    const r = await renderAt({ photo: 'photo', strip: 'halfStrip', state: { format: 'original', logoPlacement: 'outside' } }, points);
    assert.deepEqual([r.width, r.height], [400, 350]);
    assertPixels(r.px, points, [RED, WHITE, BLUE, BLUE], 'outside strip');
  });

  it('an outside strip on a preset shrinks the photo band: the photo is fitted below it', async () => {
    const points = [[100, 20], [1800, 20], [100, 500], [1800, 500], [960, 541], [960, 1079]];
    const r = await renderAt(
      { photo: 'photo', strip: 'redStrip', state: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' } },
      points,
    );
    // The strip is held to 540 rows and 900 wide, centred on a white band.
    assertPixels(r.px, points, [WHITE, WHITE, WHITE, WHITE, BLUE, BLUE], 'outside top');
    const mid = await renderAt({ photo: 'photo', strip: 'redStrip', state: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' } }, [[515, 270], [1405, 270]]);
    assertPixels(mid.px, [[515, 270], [1405, 270]], [RED, RED], 'centred strip');
  });

  it('transparent photo pixels stay transparent, in original and in crop', async () => {
    const original = await renderAt({ photo: 'holed', state: { format: 'original' } }, [[150, 150], [50, 50]]);
    assertPixels(original.px, [[150, 150], [50, 50]], [CLEAR, BLUE], 'original');
    // 400 x 300 fills 1440 x 1080 at 3.6: the hole covers 360..720.
    const crop = await renderAt({ photo: 'holed', state: { format: 'four-three' } }, [[540, 540], [200, 200]]);
    assertPixels(crop.px, [[540, 540], [200, 200]], [CLEAR, BLUE], 'crop');
  });

  it('redrawing starts from a blank canvas', async () => {
    await renderAt({ photo: 'photo', state: { format: 'original' } }, []);
    const r = await renderAt({ photo: 'holed', state: { format: 'original' } }, [[150, 150]]);
    assertPixels(r.px, [[150, 150]], [CLEAR], 'after a full photo');
  });
});

describe('date stamp', () => {
  it('uses the shipped Inter 700 face, whose date ink fits the font size', async () => {
    const m = await app.exec(() => ({
      loaded: window.composeTest.stampFaceLoaded(),
      ...window.composeTest.measureStamp(27, '05/03/2024'),
    }));
    assert.equal(m.loaded, true, 'Inter 700 loaded');
    assert.ok(m.ascent + m.descent <= 27, `ink ${m.ascent + m.descent} within 27`);
    assert.ok(m.width > 100 && m.width < 200, `width ${m.width}`);
  });

  // Photo grey 128 on a 1440 x 1080 canvas: M 16, F 27, blur 7; text at (16, 16), left-aligned, top baseline.
  for (const { color, core, glowDarker } of [
    { color: 'white', core: 255, glowDarker: true },
    { color: 'black', core: 0, glowDarker: false },
  ]) {
    it(`${color} text in its colour with a ${glowDarker ? 'dark' : 'light'} glow right of the text`, async () => {
      const out = await app.exec(
        (color) => {
          const t = window.composeTest;
          t.render({ photo: 'grey', date: [2024, 3, 5], state: { timestampEnabled: true, timestampColor: color } });
          const T = t.measureStamp(27, '05/03/2024').width;
          const strip = (x0, x1) => t.region(Math.round(x0), 16, Math.round(x1 - x0), 27).filter((_, i) => i % 4 === 0);
          return {
            T,
            text: strip(16, 16 + T),
            glow: strip(16 + T, 16 + T + 4),
            far: strip(16 + T + 40, 16 + T + 60),
          };
        },
        color,
      );
      const text = color === 'white' ? Math.max(...out.text) : Math.min(...out.text);
      assert.equal(text, core, 'text core');
      const glow = glowDarker ? Math.min(...out.glow) : Math.max(...out.glow);
      assert.ok(glowDarker ? glow < 118 : glow > 138, `glow ${glow} right of the text`);
      assert.ok(out.far.every((v) => v === 128), 'no glow far away');
    });
  }

  it('box behind the text, in the corner above an inside strip', async () => {
    const out = await app.exec(() => {
      const t = window.composeTest;
      t.render({
        photo: 'grey',
        strip: 'halfStrip',
        date: [2024, 3, 5],
        state: { timestampEnabled: true, timestampBackground: 'black', timestampPosition: 'br' },
      });
      const T = t.measureStamp(27, '05/03/2024').width;
      // Anchor (1424, 884): box (1424 - T - 9, 849, T + 18, 43).
      const bx = 1424 - T - 9;
      return {
        T,
        px: t.pixels([
          [Math.ceil(bx) + 1, 850],
          [1424 + 8, 891],
          [Math.floor(bx) - 3, 860],
          [1424 + 12, 860],
          [1300, 846],
          [1300, 896],
        ]),
      };
    });
    const BLACK = [0, 0, 0, 255];
    assert.deepEqual(out.px.slice(0, 2), [BLACK, BLACK], 'inside the box corners');
    for (const p of out.px.slice(2)) assert.ok(Math.abs(p[0] - 128) <= 2 && p[3] === 255, `outside the box ${p}`);
  });
});

describe('brand mark', () => {
  const mark = (over) => ({ variant: 'x', background: 'circle', centerX: 0.5, centerY: 0.5, widthRatio: 0.3, ...over });

  it('the circle backdrop is cut at the band edge and never paints an outside strip band (top)', async () => {
    // Band rows 540..1080; mark (741.5, 540, 437, 540); circle centre (960, 810), radius 416.8.
    const points = [[600, 810], [960, 700], [700, 530], [960, 530], [300, 300], [300, 810], [960, 1079]];
    const r = await renderAt(
      { photo: 'photo', strip: 'redStrip', mark: 'mark', state: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top', talveaMark: mark() } },
      points,
    );
    assertPixels(r.px, points, [WHITE, GREEN, RED, RED, WHITE, BLUE, GREEN], 'top strip');
  });

  it('the same at the bottom: the circle stops at the band above the strip', async () => {
    // Band rows 0..540; circle centre (960, 270).
    const points = [[600, 270], [960, 200], [700, 550], [960, 550], [960, 0]];
    const r = await renderAt(
      { photo: 'photo', strip: 'redStrip', mark: 'mark', state: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'bottom', talveaMark: mark() } },
      points,
    );
    assertPixels(r.px, points, [WHITE, GREEN, RED, RED, GREEN], 'bottom strip');
  });

  it('a rectangle backdrop is 1.2 times the mark', async () => {
    const points = [[960, 540], [892, 540], [880, 540], [960, 455], [960, 445]];
    const r = await renderAt(
      { photo: 'photo', mark: 'mark', state: { format: 'horizontal', talveaMark: mark({ background: 'rectangle', widthRatio: 0.0625 }) } },
      points,
    );
    // Mark 120 x 148.3 and backdrop 144 x 177.9, both centred on (960, 540).
    assertPixels(r.px, points, [GREEN, WHITE, BLUE, WHITE, BLUE], 'rectangle');
  });

  it('a mark centred on the band edge draws nothing, backdrop included', async () => {
    for (const over of [{ centerY: 0 }, { centerY: 1 }, { centerX: 0 }, { centerX: 1 }]) {
      const out = await app.exec(
        (m) => {
          const t = window.composeTest;
          const args = { photo: 'photo', strip: 'redStrip', state: { format: 'horizontal', logoPlacement: 'outside', logoPosition: 'top' } };
          const all = () => t.stage.getContext('2d').getImageData(0, 0, 1920, 1080).data;
          t.render(args);
          const plain = all();
          t.render({ ...args, mark: 'mark', state: { ...args.state, talveaMark: m } });
          const marked = all();
          let diff = 0;
          for (let i = 0; i < plain.length; i++) if (plain[i] !== marked[i]) diff++;
          return diff;
        },
        mark(over),
      );
      assert.equal(out, 0, `centre ${JSON.stringify(over)}`);
    }
  });
});

describe('failure', () => {
  it('a canvas without a 2D context fails with the Spanish message after being sized', async () => {
    const r = await app.exec(() => window.composeTest.renderWithoutContext());
    assert.deepEqual(r, { message: 'No se pudo crear el lienzo de imagen.', width: 1440, height: 1080 });
  });
});
