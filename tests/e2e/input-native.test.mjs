// HEIC photos and PDF pages through the program's native media engine (the
// web-process extension): the page proves which path decoded each picture
// (a counter of the testable program), gets the sizes and colours of the
// library path, and the same messages. The library path stays what the page
// takes without the engine, as in a browser.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { threads, webProcesses } from './lib/processes.mjs';
import * as fx from './lib/fixtures.mjs';
import { basePixel, chooseBackground, chooseBatch, chooseStrip, near } from './input-helpers.mjs';

let dir;
const at = (name) => join(dir, name);
const nativeCounts = (app) => app.exec(() => ({ ...(window.__rtvNativeDecodes ?? { heic: 0, pdf: 0 }) }));

/** The base image scaled to a quarter, as grey levels, for comparing two rasters. */
const quarterGrey = (app) =>
  app.exec(() => {
    const image = window.__rtvTestState.baseImage;
    const w = Math.floor(image.width / 4);
    const h = Math.floor(image.height / 4);
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0, w, h);
    const d = g.getImageData(0, 0, w, h).data;
    const grey = [];
    for (let i = 0; i < d.length; i += 4) grey.push(Math.round((d[i] + d[i + 1] + d[i + 2]) / 3));
    return { w, h, grey };
  });

before(() => {
  dir = fx.makeFixtureDir('rtv-native-');
});
after(() => {
  if (dir) fx.removeFixtureDir(dir);
});

describe('with the native engine', () => {
  let app;
  before(async () => {
    app = await launch();
  });
  after(async () => {
    await app?.close();
  });

  it('our page gets the engine as a frozen object of its decoding and output functions and its cores only', async () => {
    const r = await app.exec(() => ({
      names: Object.keys(window.__rtvMedia).sort(),
      cores: window.__rtvMedia.cores,
      frozen: Object.isFrozen(window.__rtvMedia),
      replaced: (() => {
        try {
          window.__rtvMedia = null;
        } catch {
          /* strict mode */
        }
        return window.__rtvMedia !== null;
      })(),
    }));
    assert.deepEqual(r.names, [
      'cores',
      'heicDecode',
      'heicOpen',
      'outputAbandon',
      'outputCommit',
      'outputEncode',
      'outputFinishArchive',
      'outputOpen',
      'pdfDocAddPage',
      'pdfDocBegin',
      'pdfDocDrop',
      'pdfDocFinish',
      'pdfOpen',
      'pdfPageSize',
      'pdfRender',
      'release',
    ]);
    assert.equal(r.frozen, true);
    assert.equal(r.replaced, true, 'the page cannot swap the engine');
    const online = Number(execFileSync('nproc', { encoding: 'utf8' }).trim());
    assert.equal(r.cores, online, 'the cores the engine may use, as nproc counts them');
  });

  it('a HEIC background decodes natively, in its colours, and the converter is never fetched', async () => {
    const before = await nativeCounts(app);
    const s = await chooseBackground(app, fx.makeHeic(at('IMG_0002.HEIC'), { width: 640, height: 480, rgbs: [[240, 40, 35]], quality: 95 }));
    assert.equal(s.status, 'IMG_0002.HEIC cargado.');
    assert.deepEqual(s.image, [640, 480]);
    assert.equal((await nativeCounts(app)).heic, before.heic + 1);
    // Full-range samples read as full range: (240, 40, 35), not (255, 29, 24).
    const px = await basePixel(app, 320, 240);
    assert.ok(near(px, [240, 40, 35], 3), `pixel ${px}`);
    assert.equal(await app.exec(() => window.__rtvHeicWorkersStarted()), 0);
    // The engine decoded on its own threads, below the page's priority.
    const [web] = webProcesses(await app.programPid());
    const all = threads(web);
    const engine = all.filter((t) => t.name === 'rtv-engine');
    assert.ok(engine.length >= 1, JSON.stringify(all.map((t) => t.name)));
    assert.deepEqual([...new Set(engine.map((t) => t.nice))], [10]);
    assert.equal(all.find((t) => t.tid === web).nice, 0, "the page's thread keeps its priority");
  });

  it('a HEIC logo strip decodes natively', async () => {
    const before = await nativeCounts(app);
    const s = await chooseStrip(app, fx.makeHeic(at('faldon.heic'), { width: 900, height: 150, rgbs: [[20, 120, 60]] }));
    assert.equal(s.logoError, '');
    assert.deepEqual(s.logo, [900, 150]);
    assert.equal((await nativeCounts(app)).heic, before.heic + 1);
  });

  it('a PDF batch: pages natively at the sizes of the rules', async () => {
    const before = await nativeCounts(app);
    const pdf = fx.makePdf(at('paginas.pdf'), {
      pages: [{ width: 841.89, height: 595.28 }, { width: 612, height: 792 }, { rotate: 90 }],
    });
    const s = await chooseBatch(app, [pdf]);
    assert.equal(s.batchCount, 3);
    assert.deepEqual(s.image, [1684, 1191]);
    assert.equal((await nativeCounts(app)).pdf, before.pdf + 1, 'the first page is decoded when the batch loads');
  });

  const failures = [
    { name: 'a JPEG named .heic', make: () => fx.makeJpeg(at('foto.heic')), error: 'No se pudo convertir el archivo HEIC/HEIF: foto.heic' },
    { name: 'a damaged PDF', make: () => fx.makeDamagedPdf(at('roto.pdf')), error: 'Invalid PDF structure.' },
    { name: 'a password-protected PDF', make: () => fx.makePasswordPdf(at('clave.pdf')), error: 'No password given' },
  ];
  for (const row of failures) {
    it(`${row.name}: the library path's message, the background kept`, async () => {
      const kept = await app.exec(() => window.__rtvTestState.baseAsset?.displayName);
      const s = await chooseBackground(app, row.make());
      assert.equal(s.baseError, row.error);
      assert.equal(s.displayName, kept);
      assert.equal(s.busy, false);
    });
  }
});

describe('native raster against the library raster', () => {
  it('a PDF page holding a photo differs from pdf.js by a small mean', async () => {
    const photo = fx.makeJpeg(at('foto-grande.jpg'), { width: 1600, height: 1200, photo: true });
    const pdf = fx.makePdf(at('foto.pdf'), { pages: [{ jpeg: photo }] });
    const rasters = [];
    for (const noMediaEngine of [false, true]) {
      const app = await launch({ noMediaEngine });
      try {
        const s = await chooseBackground(app, pdf);
        assert.deepEqual(s.image, [1191, 1684]);
        assert.equal((await nativeCounts(app)).pdf, noMediaEngine ? 0 : 1);
        rasters.push(await quarterGrey(app));
      } finally {
        await app.close();
      }
    }
    const [native, library] = rasters;
    assert.equal(native.grey.length, library.grey.length);
    let sum = 0;
    for (let i = 0; i < native.grey.length; i++) sum += Math.abs(native.grey[i] - library.grey[i]);
    const mean = sum / native.grey.length;
    console.log(`mean grey difference native vs pdf.js: ${mean.toFixed(2)}`);
    assert.ok(mean < 4, `mean difference ${mean}`);
  });
});

describe('without the native engine (the page as in a browser)', () => {
  it('HEIC and PDF go through the libraries', async () => {
    const app = await launch({ noMediaEngine: true });
    try {
      assert.equal(await app.exec(() => typeof window.__rtvMedia), 'undefined');
      const s = await chooseBackground(app, fx.makeHeic(at('sin-motor.heic'), { width: 320, height: 240, rgbs: [[30, 90, 200]] }));
      assert.equal(s.status, 'sin-motor.heic cargado.');
      assert.deepEqual(s.image, [320, 240]);
      assert.ok((await app.exec(() => window.__rtvHeicWorkersStarted())) > 0);
      assert.deepEqual(await nativeCounts(app), { heic: 0, pdf: 0 });
    } finally {
      await app.close();
    }
  });
});
