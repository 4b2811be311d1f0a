// Real drags from another window onto the main page's drop zones: the web
// view hands the page no files, so the zones fetch them from the shell.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { dragFromSource, startDragSource } from './lib/drag.mjs';
import { makeFixtureDir, makeJpeg, makePng, removeFixtureDir } from './lib/fixtures.mjs';

describe('dropping files on the drop zones', () => {
  let app;
  let dir;
  let source;

  before(async () => {
    dir = makeFixtureDir('rtv-page-drop-');
    app = await launch();
  });
  after(async () => {
    source?.kill();
    await app?.close();
    removeFixtureDir(dir);
  });

  async function startSource(files) {
    source?.kill();
    source = await startDragSource(app, files);
  }

  /** Drags from the source window to the centre of a page element; reports the zone's look while over it. */
  async function dragTo(css) {
    const r = await app.exec((css) => {
      const e = document.querySelector(css);
      e.scrollIntoView({ block: 'center' });
      const b = e.getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };
    }, css);
    return dragFromSource(app, r.x, r.y, (css) => document.querySelector(css).classList.contains('dragover'), { args: [css] });
  }

  it('loads the first of the dropped files as the background', async () => {
    const first = makeJpeg(join(dir, 'primera.jpg'), { width: 900, height: 600, dateTimeOriginal: '2022:06:30 12:00:00' });
    const second = makeJpeg(join(dir, 'segunda.jpg'), { width: 500, height: 500 });
    await startSource([first, second]);
    const hovering = await dragTo('#base-drop');
    // The pointer rests over a child of the zone: the zone still shows the drag.
    assert.equal(hovering, true, 'the zone shows the drag over it');
    await app.waitFor(() => !!window.__rtvTestState.baseImage && !window.__rtvTestState.busy, { timeout: 20000 });
    const r = await app.exec(() => {
      const zone = document.getElementById('base-drop');
      return {
        size: [window.__rtvTestState.baseImage.naturalWidth, window.__rtvTestState.baseImage.naturalHeight],
        dragover: zone.classList.contains('dragover'),
        thumbs: zone.querySelectorAll('.thumbnail').length,
        label: zone.getAttribute('aria-label'),
        href: location.href,
      };
    });
    assert.deepEqual(r, { size: [900, 600], dragover: false, thumbs: 1, label: 'Imagen base cargada', href: 'rtv://app/index.html' });
  });

  // Entries the shell will not read get the zone's usual message.
  for (const [zone, kind, message] of [
    ['#base-drop', 'folder', 'Por favor, selecciona una imagen o un PDF válido.'],
    ['#logo-drop', 'file over the size bound', 'Por favor, selecciona una imagen válida.'],
  ]) {
    it(`refuses a dropped ${kind} on ${zone} with the zone's message`, async () => {
      const path = join(dir, kind === 'folder' ? 'carpeta.jpg' : 'enorme.png');
      if (kind === 'folder') mkdirSync(path);
      else truncateSync((writeFileSync(path, ''), path), 256 * 1024 * 1024 + 1); // sparse
      await startSource([path]);
      await dragTo(zone);
      const text = await app.waitFor(
        (zone) => {
          const slot = document.querySelector(`${zone} .error-message`);
          return slot && getComputedStyle(slot).display !== 'none' && slot.textContent;
        },
        { args: [zone], timeout: 10000 },
      );
      assert.equal(text, message);
    });
  }

  it('loads a dropped strip in the strip zone', async () => {
    const strip = makePng(join(dir, 'faldon.png'), { width: 1200, height: 150, rgb: [10, 60, 200] });
    await startSource([strip]);
    assert.equal(await dragTo('#logo-drop'), true);
    await app.waitFor(() => !!window.__rtvTestState.logoImage, { timeout: 20000 });
    const r = await app.exec(() => ({
      width: window.__rtvTestState.logoImage.naturalWidth,
      thumbs: document.querySelectorAll('#logo-drop .thumbnail').length,
    }));
    assert.deepEqual(r, { width: 1200, thumbs: 1 });
  });
});
