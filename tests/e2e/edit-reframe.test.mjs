// Reframe mode in the real program: the photo is dragged on the preview with
// real mouse input, and the preview's pixels show which photo column is at the
// left edge. The photo is 1620 × 1080 on the 1080 × 1080 "square" canvas, so it
// is drawn 1:1 with 540 columns of horizontal slack.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import {
  KEY,
  canvasFingerprint,
  columnPhoto,
  flatPhoto,
  leftColumn,
  mouseDoubleClick,
  mouseDrag,
  mousePath,
  nextFrames,
  pressKeys,
  rectOf,
} from './edit-helpers.mjs';

const SLACK = 540;

async function mode(app) {
  return app.exec(() => {
    const canvas = document.getElementById('canvas');
    return {
      crop: canvas.classList.contains('crop-mode'),
      dragging: canvas.classList.contains('dragging'),
      okShown: document.getElementById('btn-crop-ok').style.display !== 'none',
      pressed: document.getElementById('btn-crop-toggle').getAttribute('aria-pressed'),
      toggleDisabled: document.getElementById('btn-crop-toggle').disabled,
      download: document.getElementById('download-btn').disabled,
      markAdd: document.getElementById('mark-add').disabled,
      markEdit: document.getElementById('mark-edit').disabled,
      fitCrop: document.getElementById('fit-crop').classList.contains('active-button'),
    };
  });
}

/** The pan as the testable program exposes the page's state. */
async function panOf(app) {
  return app.exec(() => ({ panX: window.__rtvTestState.panX, panY: window.__rtvTestState.panY }));
}

/** A point on the displayed preview, by fractions of its displayed size. */
async function onPreview(app, fx, fy) {
  const r = await rectOf(app, '#canvas');
  return { x: r.left + r.width * fx, y: r.top + r.height * fy, rect: r };
}

describe('reframe mode', () => {
  let app;
  let dir;
  let strip;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'rtv-edit-reframe-'));
    const photo = columnPhoto(dir, 'columns.png', 1620, 1080);
    strip = flatPhoto(dir, 'strip.png', 1000, 200, [200, 30, 30]);
    app = await launch();
    await app.setFiles('#base-input', [photo]);
    await app.waitFor(() => !document.getElementById('btn-crop-toggle').disabled, { timeout: 20000 });
    await app.click('#format-square');
    await nextFrames(app);
  });

  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('is off at first: a drag on the preview changes nothing', async () => {
    assert.equal(await leftColumn(app), SLACK / 2);
    const p = await onPreview(app, 0.5, 0.5);
    await mouseDrag(app, p, { x: p.x - 60, y: p.y });
    await nextFrames(app);
    assert.equal(await leftColumn(app), SLACK / 2);
  });

  it('enters from "stretch": crop is chosen, download and mark buttons are disabled', async () => {
    await app.click('#fit-stretch');
    await app.click('#btn-crop-toggle');
    assert.deepEqual(await mode(app), {
      crop: true,
      dragging: false,
      okShown: true,
      pressed: 'true',
      toggleDisabled: true,
      download: true,
      markAdd: true,
      markEdit: true,
      fitCrop: true,
    });
    assert.equal(await leftColumn(app), SLACK / 2);
  });

  it('drags the photo: the pan follows the pointer and the preview is redrawn', async () => {
    const p = await onPreview(app, 0.5, 0.5);
    const { from, to } = await mouseDrag(app, p, { x: p.x - 50, y: p.y + 20 });
    await nextFrames(app);
    const expected = SLACK / 2 + ((from.x - to.x) * 1080) / p.rect.width;
    const got = await leftColumn(app);
    assert.ok(Math.abs(got - expected) <= 1, `left column ${got}, expected ${expected}`);
    assert.equal((await mode(app)).dragging, false);
    const pan = await panOf(app);
    assert.ok(Math.abs(pan.panX - expected / SLACK) < 1e-9, `panX ${pan.panX}, expected ${expected / SLACK}`);
    // The vertical axis has no slack.
    assert.equal(pan.panY, 0.5);
  });

  it('computes from the press: past the edge and back, the photo moves only once the pointer passes the edge point', async () => {
    const start = await leftColumn(app);
    const p = await onPreview(app, 0.6, 0.5);
    // Far to the left (the right edge of the photo shows), then back to 30 px right of the press.
    const { to } = await mousePath(app, [p, { x: p.x - 250, y: p.y }, { x: p.x + 30, y: p.y }]);
    await nextFrames(app);
    const expected = start - ((to.x - Math.round(p.x)) * 1080) / p.rect.width;
    const got = await leftColumn(app);
    assert.ok(Math.abs(got - expected) <= 1, `left column ${got}, expected ${expected}`);

    // All the way to one edge, released outside the preview: the pan is exactly 1,
    // and the captured pointer's release still ends the drag.
    const q = await onPreview(app, 0.9, 0.5);
    await mouseDrag(app, q, { x: q.rect.left - 15, y: q.y });
    await nextFrames(app);
    assert.equal((await mode(app)).dragging, false);
    assert.equal(await leftColumn(app), SLACK);
    assert.deepEqual(await panOf(app), { panX: 1, panY: 0.5 });
  });

  it('a fast drag redraws at most once per display frame and draws the last position', async () => {
    await app.exec(() => {
      const ctx = window.__rtvTestContext;
      const t = { redraws: 0, frames: 0, running: true, original: ctx.redrawPreview };
      ctx.redrawPreview = () => {
        t.redraws++;
        t.original();
      };
      const tick = () => {
        t.frames++;
        if (t.running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      window.__editFrameCount = t;
    });
    try {
      const p = await onPreview(app, 0.3, 0.5);
      // Thirty moves without pauses between them, ending 40 px right of the press.
      const { from, to } = await mousePath(app, [p, { x: p.x + 90, y: p.y + 5 }, { x: p.x + 40, y: p.y }], 15);
      await nextFrames(app);
      const counts = await app.exec(() => {
        const t = window.__editFrameCount;
        t.running = false;
        return { redraws: t.redraws, frames: t.frames };
      });
      assert.ok(counts.redraws >= 1, 'the drag redrew the preview');
      assert.ok(counts.redraws <= counts.frames, `${counts.redraws} redraws in ${counts.frames} frames`);
      // The drag started at the right edge of the photo (pan 1).
      const expectedColumn = SLACK - ((to.x - from.x) * 1080) / p.rect.width;
      assert.ok(Math.abs((await panOf(app)).panX - expectedColumn / SLACK) < 1e-9);
      const got = await leftColumn(app);
      assert.ok(Math.abs(got - expectedColumn) <= 1, `left column ${got}, expected ${expectedColumn}`);
    } finally {
      await app.exec(() => {
        const t = window.__editFrameCount;
        t.running = false;
        window.__rtvTestContext.redrawPreview = t.original;
      });
    }
  });

  it('moves arriving within one frame cost one redraw, of the latest position', async () => {
    // Real pointer input reaches the page at most once per frame here, so a
    // burst of moves inside one task is dispatched on the canvas directly.
    const before = (await panOf(app)).panX;
    const result = await app.exec(() => {
      const canvas = document.getElementById('canvas');
      const ctx = window.__rtvTestContext;
      const original = ctx.redrawPreview;
      let redraws = 0;
      ctx.redrawPreview = () => {
        redraws++;
        original();
      };
      const r = canvas.getBoundingClientRect();
      const y = r.top + r.height / 2;
      const x0 = r.left + r.width / 2;
      const opts = (x) => ({ bubbles: true, pointerId: 1, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, button: 0 });
      canvas.dispatchEvent(new PointerEvent('pointerdown', opts(x0)));
      const pans = [];
      for (let i = 1; i <= 10; i++) {
        canvas.dispatchEvent(new PointerEvent('pointermove', { ...opts(x0 + 3 * i), button: -1 }));
        pans.push(window.__rtvTestState.panX);
      }
      canvas.dispatchEvent(new PointerEvent('pointerup', opts(x0 + 30)));
      const sync = redraws;
      return new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            ctx.redrawPreview = original;
            resolve({ sync, redraws, pans, width: r.width });
          }),
        ),
      );
    });
    assert.equal(result.sync, 0, 'no redraw inside the burst');
    assert.equal(result.redraws, 1);
    const expected = before - (30 * 1080) / result.width / SLACK;
    assert.ok(Math.abs(result.pans[9] - expected) < 1e-9, `pan ${result.pans[9]}, expected ${expected}`);
    const got = await leftColumn(app);
    assert.ok(Math.abs(got - expected * SLACK) <= 1, `left column ${got}, expected ${expected * SLACK}`);
  });

  it('OK leaves the mode and keeps the framing; download and mark buttons come back', async () => {
    const framed = await leftColumn(app);
    await app.click('#btn-crop-ok');
    const m = await mode(app);
    assert.equal(m.crop, false);
    assert.equal(m.okShown, false);
    assert.equal(m.pressed, 'false');
    assert.equal(m.toggleDisabled, false);
    assert.equal(m.download, false);
    assert.equal(m.markAdd, false);
    assert.equal(await leftColumn(app), framed);
  });

  it('double click toggles the mode; Escape leaves it', async () => {
    const framed = await leftColumn(app);
    const p = await onPreview(app, 0.5, 0.5);
    await mouseDoubleClick(app, p);
    assert.equal((await mode(app)).crop, true);
    await mouseDoubleClick(app, p);
    assert.equal((await mode(app)).crop, false);
    await mouseDoubleClick(app, p);
    assert.equal((await mode(app)).crop, true);
    await pressKeys(app, KEY.Escape);
    const m = await mode(app);
    assert.equal(m.crop, false);
    assert.equal(m.okShown, false);
    // The double clicks never moved the photo.
    assert.equal(await leftColumn(app), framed);
  });

  it('a press on an outside strip band does not pick the photo up', async () => {
    await app.setFiles('#logo-input', [strip]);
    await app.waitFor(() => document.getElementById('logo-drop').classList.contains('preview-active'), { timeout: 20000 });
    await app.click('#pos-top');
    await app.click('#logo-outside');
    await app.click('#btn-crop-toggle');
    await nextFrames(app);
    const shown = await canvasFingerprint(app, '#canvas');
    // The strip band is the top 216 of 1080 rows: a press at 10 % of the height is on it.
    const onStrip = await onPreview(app, 0.5, 0.1);
    await mouseDrag(app, onStrip, { x: onStrip.x - 80, y: onStrip.y + 40 });
    await nextFrames(app);
    assert.equal(await canvasFingerprint(app, '#canvas'), shown);
    assert.equal((await mode(app)).dragging, false);
    assert.deepEqual(await panOf(app), { panX: 0.5, panY: 0.5 });
    // A press in the photo band below it does.
    const inBand = await onPreview(app, 0.5, 0.6);
    await mouseDrag(app, inBand, { x: inBand.x - 80, y: inBand.y });
    await nextFrames(app);
    assert.notEqual(await canvasFingerprint(app, '#canvas'), shown);
  });

  it('"Formato Original" leaves the mode and nothing re-enters it', async () => {
    assert.equal((await mode(app)).crop, true);
    await app.click('#format-original');
    let m = await mode(app);
    assert.equal(m.crop, false);
    assert.equal(m.okShown, false);
    assert.equal(m.toggleDisabled, true);
    const p = await onPreview(app, 0.5, 0.5);
    await mouseDoubleClick(app, p);
    m = await mode(app);
    assert.equal(m.crop, false);
  });
});
