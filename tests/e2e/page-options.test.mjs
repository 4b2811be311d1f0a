// Every option button of the main page pressed for real in the real program:
// the field it sets, whether it re-centres the pan, how its group is marked,
// and what the preview shows afterwards (canvas size, strip, date stamp).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { waitForPhoto } from './page-helpers.mjs';

const PHOTO = { width: 1000, height: 700, rgb: [120, 120, 120] };
const STRIP = { width: 2000, height: 200, rgb: [20, 200, 40] };

/** Pan set off-centre through the test hook, so a re-centre shows. */
const OFF_CENTRE = { panX: 0.2, panY: 0.8 };

async function press(app, id) {
  await app.exec((o) => {
    Object.assign(window.__rtvTestState, o);
  }, OFF_CENTRE);
  await app.click(`#${id}`);
  return app.exec((sel) => {
    const s = window.__rtvTestState;
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    return {
      state: { ...s, baseImage: !!s.baseImage, logoImage: !!s.logoImage, baseAsset: !!s.baseAsset, batchAssets: s.batchAssets.length, talveaMarkImage: !!s.talveaMarkImage },
      pan: [s.panX, s.panY],
      ar: document.documentElement.style.getPropertyValue('--canvas-ar'),
      size: [c.width, c.height],
      shown: [r.width, r.height],
      active: Array.from(document.querySelectorAll(sel), (b) => [b.id, b.classList.contains('active-button'), b.getAttribute('aria-checked')]),
    };
  }, groupOf(id));
}

function groupOf(id) {
  if (id.startsWith('format-')) return '.format-button';
  if (id.startsWith('fit-')) return '.fit-button';
  if (id.startsWith('pos-')) return '.position-button';
  if (id.startsWith('logo-')) return '.logo-placement-button';
  if (id.startsWith('out-')) return '.output-format-button';
  if (id === 'ts-yes' || id === 'ts-no') return '#ts-yes, #ts-no';
  if (id.startsWith('ts-bg-')) return '#timestamp-background-group button';
  if (id.startsWith('ts-pos-')) return '#timestamp-position-group button';
  return '#timestamp-color-group button';
}

/** Only `id` is active in its group; radio buttons carry the matching aria-checked. */
function assertMarked(active, id, radio) {
  for (const [bid, on, checked] of active) {
    assert.equal(on, bid === id, `active-button on ${bid} after pressing ${id}`);
    assert.equal(checked, radio ? String(bid === id) : null, `aria-checked on ${bid}`);
  }
}

/**
 * Pixels of one corner quarter of the preview that differ from the flat photo:
 * how many, and how many of them are light or dark.
 */
function stampPixels(app, corner) {
  return app.exec(
    (corner, photo) => {
      const c = document.getElementById('canvas');
      const w = Math.floor(c.width / 4);
      const h = Math.floor(c.height / 4);
      const x = corner[1] === 'l' ? 0 : c.width - w;
      const y = corner[0] === 't' ? 0 : c.height - h;
      const d = c.getContext('2d').getImageData(x, y, w, h).data;
      let changed = 0;
      let light = 0;
      let dark = 0;
      for (let i = 0; i < d.length; i += 4) {
        const diff = Math.abs(d[i] - photo[0]) + Math.abs(d[i + 1] - photo[1]) + Math.abs(d[i + 2] - photo[2]);
        if (diff < 60) continue;
        changed++;
        const lum = (d[i] + d[i + 1] + d[i + 2]) / 3;
        if (lum > 230) light++;
        if (lum < 25) dark++;
      }
      return { changed, light, dark };
    },
    corner,
    PHOTO.rgb,
  );
}

describe('option buttons', () => {
  let app;
  let dir;

  before(async () => {
    dir = makeFixtureDir('rtv-page-options-');
    const photo = makeJpeg(join(dir, 'foto.jpg'), { ...PHOTO, quality: 98, dateTimeOriginal: '2024:03:05 10:20:30' });
    makePng(join(dir, 'faldon.png'), STRIP);
    app = await launch();
    await app.setFiles('#base-input', [photo]);
    await waitForPhoto(app);
  });
  after(async () => {
    await app?.close();
    removeFixtureDir(dir);
  });

  // [button, format key, canvas width, canvas height]; the last rows press the
  // already active button again, which still re-centres.
  const FORMATS = [
    ['format-horizontal', 'horizontal', 1920, 1080],
    ['format-square', 'square', 1080, 1080],
    ['format-vertical', 'vertical', 1080, 1920],
    ['format-instagram', 'instagram', 1080, 1350],
    ['format-facebook', 'facebook', 1470, 1080],
    ['format-facebook-vertical', 'facebook-vertical', 1080, 1350],
    ['format-original', 'original', PHOTO.width, PHOTO.height],
    ['format-4by3', 'four-three', 1440, 1080],
    ['format-4by3', 'four-three', 1440, 1080],
  ];
  for (const [id, key, w, h] of FORMATS) {
    it(`${id} sets format "${key}", re-centres and sizes the preview ${w} × ${h}`, async () => {
      const r = await press(app, id);
      assert.equal(r.state.format, key);
      assert.deepEqual(r.pan, [0.5, 0.5]);
      assert.deepEqual(r.size, [w, h]);
      assert.equal(r.ar, `${w} / ${h}`);
      assert.ok(r.shown[1] <= 300.5, `shown at most 300px high: ${r.shown}`);
      assert.ok(Math.abs(r.shown[0] / r.shown[1] - w / h) < 0.02, `shown in the output's ratio: ${r.shown}`);
      assertMarked(r.active, id, false);
    });
  }

  // [button, fitMode]
  for (const [id, mode] of [['fit-stretch', 'stretch'], ['fit-crop', 'crop'], ['fit-crop', 'crop']]) {
    it(`${id} sets fitMode "${mode}" and re-centres`, async () => {
      const r = await press(app, id);
      assert.equal(r.state.fitMode, mode);
      assert.deepEqual(r.pan, [0.5, 0.5]);
      assert.deepEqual(r.size, [1440, 1080]);
      assertMarked(r.active, id, false);
    });
  }

  it('the output buttons set outputFormat without redrawing the preview', async () => {
    for (const [id, value] of [['out-jpg', 'jpg'], ['out-pdf', 'pdf'], ['out-png', 'png']]) {
      // A mark drawn by hand survives only if nothing redraws the canvas.
      await app.exec(() => {
        const ctx = document.getElementById('canvas').getContext('2d');
        ctx.fillStyle = 'rgb(255, 0, 255)';
        ctx.fillRect(0, 0, 4, 4);
      });
      const r = await press(app, id);
      assert.equal(r.state.outputFormat, value);
      assert.deepEqual(r.pan, [OFF_CENTRE.panX, OFF_CENTRE.panY], 'no re-centring');
      assertMarked(r.active, id, false);
      const px = await app.exec(() => Array.from(document.getElementById('canvas').getContext('2d').getImageData(1, 1, 1, 1).data));
      assert.deepEqual(px, [255, 0, 255, 255], `${id} must not redraw`);
    }
  });

  it('ts-yes and ts-no switch the date stamp on the preview', async () => {
    let r = await press(app, 'ts-yes');
    assert.equal(r.state.timestampEnabled, true);
    assert.deepEqual(r.pan, [OFF_CENTRE.panX, OFF_CENTRE.panY]);
    assertMarked(r.active, 'ts-yes', false);
    const on = await stampPixels(app, 'tl');
    assert.ok(on.changed > 200, `stamp drawn top left: ${JSON.stringify(on)}`);
    assert.ok(on.light > on.dark, 'white text by default');

    r = await press(app, 'ts-no');
    assert.equal(r.state.timestampEnabled, false);
    assertMarked(r.active, 'ts-no', false);
    assert.equal((await stampPixels(app, 'tl')).changed, 0);
    await press(app, 'ts-yes');
  });

  it('the stamp colour buttons set timestampColor', async () => {
    let r = await press(app, 'ts-black');
    assert.equal(r.state.timestampColor, 'black');
    assertMarked(r.active, 'ts-black', false);
    let px = await stampPixels(app, 'tl');
    assert.ok(px.dark > px.light, `black text: ${JSON.stringify(px)}`);
    r = await press(app, 'ts-white');
    assert.equal(r.state.timestampColor, 'white');
    assertMarked(r.active, 'ts-white', false);
    px = await stampPixels(app, 'tl');
    assert.ok(px.light > px.dark, `white text: ${JSON.stringify(px)}`);
  });

  it('the stamp background buttons set timestampBackground', async () => {
    const plain = await stampPixels(app, 'tl');
    // [button, value, which pixels the box adds]
    for (const [id, value, kind] of [['ts-bg-black', 'black', 'dark'], ['ts-bg-white', 'white', 'light'], ['ts-bg-none', 'none', null]]) {
      const r = await press(app, id);
      assert.equal(r.state.timestampBackground, value);
      assertMarked(r.active, id, false);
      const px = await stampPixels(app, 'tl');
      if (kind) assert.ok(px[kind] > plain[kind] + 500, `${id} draws a box: ${JSON.stringify(px)} vs ${JSON.stringify(plain)}`);
      else assert.deepEqual(px, plain);
    }
  });

  it('the stamp corner buttons move the stamp and carry aria-checked', async () => {
    for (const corner of ['tr', 'bl', 'br', 'tl']) {
      const r = await press(app, `ts-pos-${corner}`);
      assert.equal(r.state.timestampPosition, corner);
      assert.deepEqual(r.pan, [OFF_CENTRE.panX, OFF_CENTRE.panY]);
      assertMarked(r.active, `ts-pos-${corner}`, true);
      for (const other of ['tl', 'tr', 'bl', 'br']) {
        const px = await stampPixels(app, other);
        if (other === corner) assert.ok(px.changed > 200, `stamp in ${other}`);
        else assert.equal(px.changed, 0, `no stamp in ${other} when ${corner} is chosen`);
      }
    }
    await press(app, 'ts-no');
  });

  describe('with a logo strip', () => {
    before(async () => {
      await app.setFiles('#logo-input', [join(dir, 'faldon.png')]);
      await app.waitFor(() => !!window.__rtvTestState.logoImage, { timeout: 15000 });
    });

    /** Whether the strip colour fills the first and the last row of the preview. */
    const stripRows = () =>
      app.exec((rgb) => {
        const c = document.getElementById('canvas');
        const ctx = c.getContext('2d');
        const isStrip = (y) => {
          const d = ctx.getImageData(Math.floor(c.width / 2), y, 1, 1).data;
          return Math.abs(d[0] - rgb[0]) + Math.abs(d[1] - rgb[1]) + Math.abs(d[2] - rgb[2]) < 30;
        };
        return [isStrip(1), isStrip(c.height - 2)];
      }, STRIP.rgb);

    it('the position buttons move the strip and keep the pan', async () => {
      let r = await press(app, 'pos-top');
      assert.equal(r.state.logoPosition, 'top');
      assert.deepEqual(r.pan, [OFF_CENTRE.panX, OFF_CENTRE.panY]);
      assertMarked(r.active, 'pos-top', false);
      assert.deepEqual(await stripRows(), [true, false]);
      r = await press(app, 'pos-bottom');
      assert.equal(r.state.logoPosition, 'bottom');
      assert.deepEqual(r.pan, [OFF_CENTRE.panX, OFF_CENTRE.panY]);
      assertMarked(r.active, 'pos-bottom', false);
      assert.deepEqual(await stripRows(), [false, true]);
    });

    it('the placement buttons re-centre, carry aria-checked and grow an original canvas', async () => {
      await press(app, 'format-original');
      // The strip's band for a 1000-wide canvas: 1000 × 200 / 2000 = 100 rows.
      for (const [id, value, h] of [['logo-outside', 'outside', PHOTO.height + 100], ['logo-inside', 'inside', PHOTO.height], ['logo-inside', 'inside', PHOTO.height]]) {
        const r = await press(app, id);
        assert.equal(r.state.logoPlacement, value);
        assert.deepEqual(r.pan, [0.5, 0.5]);
        assertMarked(r.active, id, true);
        assert.deepEqual(r.size, [PHOTO.width, h]);
        assert.equal(r.ar, `${PHOTO.width} / ${h}`);
      }
      await press(app, 'format-4by3');
    });

    it('unticks the PDF header option when PNG or JPG is chosen and does not tick it back', async () => {
      await app.click('#out-pdf');
      const shown = await app.exec(() => {
        const o = document.getElementById('pdf-header-option');
        return [getComputedStyle(o).display, getComputedStyle(o).flexDirection, o.getAttribute('aria-hidden')];
      });
      assert.deepEqual(shown, ['flex', 'row', 'false']);
      await app.click('#pdf-header-checkbox');
      assert.equal(await app.exec(() => window.__rtvTestState.includePdfHeader), true);
      for (const other of ['out-png', 'out-jpg']) {
        await app.click('#out-pdf');
        if (!(await app.exec(() => document.getElementById('pdf-header-checkbox').checked))) await app.click('#pdf-header-checkbox');
        await app.click(`#${other}`);
        const r = await app.exec(() => ({
          include: window.__rtvTestState.includePdfHeader,
          checked: document.getElementById('pdf-header-checkbox').checked,
          display: getComputedStyle(document.getElementById('pdf-header-option')).display,
          hidden: document.getElementById('pdf-header-option').getAttribute('aria-hidden'),
        }));
        assert.deepEqual(r, { include: false, checked: false, display: 'none', hidden: 'true' }, other);
        await app.click('#out-pdf');
        assert.deepEqual(
          await app.exec(() => [document.getElementById('pdf-header-checkbox').checked, window.__rtvTestState.includePdfHeader]),
          [false, false],
        );
      }
      // Unticking by hand clears the flag too.
      await app.click('#pdf-header-checkbox');
      await app.click('#pdf-header-checkbox');
      assert.equal(await app.exec(() => window.__rtvTestState.includePdfHeader), false);
      await app.click('#out-png');
    });
  });
});
