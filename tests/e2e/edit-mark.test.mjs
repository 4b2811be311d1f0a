// The brand mark editor in the real program: real file input, real buttons,
// real mouse and keyboard input through WebDriver actions, preview pixels.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { KEY, canvasFingerprint, canvasPixels, flatPhoto, mouseDrag, pressKeys, rectOf } from './edit-helpers.mjs';

const GRAY = [128, 128, 128];
const HORIZONTAL_ASPECT = 1186 / 384;

/**
 * The editor's mark box and white shape in canvas pixels, read back from their
 * percent placement (the style engine keeps about six significant digits).
 */
async function editorGeometry(app) {
  return app.exec(() => {
    const dialog = document.querySelector('dialog.mark-dialog');
    if (!dialog) return null;
    const canvas = dialog.querySelector('canvas.mark-background');
    const W = canvas.width;
    const H = canvas.height;
    const box = dialog.querySelector('.mark-box');
    const mask = dialog.querySelector('.mark-photo-mask');
    const shape = dialog.querySelector('.mark-white-shape');
    const p = (v) => parseFloat(v) / 100;
    const maskTop = p(mask.style.top) * H;
    const maskHeight = p(mask.style.height) * H;
    return {
      W,
      H,
      boxHidden: box.hidden,
      maskHidden: mask.hidden,
      circle: shape.classList.contains('circle'),
      box: {
        x: p(box.style.left) * W,
        y: p(box.style.top) * H,
        width: p(box.style.width) * W,
        height: p(box.style.height) * H,
      },
      shape: {
        x: p(shape.style.left) * W,
        y: maskTop + p(shape.style.top) * maskHeight,
        width: p(shape.style.width) * W,
        height: p(shape.style.height) * maskHeight,
      },
      accept: dialog.querySelector('.mark-accept').disabled,
      backdrops: [...dialog.querySelectorAll('.mark-background-options button')].map((b) => ({
        value: b.dataset.background,
        disabled: b.disabled,
        pressed: b.getAttribute('aria-pressed'),
      })),
      variants: [...dialog.querySelectorAll('.mark-variant')].map((b) => ({
        key: b.dataset.variant,
        pressed: b.getAttribute('aria-pressed'),
      })),
    };
  });
}

function near(actual, expected, tol, what) {
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);
}

/** Canvas coordinates of a viewport point over the editor's stage. */
async function stageToCanvas(app, point) {
  const s = await rectOf(app, 'dialog.mark-dialog .mark-stage');
  const g = await editorGeometry(app);
  return { x: ((point.x - s.left) * g.W) / s.width, y: ((point.y - s.top) * g.H) / s.height };
}

async function openEditor(app, button) {
  await app.click(button);
  await app.waitFor(() => !!document.querySelector('dialog.mark-dialog')?.open, { timeout: 10000 });
  // Stage sizing runs from the resize observer; wait until it has a size.
  await app.waitFor(() => (document.querySelector('dialog.mark-dialog .mark-stage')?.getBoundingClientRect().width ?? 0) > 50);
}

async function visibility(app) {
  return app.exec(() => ({
    add: document.getElementById('mark-add').hidden,
    edit: document.getElementById('mark-edit').hidden,
    remove: document.getElementById('mark-remove').hidden,
    status: document.getElementById('app-status')?.textContent ?? null,
    dialogs: document.querySelectorAll('dialog.mark-dialog').length,
  }));
}

describe('brand mark editor', () => {
  let app;
  let dir;
  let placed; // the mark rectangle and backdrop after Accept, canvas pixels

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'rtv-edit-mark-'));
    const photo = flatPhoto(dir, 'gray.png', 1600, 1200, GRAY);
    app = await launch();
    await app.setFiles('#base-input', [photo]);
    await app.waitFor(() => !document.getElementById('mark-add').disabled, { timeout: 20000 });
  });

  after(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('opens without a mark: the dialog tree, Accept and backdrops disabled, no mark box', async () => {
    await openEditor(app, '#mark-add');
    const tree = await app.exec(() => {
      const d = document.querySelector('dialog.mark-dialog');
      const q = (s) => d.querySelector(s);
      return {
        last: document.body.lastElementChild === d,
        label: d.getAttribute('aria-label'),
        sidebarLabel: q('.mark-editor > aside.mark-sidebar')?.getAttribute('aria-label'),
        h2: q('.mark-sidebar h2')?.textContent,
        p: q('.mark-sidebar p')?.textContent,
        group: [q('.mark-background-options')?.getAttribute('role'), q('.mark-background-options')?.getAttribute('aria-label')],
        h3: q('.mark-background-options h3')?.textContent,
        backdrops: [...d.querySelectorAll('.mark-background-options button')].map((b) => [b.dataset.background, b.textContent]),
        variants: [...d.querySelectorAll('.mark-variants .mark-variant')].map((b) => [
          b.dataset.variant,
          b.getAttribute('aria-label'),
          b.textContent,
          b.querySelector('img')?.getAttribute('alt'),
          b.querySelector('img')?.complete && b.querySelector('img')?.naturalWidth > 0,
        ]),
        canvasLabel: q('.mark-workspace .mark-stage-container .mark-stage > canvas.mark-background')?.getAttribute('aria-label'),
        maskHidden: q('.mark-stage > .mark-photo-mask')?.hidden,
        shape: !!q('.mark-photo-mask > .mark-white-shape'),
        box: [q('.mark-stage > .mark-box')?.getAttribute('role'), q('.mark-box')?.getAttribute('aria-label'), q('.mark-box')?.tabIndex],
        boxImg: [q('.mark-box > img')?.getAttribute('alt'), q('.mark-box > img')?.draggable],
        handles: [...d.querySelectorAll('.mark-box > span.mark-handle')].map((h) => [
          h.className,
          h.dataset.corner,
          h.getAttribute('role'),
          h.getAttribute('aria-label'),
        ]),
        actions: [...d.querySelectorAll('.mark-workspace > .mark-actions button')].map((b) => [b.className, b.textContent]),
      };
    });
    assert.deepEqual(tree, {
      last: true,
      label: 'Editar Marca TALVEA+',
      sidebarLabel: 'Variantes de Marca TALVEA+',
      h2: 'Marca TALVEA+',
      p: 'Elige una variante y colócala sobre la foto.',
      group: ['group', 'Fondo blanco de la marca'],
      h3: 'Fondo de la marca',
      backdrops: [
        ['none', 'Sin fondo'],
        ['rectangle', 'Rectángulo blanco'],
        ['circle', 'Círculo blanco'],
      ],
      variants: [
        ['horizontal', 'Horizontal'],
        ['horizontal-lema', 'Horizontal con lema'],
        ['horizontal-denominacion', 'Horizontal con denominación'],
        ['horizontal-denominacion-lema', 'Horizontal con denominación y lema'],
        ['vertical', 'Vertical'],
        ['vertical-lema', 'Vertical con lema'],
        ['vertical-denominacion', 'Vertical con denominación'],
        ['vertical-denominacion-lema', 'Vertical con denominación y lema'],
      ].map(([k, l]) => [k, l, l, '', true]),
      canvasLabel: 'Vista previa de la composición',
      maskHidden: true,
      shape: true,
      box: ['group', 'Marca TALVEA+; arrastra para mover', 0],
      boxImg: ['', false],
      handles: [
        ['mark-handle nw', 'nw', 'button', 'Escalar desde arriba a la izquierda'],
        ['mark-handle ne', 'ne', 'button', 'Escalar desde arriba a la derecha'],
        ['mark-handle sw', 'sw', 'button', 'Escalar desde abajo a la izquierda'],
        ['mark-handle se', 'se', 'button', 'Escalar desde abajo a la derecha'],
      ],
      actions: [
        ['mark-cancel', 'Cancelar'],
        ['mark-accept', 'Aceptar'],
      ],
    });
    const g = await editorGeometry(app);
    assert.equal(g.accept, true);
    assert.ok(g.boxHidden);
    assert.deepEqual(
      g.backdrops.map((b) => b.disabled),
      [true, true, true],
    );
    // The stage keeps the canvas's aspect ratio.
    const s = await rectOf(app, 'dialog.mark-dialog .mark-stage');
    near(s.width / s.height, g.W / g.H, 0.01, 'stage aspect');
  });

  it('picks a variant: a tenth of the larger side, centred in the photo band', async () => {
    await app.click('dialog.mark-dialog .mark-variant[data-variant="horizontal"]');
    const g = await editorGeometry(app);
    assert.equal(g.accept, false);
    assert.equal(g.boxHidden, false);
    assert.equal(g.maskHidden, true);
    assert.deepEqual(
      g.backdrops.map((b) => [b.disabled, b.pressed]),
      [
        [false, 'true'],
        [false, 'false'],
        [false, 'false'],
      ],
    );
    assert.deepEqual(
      g.variants.filter((v) => v.pressed === 'true').map((v) => v.key),
      ['horizontal'],
    );
    const w = 0.1 * Math.max(g.W, g.H);
    near(g.box.width, w, 0.01, 'width');
    near(g.box.x, g.W / 2 - w / 2, 0.01, 'x');
    near(g.box.y, g.H / 2 - w / HORIZONTAL_ASPECT / 2, 0.01, 'y');
  });

  it('drags the mark with the mouse, by the pointer displacement', async () => {
    const before = await editorGeometry(app);
    const box = await rectOf(app, 'dialog.mark-dialog .mark-box');
    const stage = await rectOf(app, 'dialog.mark-dialog .mark-stage');
    const from = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    const { from: a, to: b } = await mouseDrag(app, from, { x: from.x - 120, y: from.y + 40 });
    const g = await editorGeometry(app);
    const dx = ((b.x - a.x) * g.W) / stage.width;
    const dy = ((b.y - a.y) * g.H) / stage.height;
    near(g.box.x, before.box.x + dx, 0.05, 'x after drag');
    near(g.box.y, before.box.y + dy, 0.05, 'y after drag');
    near(g.box.width, before.box.width, 0.01, 'width unchanged');
  });

  it('resizes from the lower right corner about the fixed upper left corner', async () => {
    const before = await editorGeometry(app);
    const h = await rectOf(app, 'dialog.mark-dialog .mark-handle.se');
    const from = { x: h.left + h.width / 2, y: h.top + h.height / 2 };
    const { to } = await mouseDrag(app, from, { x: from.x + 60, y: from.y + 45 });
    const p = await stageToCanvas(app, to);
    const g = await editorGeometry(app);
    const wanted = Math.max(Math.abs(p.x - before.box.x), Math.abs(p.y - before.box.y) * HORIZONTAL_ASPECT);
    near(g.box.x, before.box.x, 0.05, 'anchor x');
    near(g.box.y, before.box.y, 0.05, 'anchor y');
    near(g.box.width, wanted, 0.05, 'width');
    near(g.box.width / g.box.height, HORIZONTAL_ASPECT, 1e-3, 'aspect');
    assert.ok(g.box.width > before.box.width + 20);
  });

  it('moves by 1 % of the canvas per arrow key', async () => {
    const before = await editorGeometry(app);
    await app.exec(() => document.querySelector('dialog.mark-dialog .mark-box').focus());
    await pressKeys(app, KEY.ArrowRight, KEY.ArrowRight, KEY.ArrowRight, KEY.ArrowUp, KEY.ArrowUp);
    const g = await editorGeometry(app);
    near(g.box.x, before.box.x + (3 * g.W) / 100, 0.01, 'x');
    near(g.box.y, before.box.y - (2 * g.H) / 100, 0.01, 'y');
  });

  it('accepts with a white rectangle: the preview shows the mark where the editor placed it', async () => {
    await app.click('dialog.mark-dialog .mark-background-options button[data-background="rectangle"]');
    const g = await editorGeometry(app);
    assert.equal(g.maskHidden, false);
    assert.equal(g.circle, false);
    const R = g.box;
    near(g.shape.width, 1.2 * R.width, 0.01, 'backdrop width');
    near(g.shape.x, R.x - 0.1 * R.width, 0.01, 'backdrop x');
    await app.click('dialog.mark-dialog .mark-accept');
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
    const v = await visibility(app);
    assert.deepEqual(v, { add: true, edit: false, remove: false, status: 'Marca TALVEA+ añadida.', dialogs: 0 });

    const B = g.shape;
    const cy = R.y + R.height / 2;
    const [insideBackdrop, outsideBackdrop, aboveBackdrop] = await canvasPixels(app, '#canvas', [
      [B.x + 2, cy],
      [B.x - 3, cy],
      [R.x + R.width / 2, B.y - 3],
    ]);
    assert.deepEqual(insideBackdrop.slice(0, 3), [255, 255, 255]);
    assert.deepEqual(outsideBackdrop.slice(0, 3), GRAY);
    assert.deepEqual(aboveBackdrop.slice(0, 3), GRAY);
    // The artwork's coloured pixels fill the mark rectangle and nothing outside the backdrop.
    const inside = await app.exec(
      (r) => {
        const d = document.getElementById('canvas').getContext('2d').getImageData(Math.ceil(r.x), Math.ceil(r.y), Math.floor(r.width) - 1, Math.floor(r.height) - 1).data;
        let coloured = 0;
        for (let i = 0; i < d.length; i += 4) if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) coloured++;
        return coloured / (d.length / 4);
      },
      R,
    );
    assert.ok(inside > 0.15, `coloured share inside the mark: ${inside}`);
    placed = { R, B };
  });

  it('edit starts from the placed mark; Cancel and Escape leave it unchanged', async () => {
    const shown = await canvasFingerprint(app, '#canvas');
    const markOf = () => app.exec(() => window.__rtvTestState.talveaMark);
    const mark = await markOf();
    assert.equal(mark.variant, 'horizontal');
    assert.equal(mark.background, 'rectangle');
    await openEditor(app, '#mark-edit');
    let g = await editorGeometry(app);
    assert.equal(g.accept, false);
    assert.deepEqual(
      g.variants.filter((v) => v.pressed === 'true').map((v) => v.key),
      ['horizontal'],
    );
    assert.deepEqual(
      g.backdrops.filter((b) => b.pressed === 'true').map((b) => b.value),
      ['rectangle'],
    );
    near(g.box.x, placed.R.x, 0.01, 'x');
    near(g.box.width, placed.R.width, 0.01, 'width');

    const box = await rectOf(app, 'dialog.mark-dialog .mark-box');
    const c = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    await mouseDrag(app, c, { x: c.x + 80, y: c.y + 30 });
    await app.click('dialog.mark-dialog .mark-background-options button[data-background="circle"]');
    g = await editorGeometry(app);
    assert.ok(Math.abs(g.box.x - placed.R.x) > 10);
    await app.click('dialog.mark-dialog .mark-cancel');
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
    assert.equal(await canvasFingerprint(app, '#canvas'), shown);
    assert.deepEqual(await markOf(), mark);

    await openEditor(app, '#mark-edit');
    g = await editorGeometry(app);
    near(g.box.x, placed.R.x, 0.01, 'x after cancel');
    assert.equal(g.circle, false);
    await app.exec(() => document.querySelector('dialog.mark-dialog .mark-box').focus());
    await pressKeys(app, KEY.ArrowLeft, KEY.ArrowLeft);
    await pressKeys(app, KEY.Escape);
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
    assert.equal(await canvasFingerprint(app, '#canvas'), shown);
    assert.deepEqual(await markOf(), mark);
    const v = await visibility(app);
    assert.equal(v.edit, false);
  });

  it('remove takes the mark away and hides Editar and Quitar; adding again starts empty', async () => {
    await app.click('#mark-remove');
    const v = await visibility(app);
    assert.deepEqual(v, { add: false, edit: true, remove: true, status: 'Marca TALVEA+ quitada.', dialogs: 0 });
    assert.deepEqual(
      await app.exec(() => [window.__rtvTestState.talveaMark, window.__rtvTestState.talveaMarkImage]),
      [null, null],
    );
    const cy = placed.R.y + placed.R.height / 2;
    const [wasBackdrop, wasMark] = await canvasPixels(app, '#canvas', [
      [placed.B.x + 2, cy],
      [placed.R.x + placed.R.width / 2, cy],
    ]);
    assert.deepEqual(wasBackdrop.slice(0, 3), GRAY);
    assert.deepEqual(wasMark.slice(0, 3), GRAY);

    await openEditor(app, '#mark-add');
    const g = await editorGeometry(app);
    assert.equal(g.accept, true);
    assert.ok(g.boxHidden);
    await app.click('dialog.mark-dialog .mark-cancel');
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
  });

  it('sizes the stage to the room left by the window, keeping the canvas aspect', async () => {
    await openEditor(app, '#mark-add');
    await app.click('dialog.mark-dialog .mark-variant[data-variant="vertical"]');
    const fit = () =>
      app.exec(() => {
        const container = document.querySelector('dialog.mark-dialog .mark-stage-container');
        const cs = getComputedStyle(container);
        const availW = container.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        const availH = container.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
        const stage = document.querySelector('dialog.mark-dialog .mark-stage').getBoundingClientRect();
        const box = document.querySelector('dialog.mark-dialog .mark-box').getBoundingClientRect();
        return { availW, availH, stage: [stage.width, stage.height], box: (box.left - stage.left) / stage.width };
      });
    const wide = await fit();
    const original = await app.cmd('GET', '/window/rect');
    try {
      await app.cmd('POST', '/window/rect', { width: 1000, height: 700 });
      await app.waitFor((w) => document.querySelector('dialog.mark-dialog .mark-stage').getBoundingClientRect().width < w - 1, {
        args: [wide.stage[0]],
      });
      const narrow = await fit();
      for (const f of [wide, narrow]) {
        const expected = Math.min(f.availW, (f.availH * 1440) / 1080);
        near(f.stage[0], expected, 0.5, 'stage width');
        near(f.stage[1], (expected * 1080) / 1440, 0.5, 'stage height');
      }
      // The mark keeps its place relative to the stage.
      near(narrow.box, wide.box, 0.002, 'mark position');
    } finally {
      await app.cmd('POST', '/window/rect', { width: original.width, height: original.height });
    }
    await app.click('dialog.mark-dialog .mark-cancel');
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
  });
  it('switching to a tall variant near the bottom edge keeps the centre and shrinks to what fits', async () => {
    await app.click('#format-instagram');
    await openEditor(app, '#mark-add');
    await app.click('dialog.mark-dialog .mark-variant[data-variant="horizontal"]');
    await app.exec(() => document.querySelector('dialog.mark-dialog .mark-box').focus());
    // 47 steps of 1 % of 1350 rows: the centre goes from row 675 to row 1309.5.
    await pressKeys(app, ...Array(47).fill(KEY.ArrowDown));
    let g = await editorGeometry(app);
    assert.deepEqual([g.W, g.H], [1080, 1350]);
    near(g.box.y + g.box.height / 2, 1309.5, 0.01, 'centre row');
    near(g.box.width, 135, 0.01, 'horizontal width');
    await app.click('dialog.mark-dialog .mark-variant[data-variant="vertical-denominacion-lema"]');
    g = await editorGeometry(app);
    const fits = 2 * (1350 - 1309.5) * (912 / 1127);
    near(g.box.width, fits, 0.01, 'tall width');
    near(g.box.y + g.box.height / 2, 1309.5, 0.01, 'centre row kept');
    near(g.box.x + g.box.width / 2, 540, 0.01, 'centre column kept');
    await app.click('dialog.mark-dialog .mark-accept');
    await app.waitFor(() => document.querySelectorAll('dialog.mark-dialog').length === 0);
    const mark = await app.exec(() => window.__rtvTestState.talveaMark);
    assert.equal(mark.variant, 'vertical-denominacion-lema');
    near(mark.widthRatio, fits / 1350, 1e-12, 'widthRatio');
    near(mark.centerY, 0.97, 1e-12, 'centerY');
    near(mark.centerX, 0.5, 1e-12, 'centerX');
  });
});
