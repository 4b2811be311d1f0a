// The output encoders in the real web view, through the test page: failures
// the web view would keep silent must raise their message, the shadow falls
// away from the strip, and images with transparency keep it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, removeFixtureDir } from './lib/fixtures.mjs';
import { imageInfo, pdfImages, pdfPlacements } from './lib/export-fixtures.mjs';

const IMAGE_FAILED = 'No se pudo generar el archivo de imagen.';
const SHADOW_FAILED = 'No se pudo crear la sombra del PDF.';

let app;
let dir;

before(async () => {
  dir = makeFixtureDir('rtv-export-enc-');
  app = await launch({ page: '/test/export.html' });
  await app.exec(() => window.exportTestReady);
});

after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

describe('silent failures of the web view raise the message', () => {
  it('canvases over the pixel limit, blank canvases and a JPEG too wide', async () => {
    const f = await app.exec(() => window.exportTest.failures());
    assert.deepEqual(f, {
      pngOverLimit: IMAGE_FAILED,
      jpegOverLimit: IMAGE_FAILED,
      pdfOverLimit: SHADOW_FAILED,
      shadowOverLimit: SHADOW_FAILED,
      pngBlank: IMAGE_FAILED,
      jpegBlank: IMAGE_FAILED,
      pdfBlank: SHADOW_FAILED,
      jpegTooWide: IMAGE_FAILED,
      pngFine: '',
    });
  });
});

describe('the PDF shadow', () => {
  // Composition 200 x 100 at (74, 74) on a 348 x 248 canvas.
  const points = [
    [174, 74 + 100 + 30], // below the composition
    [174, 74 - 30], // above it
    [74 + 200 + 30, 124], // right of it
    [74 - 30, 124], // left of it
    [174, 124], // the composition itself
  ];

  it('falls down and right for a strip at the bottom', async () => {
    const s = await app.exec((p) => window.exportTest.shadowAlpha('bottom', p), points);
    assert.deepEqual([s.width, s.height], [348, 248]);
    const [below, above, right, left, inside] = s.alpha;
    assert.ok(below > 10 && right > 10, `shadow below and right: ${s.alpha}`);
    assert.ok(above < 3 && left < 3, `none above or left: ${s.alpha}`);
    assert.equal(inside, 255);
  });

  it('falls up and right for a strip at the top', async () => {
    const s = await app.exec((p) => window.exportTest.shadowAlpha('top', p), points);
    const [below, above, right, left] = s.alpha;
    assert.ok(above > 10 && right > 10, `shadow above and right: ${s.alpha}`);
    assert.ok(below < 3 && left < 3, `none below or left: ${s.alpha}`);
  });
});

describe("the worker's shadow", () => {
  for (const [width, height, edge, hole] of [
    [400, 300, 'bottom', false],
    [400, 300, 'top', false],
    [400, 300, 'bottom', true],
    [1920, 1080, 'top', false],
  ]) {
    it(`matches the canvas shadow: ${width} x ${height}, strip at the ${edge}${hole ? ', with a transparent hole' : ''}`, async () => {
      const r = await app.exec((...a) => window.exportTest.compareShadows(...a), width, height, edge, hole);
      assert.deepEqual(r.size, [width + 148, height + 148, width + 148, height + 148]);
      assert.ok(r.largest <= 2, `largest difference ${r.largest}`);
      assert.equal(r.over2, 0);
    });
  }
});

describe('transparency is kept', () => {
  before(async () => {
    await app.exec(async () => {
      await window.exportTest.makeImage('photo', 640, 480, '#2060a0');
      await window.exportTest.makeImage('clearStrip', 1200, 300, '#c01010', true);
    });
  });

  it('the strip re-encoded for the header is a PNG with its transparent half', async () => {
    const r = await app.exec(() => window.exportTest.stripRoundTrip('clearStrip'));
    assert.equal(r.prefix, 'data:image/png;base64,');
    assert.deepEqual(r.size, [1200, 300]);
    assert.deepEqual(r.origin, [192, 16, 16, 255]);
    assert.equal(r.corner[3], 0);
  });

  it('a half-transparent strip header gets its own soft mask in the PDF', async () => {
    const b64 = await app.exec(() =>
      window.exportTest.encodeToBase64({ photo: 'photo', strip: 'clearStrip', output: 'pdf', state: { includePdfHeader: true } }),
    );
    const file = join(dir, 'header.pdf');
    writeFileSync(file, Buffer.from(b64, 'base64'));
    assert.deepEqual(pdfImages(file), [
      ['image', 1200, 300, 'rgb'],
      ['smask', 1200, 300, 'gray'],
      // An opaque composition is drawn over its shadow, as on a page of a longer document.
      ['image', 1588, 1228, 'rgb'],
      ['smask', 1588, 1228, 'gray'],
      ['image', 1440, 1080, 'rgb'],
    ]);
    const [header] = pdfPlacements(file);
    assert.ok(Math.abs(header.height - 120) < 0.01 && Math.abs(header.width - 480) < 0.01, JSON.stringify(header));
  });

  it('a PNG of a composition with a transparent area keeps it', async () => {
    await app.exec(() => window.exportTest.makeImage('halfClear', 400, 200, '#10c010', true));
    const b64 = await app.exec(() => window.exportTest.encodeToBase64({ photo: 'halfClear', output: 'png', state: { format: 'original' } }));
    const file = join(dir, 'half.png');
    writeFileSync(file, Buffer.from(b64, 'base64'));
    assert.deepEqual(Object.values(imageInfo(file)), [400, 200, 'srgba', 'PNG']);
  });
});

describe('saving outside the desktop program', () => {
  it('downloads through a temporary link under the suggested name; the address lives 30 s', async () => {
    const r = await app.exec(() => window.exportTest.browserDownload());
    assert.equal(r.clicks.length, 1);
    assert.equal(r.clicks[0].download, '05-03-24.png');
    assert.match(r.clicks[0].href, /^blob:/);
    assert.equal(r.clicks[0].connected, true, 'the link is in the page when clicked');
    assert.equal(r.linkLeft, false, 'and removed at once');
    assert.deepEqual(r.delays, [30000]);
    assert.deepEqual(r.before, { ok: true, type: 'image/png', text: 'contenido de prueba' });
    assert.equal(r.after.ok, false, 'revoked when the timer runs');
  });
});
