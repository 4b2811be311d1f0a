// "Ocultar rostros" in the web app build in headless Chromium: the same
// detector worker and weights, served as the site's own files, find the
// faces of a real group photo (the npm package @vladmandic/face-api's
// demo/sample1.jpg, faces in bench/faces-truth.json) and the preview hides
// them; the review shows one again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, renameSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { sourceDir } from './lib/program.mjs';
import { makeFixtureDir, removeFixtureDir } from './lib/fixtures.mjs';
import { picturesOf, zoneDetail } from './lib/faces.mjs';
import { SAVE_STAND_INS, saveThroughPicker } from './lib/webapp-save.mjs';

const truth = JSON.parse(readFileSync(join(sourceDir, 'bench', 'faces-truth.json'), 'utf8')).photos;
const demo = resolve(sourceDir, 'node_modules', '@vladmandic', 'face-api', 'demo');
const photo = join(demo, 'sample1.jpg');

describe('hiding faces in the web app (Chromium)', () => {
  let server;
  let browser;
  let dir;

  before(async () => {
    dir = makeFixtureDir('rtv-webapp-faces-');
    server = await serveStatic(webDir);
    browser = await launchChromium({ downloadDir: join(dir, 'descargas') });
    await browser.addStartScript(SAVE_STAND_INS);
    await browser.navigate(server.url);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (dir) removeFixtureDir(dir);
  });

  /** Distinct colours of the preview inside each truth face box (the photo fills the preview). */
  const faceColours = () =>
    browser.exec((boxes) => {
      const ctx = document.getElementById('canvas').getContext('2d');
      return boxes.map(([x, y, w, h]) => {
        const d = ctx.getImageData(x, y, w, h).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return seen.size;
      });
    }, truth.sample1);

  it('finds the faces of a group photo, counts them and hides them in the preview', async (t) => {
    await browser.click('#format-original');
    await browser.setFiles('#base-input', [photo]);
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
    assert.equal(await browser.exec(() => document.getElementById('faces-checkbox').checked), false);
    const before = await faceColours();
    const started = Date.now();
    await browser.click('#faces-checkbox');
    const count = await browser.waitFor(
      () => {
        const text = document.getElementById('faces-count').textContent;
        return /ocult|Ningún|No se pudo/.test(text) ? text : null;
      },
      { timeout: 120000 },
    );
    t.diagnostic(`tick to count, first search (weights included): ${Date.now() - started} ms`);
    assert.equal(count, `${truth.sample1.length} rostros ocultos`);
    const after = await faceColours();
    // A box of a face lies inside its zone: at most its mosaic's cells (6 across) are left.
    after.forEach((n, i) => assert.ok(n <= 6 * 9 && before[i] > 1000, `face ${i}: ${before[i]} colours before, ${n} after`));
  });

  it('a photo loaded while the box is ticked is searched at once', async (t) => {
    await browser.exec(() => (document.getElementById('faces-count').textContent = ''));
    const started = Date.now();
    await browser.setFiles('#base-input', [join(demo, 'sample4.jpg')]);
    const count = await browser.waitFor(() => document.getElementById('faces-count').textContent.match(/ocult|Ningún|No se pudo/)?.input, { timeout: 60000 });
    t.diagnostic(`load to count, detector warm: ${Date.now() - started} ms`);
    assert.equal(count, `${truth.sample4.length} rostros ocultos`);
  });

  it('the review shows a face again: the count and the preview follow', async () => {
    await browser.click('#faces-edit-btn');
    await browser.waitFor(() => document.querySelectorAll('dialog.faces-dialog[open] .face-zone').length === 4, { timeout: 30000 });
    // The zone's outline in canvas pixels (the dialog draws the same composition as the preview).
    const rect = await browser.exec(() => {
      const d = document.querySelector('dialog.faces-dialog');
      const c = d.querySelector('canvas');
      const z = d.querySelector('.face-zone[data-index="0"]').style;
      const p = (v, n) => (parseFloat(v) / 100) * n;
      return [p(z.left, c.width), p(z.top, c.height), p(z.width, c.width), p(z.height, c.height)].map(Math.round);
    });
    const previewColours = () =>
      browser.exec(([x, y, w, h]) => {
        const d = document.getElementById('canvas').getContext('2d').getImageData(x + 4, y + 4, w - 8, h - 8).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return seen.size;
      }, rect);
    const hidden = await previewColours();
    await browser.click('dialog.faces-dialog .face-zone[data-index="0"]');
    const label = await browser.exec(() => document.querySelector('dialog.faces-dialog .face-zone[data-index="0"]').getAttribute('aria-label'));
    assert.equal(label, 'Rostro 1, visible');
    await browser.click('dialog.faces-dialog .mark-accept');
    await browser.waitFor(() => !document.querySelector('dialog.faces-dialog'));
    assert.equal(await browser.exec(() => document.getElementById('faces-count').textContent), `${truth.sample4.length - 1} rostros ocultos`);
    const shown = await previewColours();
    assert.ok(hidden <= 6 * 9 && shown > 1000, `the face's colours: ${hidden} under its mosaic, ${shown} shown again`);
  });

  // Saved through the page's own encoders: with the box ticked only the zones change, and they keep no detail.
  for (const format of ['jpg', 'pdf']) {
    it(`a ${format.toUpperCase()} saved with the box ticked hides the faces`, async () => {
      await browser.setFiles('#base-input', [photo]);
      await browser.waitFor(() => /ocult/.test(document.getElementById('faces-count').textContent), { timeout: 60000 });
      await browser.click(`#out-${format}`);
      const hiddenSave = await saveThroughPicker(browser, dir);
      assert.match(hiddenSave.status, /^Archivo guardado: /);
      const hiddenFile = join(dir, `hidden.${format}`);
      renameSync(hiddenSave.path, hiddenFile);
      await browser.click('#faces-checkbox');
      await browser.exec(async () => {
        const root = await navigator.storage.getDirectory();
        for await (const name of root.keys()) await root.removeEntry(name);
      });
      const plainSave = await saveThroughPicker(browser, dir);
      assert.match(plainSave.status, /^Archivo guardado: /);
      await browser.click('#faces-checkbox');
      const [plain] = picturesOf(plainSave.path, join(dir, `${format}-plain`));
      const [hidden] = picturesOf(hiddenFile, join(dir, `${format}-hidden`));
      const { changed, steps } = zoneDetail(plain, hidden);
      assert.ok(changed > 1000 && changed < (plain.w * plain.h) / 10, `${changed} of ${plain.w * plain.h} pixels changed`);
      assert.ok(steps.hidden * 4 < steps.plain, `detail left in the zones: ${steps.hidden} steps against ${steps.plain} before`);
    });
  }
});
