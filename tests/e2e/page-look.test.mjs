// The page's look in the real web view at 1440 × 900 and 1200 × 900: the
// style rules that the controller's hooks and the window width switch, checked
// through computed styles, plus screenshots for a person to compare by eye
// (written to RTV_SCREENSHOT_DIR, default build/screenshots).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, launch } from './lib/program.mjs';
import { makeFixtureDir, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { screenPixels, waitForPhoto } from './page-helpers.mjs';

const SHOTS = process.env.RTV_SCREENSHOT_DIR ?? join(buildDir, 'screenshots');
const PRIMARY = 'rgb(69, 104, 185)';
const WHITE = 'rgb(255, 255, 255)';
/** Resolves once two frames have been painted and every running transition has ended. */
const settled = (app) =>
  app.exec(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null)));
    return true;
  });

async function setWidth(app, width) {
  await app.cmd('POST', '/window/rect', { width, height: 900 });
  await app.waitFor((w) => innerWidth === w, { args: [width], timeout: 10000 });
  await settled(app);
}

/** Viewport screenshots from the top of the page to its bottom. */
async function shootPage(app, name) {
  const height = await app.exec(() => document.documentElement.scrollHeight);
  const files = [];
  for (let y = 0, k = 0; y < height; y += 800, k++) {
    await app.exec((y) => window.scrollTo(0, y), y);
    await app.waitFor((y) => Math.round(scrollY) === Math.min(y, document.documentElement.scrollHeight - innerHeight), { args: [y] });
    await settled(app);
    const file = join(SHOTS, `${name}-${k}.png`);
    await app.screenshot(file);
    files.push(file);
  }
  await app.exec(() => window.scrollTo(0, 0));
  return files;
}

const layout = (app) =>
  app.exec(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    const grid = document.querySelector('.grid-layout');
    return {
      columns: cs('.grid-layout').gridTemplateColumns.split(' ').length,
      sectionTops: Array.from(grid.children, (s) => Math.round(s.getBoundingClientRect().top)),
      reset: [cs('#boton-reiniciar').position, cs('#boton-reiniciar').display],
      resetRightGap: Math.round(document.querySelector('.cabecera-app').getBoundingClientRect().right - document.getElementById('boton-reiniciar').getBoundingClientRect().right),
      header: cs('.cabecera-app').flexDirection,
      resources: cs('.resources-buttons').flexDirection,
      sizes: cs('.sizes-list').flexDirection,
      dropRadius: cs('#base-drop').borderTopLeftRadius,
      plainSectionRadius: cs('.recommended-sizes-section').borderTopLeftRadius,
      formatPadding: cs('#format-square').paddingLeft,
      canvas: (() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return [Math.round(r.width), Math.round(r.height)];
      })(),
    };
  });

describe('look of the main page', () => {
  let app;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    app = await launch();
  });
  after(async () => {
    await app?.close();
  });

  it('uses Inter 400 and 600 and the page colours', async () => {
    const r = await app.exec(async () => {
      await document.fonts.ready;
      // The option buttons' 0.3 s transitions must have settled.
      await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null)));
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        inter: ['400 16px Inter', '600 16px Inter', '700 16px Inter'].map((f) => document.fonts.check(f)),
        faces: Array.from(document.fonts)
          .filter((f) => f.family.replace(/"/g, '') === 'Inter')
          .map((f) => [f.weight, f.display, f.status])
          .sort(),
        family: cs('body').fontFamily,
        text: cs('body').color,
        primary: getComputedStyle(document.documentElement).getPropertyValue('--color-primario').trim(),
        active: [cs('#format-4by3').backgroundColor, cs('#format-4by3').color],
        idle: [cs('#format-square').backgroundColor, cs('#format-square').color],
        download: [cs('#download-btn').backgroundColor, cs('#download-btn').opacity, cs('#download-btn').cursor],
        stampDisabled: [cs('#ts-black').opacity, cs('#ts-black').cursor],
        cropToggle: [cs('#btn-crop-toggle').backgroundColor, cs('#btn-crop-toggle').color],
        errorSlot: cs('.error-message').display,
        pictogram: [cs('#base-drop > svg').width, cs('#base-drop > svg').height],
      };
    });
    assert.deepEqual(r.inter, [true, true, true]);
    assert.deepEqual(r.faces, [['400', 'swap', 'loaded'], ['600', 'swap', 'loaded'], ['700', 'swap', 'loaded']]);
    assert.match(r.family, /^Inter, Arial, sans-serif$/);
    assert.equal(r.text, PRIMARY);
    assert.equal(r.primary, '#4568b9');
    assert.deepEqual(r.active, [PRIMARY, WHITE]);
    assert.deepEqual(r.idle, [WHITE, PRIMARY]);
    assert.deepEqual(r.download, ['rgb(243, 243, 243)', '0.5', 'not-allowed']);
    assert.deepEqual(r.stampDisabled, ['0.5', 'not-allowed']);
    assert.deepEqual(r.cropToggle, ['rgb(243, 243, 243)', 'rgb(176, 176, 176)']);
    assert.equal(r.errorSlot, 'none');
    assert.deepEqual(r.pictogram, ['24px', '24px']);
  });

  it('fills a disabled fit button under the pointer but not a disabled stamp button', async () => {
    await app.click('#format-original');
    const hover = async (css) => {
      const at = await app.exec((css) => {
        const e = document.querySelector(css);
        e.scrollIntoView({ block: 'center' });
        const r = e.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      }, css);
      await app.actions([
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y }] },
      ]);
      // The pointer is over the button; then its 0.3 s transition, if any, has to end.
      await app.waitFor((css) => document.querySelector(css).matches(':hover'), { args: [css], timeout: 10000 });
      return app.exec(async (css) => {
        const button = document.querySelector(css);
        getComputedStyle(button).backgroundColor; // starts the transition the hover causes
        await Promise.all(button.getAnimations().map((a) => a.finished.catch(() => null)));
        return [button.disabled, getComputedStyle(button).backgroundColor];
      }, css);
    };
    assert.deepEqual(await hover('#fit-stretch'), [true, PRIMARY]);
    assert.deepEqual(await hover('#ts-black'), [true, WHITE]);
    await app.click('#format-4by3');
  });

  it('never shows a hidden brand mark button', async () => {
    const display = await app.exec(() => {
      const b = document.getElementById('mark-edit');
      b.style.display = 'inline-block';
      const d = getComputedStyle(b).display;
      b.style.display = '';
      return [b.hidden, d];
    });
    assert.deepEqual(display, [true, 'none']);
  });

  it('lays the sections out in three columns at 1440 px', async () => {
    await setWidth(app, 1440);
    const l = await layout(app);
    assert.equal(l.columns, 3);
    assert.deepEqual([l.sectionTops[0] === l.sectionTops[1], l.sectionTops[1] === l.sectionTops[2], l.sectionTops[3] > l.sectionTops[0]], [true, true, true]);
    assert.deepEqual(l.reset, ['absolute', 'block']);
    assert.equal(l.resetRightGap, 32);
    assert.equal(l.header, 'row');
    assert.equal(l.resources, 'row');
    assert.equal(l.sizes, 'row');
    assert.equal(l.dropRadius, '16px');
    assert.equal(l.plainSectionRadius, '20px');
    assert.equal(l.formatPadding, '12px');
    assert.deepEqual(l.canvas, [400, 300]);
    const files = await shootPage(app, 'page-1440');
    assert.ok(files.length >= 2);
  });

  it('stacks everything in one column at 1200 px', async () => {
    await setWidth(app, 1200);
    const l = await layout(app);
    assert.equal(l.columns, 1);
    for (let i = 1; i < l.sectionTops.length; i++) assert.ok(l.sectionTops[i] > l.sectionTops[i - 1], `section ${i} below section ${i - 1}`);
    assert.deepEqual(l.reset, ['static', 'block']);
    assert.equal(l.header, 'column');
    assert.equal(l.resources, 'column');
    assert.equal(l.sizes, 'column');
    assert.equal(l.dropRadius, '11px');
    assert.equal(l.plainSectionRadius, '13px');
    assert.equal(l.formatPadding, '120px');
    // At most 300 px high in the 4:3 ratio.
    assert.deepEqual(l.canvas, [400, 300]);
    await shootPage(app, 'page-1200');
    await setWidth(app, 1440);
  });

  // [window width, stamp corner]: the preview's rounded corner must leave the
  // stamp's black box whole, at the narrow window's smaller preview too.
  const STAMP_CORNERS = [
    [1440, 'tl'],
    [1440, 'tr'],
    [1440, 'bl'],
    [1440, 'br'],
    [1200, 'tl'],
  ];
  for (const [width, corner] of STAMP_CORNERS) {
    it(`shows a date stamp in the ${corner} corner whole at ${width} px`, async () => {
      const dir = makeFixtureDir();
      try {
        if (!(await app.exec(() => !!window.__rtvTestState.baseImage))) {
          await app.setFiles('#base-input', [makePng(join(dir, 'verde.png'), { width: 1600, height: 1200, rgb: [0, 200, 0] })]);
          await waitForPhoto(app);
          await app.click('#ts-yes');
          await app.click('#ts-bg-black');
        }
        await setWidth(app, width);
        await app.click(`#ts-pos-${corner}`);
        // The stamp box's outermost pixel row and column, in viewport pixels, from the drawn canvas.
        const at = await app.exec((corner) => {
          const c = document.getElementById('canvas');
          c.scrollIntoView({ block: 'center' });
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
          for (let y = 0; y < c.height; y++) {
            for (let x = 0; x < c.width; x++) {
              const i = (y * c.width + x) * 4;
              if (d[i] < 20 && d[i + 1] < 20 && d[i + 2] < 20) {
                x0 = Math.min(x0, x);
                y0 = Math.min(y0, y);
                x1 = Math.max(x1, x);
                y1 = Math.max(y1, y);
              }
            }
          }
          const r = c.getBoundingClientRect();
          const sx = r.width / c.width;
          const sy = r.height / c.height;
          // The first viewport pixel wholly inside the box, on the corner's side.
          const left = corner.endsWith('l');
          const top = corner.startsWith('t');
          return {
            x: left ? Math.ceil(r.left + x0 * sx) : Math.floor(r.left + (x1 + 1) * sx) - 1,
            y: top ? Math.ceil(r.top + y0 * sy) : Math.floor(r.top + (y1 + 1) * sy) - 1,
          };
        }, corner);
        await settled(app);
        const [rgb] = screenPixels(app, [[at.x, at.y]]);
        assert.ok(rgb.every((v) => v < 60), `the stamp's corner at ${at.x},${at.y} shows ${rgb}`);
      } finally {
        removeFixtureDir(dir);
      }
    });
  }

  it('shows a vertical format at most 300 px high in its ratio', async () => {
    await app.click('#format-vertical');
    const l = await layout(app);
    assert.deepEqual(l.canvas, [169, 300]);
    await app.click('#format-4by3');
  });
});
