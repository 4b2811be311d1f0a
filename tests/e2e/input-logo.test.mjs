// The logo strip in the real program: stored as a full-size PNG in the data
// folder, restored at start-up with its remove button, kept by the reset
// button, forgotten by the remove button.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { chooseStrip, clearMessages, snapshot } from './input-helpers.mjs';

const EMPTY_LABEL = 'Zona de arrastrar y soltar faldón de logos';

let app;
let dir;
let stored;
const at = (name) => join(dir, name);

/** Width, height and colour type of a PNG file, from its header. */
function pngHeader(path) {
  const b = readFileSync(path);
  assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: b.readUInt32BE(16), height: b.readUInt32BE(20), colourType: b[25] };
}

/** One pixel of an image file as ImageMagick reads it: [r, g, b, a] in 0..255. */
function filePixel(path, x, y) {
  const out = execFileSync('convert', [path, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
  const m = out.match(/\((\d+),(\d+),(\d+)(?:,(\d+))?\)/);
  return [+m[1], +m[2], +m[3], m[4] === undefined ? 255 : +m[4]];
}

/** Waits until the page has (re)started and its strip restore has ended. */
async function afterStart(expectStrip) {
  await app.waitFor(() => !!window.__rtvTestStripWork, { timeout: 20000 });
  // The restore is the page's only strip work at start; it ends whether or not it brings a strip back.
  const work = await app.exec(() => Promise.allSettled(window.__rtvTestStripWork).then((all) => all.map((w) => w.status)));
  assert.deepEqual(work, ['fulfilled'], 'the restore ran and ended');
  if (expectStrip) await app.waitFor(() => [...document.querySelectorAll('.thumbnail')].every((t) => t.complete), { timeout: 20000 });
  const s = await snapshot(app);
  assert.equal(s.logo !== null, expectStrip, expectStrip ? 'the strip is back' : 'no strip came back');
  return s;
}

before(async () => {
  dir = fx.makeFixtureDir();
  app = await launch();
  stored = join(app.localData, 'logo.png');
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

describe('logo strip', () => {
  it('a PDF is refused and nothing is stored', async () => {
    const s = await chooseStrip(app, fx.makePdf(at('faldon.pdf'), { pages: 1 }));
    assert.equal(s.logoError, 'Por favor, selecciona una imagen válida.');
    assert.equal(s.logo, null);
    assert.equal(s.removeButtons, 0);
    assert.equal(existsSync(stored), false);
  });

  it('a JPEG strip of 3000 × 400 is stored as a 3000 × 400 PNG', async () => {
    const s = await chooseStrip(app, fx.makeJpeg(at('faldon.jpg'), { width: 3000, height: 400, rgb: [240, 200, 20] }));
    assert.equal(s.logoError, '');
    assert.equal(s.status, 'Faldón de logos cargado y guardado.');
    assert.equal(s.statusClass, 'app-success');
    assert.deepEqual(s.logo, [3000, 400]);
    assert.equal(s.logoDataUrl, 'data:image/png;base64,');
    assert.deepEqual(s.logoThumb, { width: 3000, height: 400, alt: 'Faldón de logos cargado', shown: true, jpeg: false });
    assert.equal(s.logoZoneLabel, 'Faldón de logos cargado');
    assert.equal(s.removeButtons, 1);
    const button = await app.exec(() => {
      const b = document.getElementById('logo-remove-btn');
      return { type: b.type, cls: b.className, text: b.textContent, label: b.getAttribute('aria-label'), inZone: b.parentElement.id };
    });
    assert.deepEqual(button, { type: 'button', cls: 'remove-logo-btn', text: 'X', label: 'Eliminar faldón de logos', inZone: 'logo-drop' });
    // An opaque strip is stored as RGB, a strip with transparency as RGBA.
    assert.deepEqual(pngHeader(stored), { width: 3000, height: 400, colourType: 2 });
    const centre = filePixel(stored, 1500, 200);
    assert.ok(centre.every((v, i) => Math.abs(v - [240, 200, 20, 255][i]) <= 12), `stored pixel ${centre}`);
  });

  it('a HEIC strip replaces the first: converted, stored as PNG, still one remove button', async () => {
    const s = await chooseStrip(app, fx.makeHeic(at('faldon.heic'), { width: 800, height: 200, rgbs: [[20, 160, 60]] }));
    assert.equal(s.status, 'Faldón de logos cargado y guardado.');
    assert.deepEqual(s.logo, [800, 200]);
    assert.equal(s.removeButtons, 1);
    assert.deepEqual(pngHeader(stored), { width: 800, height: 200, colourType: 2 });
  });

  it('a transparent strip keeps its alpha in storage', async () => {
    const s = await chooseStrip(app, fx.makePngAlpha(at('alfa.png'), { width: 400, height: 100, rgb: [10, 20, 200] }));
    assert.deepEqual(s.logo, [400, 100]);
    assert.equal(pngHeader(stored).colourType, 6);
    assert.equal(filePixel(stored, 300, 50)[3], 0);
    assert.deepEqual(filePixel(stored, 50, 50), [10, 20, 200, 255]);
  });

  it('after a restart the strip is back with its remove button and no message', async () => {
    await chooseStrip(app, fx.makePngAlpha(at('vuelve.png'), { width: 400, height: 100, rgb: [10, 20, 200] }));
    await app.restart();
    const s = await afterStart(true);
    assert.deepEqual(s.logo, [400, 100]);
    assert.equal(s.removeButtons, 1);
    assert.equal(s.status, '');
    assert.equal(s.logoZoneLabel, 'Faldón de logos cargado');
    assert.equal(s.logoThumb.alt, 'Faldón de logos cargado');
  });

  it('the reset button keeps the strip', async () => {
    await chooseStrip(app, fx.makePng(at('reinicio.png'), { width: 400, height: 100 }));
    await app.exec(() => {
      window.__beforeReset = true;
    });
    await app.click('#boton-reiniciar');
    await app.waitFor(() => !window.__beforeReset && document.readyState === 'complete', { timeout: 20000 });
    const s = await afterStart(true);
    assert.deepEqual(s.logo, [400, 100]);
    assert.equal(s.removeButtons, 1);
  });

  it('the remove button forgets the strip, here and after a restart', async () => {
    await chooseStrip(app, fx.makePng(at('quitar.png'), { width: 400, height: 100 }));
    assert.equal(existsSync(stored), true);
    await clearMessages(app);
    await app.click('#logo-remove-btn');
    await app.waitFor(() => !window.__rtvTestState.logoImage);
    const s = await snapshot(app);
    assert.equal(s.removeButtons, 0);
    assert.equal(s.logoThumb, null);
    assert.equal(s.logoDataUrl, null);
    assert.equal(s.logoZoneLabel, EMPTY_LABEL);
    assert.equal(s.status, '');
    assert.equal(await app.exec(() => document.getElementById('logo-input').value), '');
    assert.equal(existsSync(stored), false);
    await app.restart();
    const r = await afterStart(false);
    assert.equal(r.logo, null);
    assert.equal(r.removeButtons, 0);
  });

  it('removing a strip whose stored file was deleted meanwhile succeeds without a message', async () => {
    await chooseStrip(app, fx.makePng(at('otro.png'), { width: 600, height: 100 }));
    rmSync(stored);
    await clearMessages(app);
    await app.click('#logo-remove-btn');
    await app.waitFor(() => !window.__rtvTestState.logoImage);
    const s = await snapshot(app);
    assert.equal(s.status, '');
    assert.equal(s.removeButtons, 0);
  });

  it('a strip that cannot be stored is not used; the one shown stays', async () => {
    await chooseStrip(app, fx.makePng(at('primero.png'), { width: 500, height: 100 }));
    // A folder where the file should go makes the write fail.
    rmSync(stored);
    mkdirSync(stored);
    try {
      const s = await chooseStrip(app, fx.makePng(at('segundo.png'), { width: 700, height: 100 }));
      assert.equal(s.logoError, 'No se pudo cargar el faldón.');
      assert.equal(s.status, '');
      assert.deepEqual(s.logo, [500, 100]);
      assert.equal(s.removeButtons, 1);
    } finally {
      rmSync(stored, { recursive: true, force: true });
    }
  });

  it('a stored file that no longer decodes: the page starts without a strip and says nothing', async () => {
    writeFileSync(stored, 'no es un PNG');
    await app.restart();
    const s = await afterStart(false);
    assert.equal(s.logo, null);
    assert.equal(s.removeButtons, 0);
    assert.equal(s.status, '');
    assert.equal(s.logoError, '');
    // The next strip replaces the broken file.
    const t = await chooseStrip(app, fx.makePng(at('nuevo.png'), { width: 300, height: 60 }));
    assert.deepEqual(t.logo, [300, 60]);
    assert.deepEqual(pngHeader(stored), { width: 300, height: 60, colourType: 2 });
  });
});
