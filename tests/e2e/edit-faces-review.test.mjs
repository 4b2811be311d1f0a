// "Revisar rostros ocultos" in the real program, with and without its engine,
// on real group photos (the npm package @vladmandic/face-api's demo
// sample1.jpg and sample4.jpg): faces shown again and zones added by real
// pointer and key input in the dialog, the count and the saved PNG after
// Aceptar (the face's own pixels where it was shown again, a mosaic on every
// zone still hidden or added), Cancelar and Escape leaving everything as it
// was, and a batch stepped through item by item.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, sourceDir } from './lib/program.mjs';
import { makeFixtureDir, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch } from './input-helpers.mjs';
import { ensureDir, pressDownload, removeIfExists, takeSaved } from './lib/export-fixtures.mjs';
import { coloursIn, mosaicCheck, rgbOf } from './lib/faces.mjs';
import { KEY, mouseDrag, pressKeys, rectOf } from './edit-helpers.mjs';
import { KEYS, SHIFT, chord, focused, tabTo } from './page-helpers.mjs';

const demo = join(sourceDir, 'node_modules', '@vladmandic', 'face-api', 'demo');
const DIALOG = 'dialog.faces-dialog';
const counted = (n) => (n === 1 ? '1 rostro oculto' : `${n} rostros ocultos`);

for (const engine of [true, false]) {
  describe(`reviewing hidden faces (${engine ? 'with' : 'without'} the engine)`, () => {
    let app;
    let dir;
    let out;
    let photos;
    /** sample1 saved without the option, for the pixels outside the zones. */
    let plain;

    before(async () => {
      dir = makeFixtureDir('rtv-faces-review-');
      photos = Object.fromEntries(
        ['sample1', 'sample4'].map((n) => {
          const p = join(dir, `${n}.jpg`);
          copyFileSync(join(demo, `${n}.jpg`), p);
          return [n, p];
        }),
      );
      out = join(ensureDir(join(dir, 'chosen')), 'result');
      app = await launch({ saveAnswer: out, noMediaEngine: !engine });
      await app.click('#format-original');
      await chooseBackground(app, photos.sample1);
      plain = rgbOf(await save());
      await app.click('#faces-checkbox');
      await searched();
    });

    after(async () => {
      await app?.close();
      if (dir) removeFixtureDir(dir);
    });

    async function save() {
      removeIfExists(out);
      const run = takeSaved(await pressDownload(app, { timeout: 240000 }), out);
      assert.match(run.status, /^Archivo guardado: /);
      return out;
    }
    const searched = () => app.exec(() => window.__rtvFaceSearch ?? null);
    const count = () => app.exec(() => document.getElementById('faces-count').textContent);
    const zonesOf = (i = 0) =>
      app.exec((k) => {
        const s = window.__rtvTestState;
        const asset = s.batchAssets.length > 1 ? s.batchAssets[k] : s.baseAsset;
        return s.faceZones.get(asset) ?? null;
      }, i);
    /** What the dialog shows: each zone's name, the item line, the step buttons. */
    const dialog = () =>
      app.exec((sel) => {
        const d = document.querySelector(sel);
        if (!d) return null;
        return {
          zones: [...d.querySelectorAll('.face-zone')].map((b) => b.getAttribute('aria-label')),
          revealed: [...d.querySelectorAll('.face-zone')].map((b) => b.classList.contains('revealed')),
          nav: d.querySelector('.faces-review-nav').hidden,
          position: d.querySelector('.faces-position').textContent,
          prev: d.querySelector('.faces-prev').disabled,
          next: d.querySelector('.faces-next').disabled,
          busy: d.querySelector('.mark-stage').getAttribute('aria-busy') === 'true',
        };
      }, DIALOG);
    async function openReview(byKeys = false) {
      if (byKeys) {
        await app.exec(() => document.getElementById('faces-edit-btn').focus());
        await pressKeys(app, KEYS.enter);
      } else {
        await app.click('#faces-edit-btn');
      }
      await app.waitFor((sel) => !!document.querySelector(sel)?.open, { args: [DIALOG], timeout: 30000 });
      await app.waitFor((sel) => (document.querySelector(`${sel} .mark-stage`)?.getBoundingClientRect().width ?? 0) > 50, { args: [DIALOG] });
    }
    const closed = () => app.waitFor((sel) => !document.querySelector(sel), { args: [DIALOG] });
    const zone = (i) => `${DIALOG} .face-zone[data-index="${i}"]`;
    /** A viewport point over the stage at relative (fx, fy) of the picture. */
    async function onStage(fx, fy) {
      const s = await rectOf(app, `${DIALOG} .mark-stage`);
      return { x: s.left + fx * s.width, y: s.top + fy * s.height };
    }

    it('is offered once the faces were searched, disabled while busy', async () => {
      const button = () => app.exec(() => {
        const b = document.getElementById('faces-edit-btn');
        return { hidden: b.hidden, disabled: b.disabled, text: b.textContent };
      });
      assert.deepEqual(await button(), { hidden: false, disabled: false, text: 'Revisar rostros ocultos' });
      await app.exec(() => window.__rtvTestContext.setBusy(true));
      assert.equal((await button()).disabled, true);
      await app.exec(() => window.__rtvTestContext.setBusy(false));
      assert.equal((await button()).disabled, false);
    });

    it('shows faces again by pointer and by keys; after Aceptar the count and the saved PNG hide only the rest', async () => {
      const found = await zonesOf();
      assert.equal(found.length, 3);
      await openReview();
      const tree = await app.exec((sel) => {
        const d = document.querySelector(sel);
        return {
          last: document.body.lastElementChild === d,
          modal: d.getAttribute('aria-modal'),
          label: d.getAttribute('aria-label'),
          h2: d.querySelector('.mark-sidebar h2')?.textContent,
          hint: document.getElementById(d.querySelector('.face-zone').getAttribute('aria-describedby'))?.textContent.startsWith('Con el teclado'),
          focusInside: d.contains(document.activeElement),
          actions: [...d.querySelectorAll('.mark-actions button')].map((b) => b.textContent),
        };
      }, DIALOG);
      assert.deepEqual(tree, {
        last: true,
        modal: 'true',
        label: 'Revisar rostros ocultos',
        h2: 'Rostros ocultos',
        hint: true,
        focusInside: true,
        actions: ['Cancelar', 'Aceptar'],
      });
      assert.deepEqual(await dialog(), {
        zones: ['Rostro 1, oculto', 'Rostro 2, oculto', 'Rostro 3, oculto'],
        revealed: [false, false, false],
        nav: true,
        position: 'Elemento 1 de 1',
        prev: true,
        next: true,
        busy: false,
      });

      await app.click(zone(0));
      await tabTo(app, zone(2));
      await pressKeys(app, KEYS.space);
      assert.deepEqual((await dialog()).zones, ['Rostro 1, visible', 'Rostro 2, oculto', 'Rostro 3, visible']);
      // A second press hides it again, a third shows it.
      await pressKeys(app, KEYS.space);
      assert.equal((await dialog()).zones[2], 'Rostro 3, oculto');
      await pressKeys(app, KEYS.space);
      assert.deepEqual((await dialog()).revealed, [true, false, true]);
      assert.deepEqual(await zonesOf(), found, 'nothing changes before Aceptar');

      await tabTo(app, `${DIALOG} .mark-accept`);
      await pressKeys(app, KEYS.enter);
      await closed();
      assert.equal(await focused(app), 'faces-edit-btn');
      assert.deepEqual(
        (await zonesOf()).map((z) => !!z.revealed),
        [true, false, true],
      );
      assert.equal(await count(), counted(1));

      const masked = rgbOf(await save());
      const { outsideDiffering, cells } = mosaicCheck(plain, masked, [found[1]]);
      assert.equal(outsideDiffering, 0, 'the faces shown again have their own pixels, as without the option');
      assert.ok(cells[0].colours <= cells[0].most, `the hidden face: ${cells[0].colours} colours`);
      for (const i of [0, 2]) assert.ok(coloursIn(plain, found[i]) > 10 * cells[0].most, `face ${i + 1} had detail to show`);
    });

    it('adds zones by a drag and by keys, kept as drawn; a slip adds nothing; the saved PNG hides them', async () => {
      // The same photo again: a new item, searched anew, nothing revealed.
      await chooseBackground(app, photos.sample1);
      await searched();
      const found = await zonesOf();
      assert.equal(found.length, 3);
      await openReview(true);

      // Across the lower left of the picture, a drag from its lower right corner.
      const stage = await rectOf(app, `${DIALOG} .mark-stage`);
      const from = await onStage(0.2, 0.9);
      const to = await onStage(0.05, 0.7);
      await mouseDrag(app, from, to);
      // A few pixels' slip and a plain click on the picture add nothing.
      const at = await onStage(0.5, 0.95);
      await mouseDrag(app, at, { x: at.x + 8, y: at.y + 6 });
      await mouseDrag(app, at, at, 1);
      assert.deepEqual((await dialog()).zones.slice(3), ['Rostro 4, oculto']);

      await tabTo(app, `${DIALOG} .faces-add-zone`, { backwards: true });
      await pressKeys(app, KEYS.enter);
      assert.equal(await app.exec(() => document.activeElement.getAttribute('aria-label')), 'Rostro 5, oculto');
      await pressKeys(app, KEY.ArrowRight);
      await chord(app, SHIFT, KEY.ArrowDown);
      await pressKeys(app, '+');
      await tabTo(app, `${DIALOG} .mark-accept`);
      await pressKeys(app, KEYS.enter);
      await closed();
      assert.equal(await count(), counted(5));

      const zones = await zonesOf();
      assert.deepEqual(zones.slice(0, 3), found);
      // The drawn zone, to within a pixel of the stage (the pointer moves by whole pixels).
      const drawn = zones[3];
      for (const [k, want, across] of [['x', 0.05, stage.width], ['y', 0.7, stage.height], ['width', 0.15, stage.width], ['height', 0.2, stage.height]]) {
        assert.ok(Math.abs(drawn[k] - want) < 1 / across, `drawn ${k}: ${drawn[k]}, expected about ${want}`);
      }
      // By keys, on 1920 x 1280: a 256 px square at the centre, 1 % right,
      // 10 % down, then 5 % larger around its centre.
      const side = 256 * 1.05;
      const want = { x: (832 + 19.2 - 6.4) / 1920, y: (512 + 128 - 6.4) / 1280, width: side / 1920, height: side / 1280 };
      for (const k of Object.keys(want)) assert.ok(Math.abs(zones[4][k] - want[k]) < 1e-9, `keyed ${k}: ${zones[4][k]}, expected ${want[k]}`);

      const masked = rgbOf(await save());
      const { outsideDiffering, cells } = mosaicCheck(plain, masked, zones);
      assert.equal(outsideDiffering, 0);
      for (const c of cells.slice(3)) {
        assert.ok(c.colours <= c.most && c.before > 2 * c.most, `added zone ${JSON.stringify(c.rect)}: ${c.before} colours before, ${c.colours} after`);
      }
    });

    it('Cancelar and Escape leave the zones as they were, keep the focus inside and hand it back', async () => {
      const zones = await zonesOf();
      const before = await count();

      await openReview();
      await app.click(zone(0));
      await mouseDrag(app, await onStage(0.6, 0.6), await onStage(0.8, 0.8));
      assert.equal((await dialog()).zones.length, zones.length + 1);
      await app.click(`${DIALOG} .mark-cancel`);
      await closed();
      assert.equal(await focused(app), 'faces-edit-btn');

      await openReview(true);
      const outside = [];
      for (let i = 0; i < 16; i++) {
        await (i < 11 ? pressKeys(app, KEYS.tab) : chord(app, SHIFT, KEYS.tab));
        if (!(await app.exec((sel) => !!document.activeElement?.closest(sel), DIALOG))) outside.push(await focused(app));
      }
      assert.deepEqual(outside, []);
      await tabTo(app, zone(1));
      await pressKeys(app, KEYS.space);
      await pressKeys(app, KEY.Escape);
      await closed();
      assert.equal(await focused(app), 'faces-edit-btn');

      assert.deepEqual(await zonesOf(), zones);
      assert.equal(await count(), before);
    });

    it('steps through a batch with Siguiente and Anterior, keeping each item\'s changes until Aceptar', async () => {
      await chooseBatch(app, [photos.sample1, photos.sample4]);
      await searched();
      const first = await zonesOf(0);
      const second = await zonesOf(1);
      assert.deepEqual([first.length, second.length], [3, 4]);
      const total = first.length + second.length;
      assert.equal(await count(), `${total} rostros ocultos en 2 elementos`);

      await openReview();
      const shows = (d) => ({ zones: d.zones.length, position: d.position, nav: d.nav, prev: d.prev, next: d.next });
      assert.deepEqual(shows(await dialog()), { zones: 3, position: 'Elemento 1 de 2', nav: false, prev: true, next: false });
      await app.click(zone(0));

      await tabTo(app, `${DIALOG} .faces-next`);
      await pressKeys(app, KEYS.enter);
      await app.waitFor((sel) => {
        const d = document.querySelector(sel);
        return d.querySelectorAll('.face-zone').length === 4 && d.querySelector('.mark-stage').getAttribute('aria-busy') !== 'true';
      }, { args: [DIALOG], timeout: 30000 });
      assert.deepEqual(shows(await dialog()), { zones: 4, position: 'Elemento 2 de 2', nav: false, prev: false, next: true });
      assert.equal(await focused(app), 'faces-prev', 'the last step hands the focus to Anterior');
      assert.deepEqual((await dialog()).revealed, [false, false, false, false]);
      await app.click(zone(3));

      await app.click(`${DIALOG} .faces-prev`);
      await app.waitFor((sel) => document.querySelector(sel).querySelectorAll('.face-zone').length === 3, { args: [DIALOG], timeout: 30000 });
      const back = await dialog();
      assert.deepEqual(shows(back), { zones: 3, position: 'Elemento 1 de 2', nav: false, prev: true, next: false });
      assert.deepEqual(back.revealed, [true, false, false], 'the first item keeps its change');

      await app.click(`${DIALOG} .mark-accept`);
      await closed();
      assert.deepEqual((await zonesOf(0)).map((z) => !!z.revealed), [true, false, false]);
      assert.deepEqual((await zonesOf(1)).map((z) => !!z.revealed), [false, false, false, true]);
      assert.equal(await count(), `${total - 2} rostros ocultos en 2 elementos`);
    });
  });
}
