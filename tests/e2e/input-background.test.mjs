// Loading one background through the real file input of the real program:
// classification, display names and texts, PDF raster sizes, HEIC, capture
// dates, thumbnails, and bad input that must change nothing.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { basePixel, chooseBackground, near, snapshot } from './input-helpers.mjs';

let app;
let dir;
const at = (name) => join(dir, name);
const rgb255 = (c) => c.map((v) => Math.round(v * 255));

before(async () => {
  dir = fx.makeFixtureDir();
  // The library path (pdf.js, the HEIC converter); input-native covers the engine.
  app = await launch({ noMediaEngine: true });
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

// The converter's worker script and decoder are resources of their own, fetched when the worker starts.
const converterLoaded = () =>
  app.exec(() => window.__rtvHeicWorkersStarted() > 0);

it('the HEIC converter is not loaded before the first HEIC file', async () => {
  assert.equal(await converterLoaded(), false);
});

describe('a background of each kind', () => {
  const rows = [
    {
      name: 'JPEG',
      make: () => fx.makeJpeg(at('foto.jpg'), { width: 640, height: 480, rgb: [200, 60, 40] }),
      kind: 'image', displayName: 'foto.jpg', image: [640, 480], thumb: [420, 315], colour: [200, 60, 40],
    },
    {
      name: 'HEIC with upper-case extension',
      make: () => fx.makeHeic(at('IMG_0001.HEIC'), { width: 640, height: 480, rgbs: [[30, 90, 200]] }),
      kind: 'image', displayName: 'IMG_0001.HEIC', image: [640, 480], thumb: [420, 315], colour: [30, 90, 200],
    },
    {
      name: 'HEIC holding two images gives the first',
      make: () => fx.makeHeic(at('dos.heic'), { width: 320, height: 320, rgbs: [[220, 40, 40], [40, 200, 40]] }),
      kind: 'image', displayName: 'dos.heic', image: [320, 320], thumb: [320, 320], colour: [220, 40, 40],
    },
    {
      name: 'three-page PDF, page 1 only',
      make: () => fx.makePdf(at('informe.pdf'), { pages: 3 }),
      kind: 'pdf', displayName: 'informe.pdf · página 1 de 3', image: [1191, 1684], thumb: [297, 420],
      colour: rgb255(fx.pageColour(1)),
    },
    {
      name: 'one-page PDF keeps the bare name',
      make: () => fx.makePdf(at('uno.pdf'), { pages: [{ color: [0.1, 0.7, 0.2] }] }),
      kind: 'pdf', displayName: 'uno.pdf', image: [1191, 1684], thumb: [297, 420], colour: [26, 179, 51],
    },
    {
      name: 'A4 landscape, upper-case .PDF',
      make: () => fx.makePdf(at('scan.PDF'), { pages: [{ width: 841.89, height: 595.28 }] }),
      kind: 'pdf', displayName: 'scan.PDF', image: [1684, 1191], thumb: [420, 297],
    },
    {
      name: 'US Letter',
      make: () => fx.makePdf(at('carta.pdf'), { pages: [{ width: 612, height: 792 }] }),
      kind: 'pdf', displayName: 'carta.pdf', image: [1224, 1584], thumb: [325, 420],
    },
    {
      name: 'A0 is held to 3000 px',
      make: () => fx.makePdf(at('a0.pdf'), { pages: [{ width: 2383.94, height: 3370.39 }] }),
      kind: 'pdf', displayName: 'a0.pdf', image: [2122, 3000], thumb: [297, 420],
    },
    {
      name: 'page rotated 90 degrees',
      make: () => fx.makePdf(at('girada.pdf'), { pages: [{ rotate: 90 }] }),
      kind: 'pdf', displayName: 'girada.pdf', image: [1684, 1191], thumb: [420, 297],
    },
    {
      name: 'crop box smaller than the media box',
      make: () => fx.makePdf(at('recorte.pdf'), { pages: [{ width: 800, height: 800, cropBox: [100, 100, 500, 400] }] }),
      kind: 'pdf', displayName: 'recorte.pdf', image: [800, 600], thumb: [420, 315],
    },
    {
      name: 'a page holding a large JPEG photo shows the photo',
      make: () =>
        fx.makePdf(at('con-foto.pdf'), {
          pages: [{ width: 800, height: 600, jpeg: readFileSync(fx.makeJpeg(at('foto-pdf.jpg'), { width: 3000, height: 2250, rgb: [40, 180, 120] })) }],
        }),
      kind: 'pdf', displayName: 'con-foto.pdf', image: [1600, 1200], thumb: [420, 315], colour: [40, 180, 120],
    },
    {
      name: 'large photo thumbnail',
      make: () => fx.makeJpeg(at('grande.jpg'), { width: 4000, height: 3000 }),
      kind: 'image', displayName: 'grande.jpg', image: [4000, 3000], thumb: [420, 315],
    },
    {
      name: 'portrait photo thumbnail',
      make: () => fx.makeJpeg(at('retrato.jpg'), { width: 3024, height: 4032 }),
      kind: 'image', displayName: 'retrato.jpg', image: [3024, 4032], thumb: [315, 420],
    },
    {
      name: 'small photo is not enlarged',
      make: () => fx.makePng(at('pequena.png'), { width: 300, height: 200 }),
      kind: 'image', displayName: 'pequena.png', image: [300, 200], thumb: [300, 200],
    },
    {
      name: 'thin strip keeps one row',
      make: () => fx.makePng(at('tira.png'), { width: 5000, height: 10 }),
      kind: 'image', displayName: 'tira.png', image: [5000, 10], thumb: [420, 1],
    },
  ];

  for (const row of rows) {
    it(row.name, async () => {
      const path = row.make();
      const s = await chooseBackground(app, path);
      assert.equal(s.baseError, '');
      assert.equal(s.status, `${row.displayName} cargado.`);
      assert.equal(s.statusClass, 'app-success');
      assert.equal(s.kind, row.kind);
      assert.equal(s.displayName, row.displayName);
      assert.deepEqual(s.image, row.image);
      const label = row.kind === 'pdf' ? `PDF cargado como imagen: ${row.displayName}` : 'Imagen base cargada';
      assert.equal(s.baseZoneLabel, label);
      assert.deepEqual(s.baseThumb, { width: row.thumb[0], height: row.thumb[1], alt: label, shown: true, jpeg: true });
      assert.deepEqual(s.pan, [0.5, 0.5]);
      assert.equal(s.busy, false);
      assert.equal(s.downloadText, 'Descargar imagen resultante');
      if (row.colour) {
        const centre = await basePixel(app, Math.floor(row.image[0] / 2), Math.floor(row.image[1] / 2));
        assert.ok(near(centre, [...row.colour, 255], 14), `centre pixel ${centre}`);
      }
    });
  }

  it('the HEIC converter was loaded on demand; PDFs were parsed in a real worker', async () => {
    assert.equal(await converterLoaded(), true);
    // pdf.js only loads its worker code into the page itself when it cannot start a worker.
    assert.equal(await app.exec(() => typeof globalThis.pdfjsWorker), 'undefined');
  });

  for (const ext of ['bmp', 'gif', 'webp', 'avif']) {
    it(`a .${ext} photo`, async () => {
      const path = at(`otro.${ext}`);
      execFileSync('convert', ['-size', '64x48', 'xc:rgb(200,20,20)', path]);
      const s = await chooseBackground(app, path);
      assert.equal(s.status, `otro.${ext} cargado.`);
      assert.deepEqual(s.image, [64, 48]);
    });
  }

  it('a rotated page is drawn turned: the top-left marker lands top-right', async () => {
    await chooseBackground(app, fx.makePdf(at('girada2.pdf'), { pages: [{ rotate: 90, color: [0.2, 0.6, 0.9] }] }));
    assert.ok(near(await basePixel(app, 1684 - 20, 20), [0, 0, 0, 255]));
    assert.ok(near(await basePixel(app, 20, 20), [51, 153, 230, 255]));
    assert.ok(near(await basePixel(app, 20, 1191 - 20), [51, 153, 230, 255]));
  });

  it('a PNG keeps its transparency; its thumbnail shows white there', async () => {
    const s = await chooseBackground(app, fx.makePngAlpha(at('alfa.png'), { width: 400, height: 200, rgb: [220, 30, 30] }));
    assert.deepEqual(s.image, [400, 200]);
    assert.equal((await basePixel(app, 300, 100))[3], 0);
    assert.ok(near(await basePixel(app, 100, 100), [220, 30, 30, 255], 2));
    const thumbPixels = await app.exec(() => {
      const t = document.querySelector('#base-drop .thumbnail');
      const c = document.createElement('canvas');
      c.width = t.naturalWidth;
      c.height = t.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(t, 0, 0);
      return [[...g.getImageData(300, 100, 1, 1).data], [...g.getImageData(100, 100, 1, 1).data]];
    });
    assert.ok(near(thumbPixels[0], [255, 255, 255, 255], 6), `transparent part ${thumbPixels[0]}`);
    assert.ok(near(thumbPixels[1], [220, 30, 30, 255], 14), `opaque part ${thumbPixels[1]}`);
  });
});

describe('capture dates', () => {
  const fileTime = new Date(2024, 2, 14, 10, 20, 30);
  const rows = [
    {
      name: 'DateTimeOriginal first, as local time',
      make: () => fx.makeJpeg(at('dto.jpg'), { dateTimeOriginal: '2023:07:01 23:30:00', createDate: '2020:01:02 03:04:05', mtime: fileTime }),
      date: [2023, 7, 1, 23, 30, 0],
    },
    {
      name: 'CreateDate when DateTimeOriginal is missing',
      make: () => fx.makeJpeg(at('create.jpg'), { createDate: '2020:01:02 03:04:05', mtime: fileTime }),
      date: [2020, 1, 2, 3, 4, 5],
    },
    {
      name: 'unparseable DateTimeOriginal takes the file time, not CreateDate',
      make: () => fx.makeJpeg(at('rara.jpg'), { dateTimeOriginal: 'garbage', createDate: '2020:01:02 03:04:05', mtime: fileTime }),
      ms: fileTime.getTime(),
    },
    {
      name: 'no EXIF takes the file time',
      make: () => fx.makeJpeg(at('sinexif.jpg'), { mtime: fileTime }),
      ms: fileTime.getTime(),
    },
    {
      name: 'a PNG carries its DateTimeOriginal',
      make: () => {
        const path = fx.makePng(at('fecha.png'));
        execFileSync('exiftool', ['-q', '-overwrite_original', '-DateTimeOriginal=2019:11:12 13:14:15', path]);
        return fx.setFileTime(path, fileTime);
      },
      date: [2019, 11, 12, 13, 14, 15],
    },
    {
      name: 'a PDF takes the file time',
      make: () => fx.makePdf(at('fecha.pdf'), { pages: 1, mtime: fileTime }),
      ms: fileTime.getTime(),
    },
    {
      name: 'a HEIC carries its DateTimeOriginal',
      make: () => fx.setFileTime(fx.makeHeic(at('fecha.heic'), { dateTimeOriginal: '2022:12:31 08:15:00' }), fileTime),
      date: [2022, 12, 31, 8, 15, 0],
    },
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const s = await chooseBackground(app, row.make());
      assert.equal(s.baseError, '');
      if (row.date) assert.deepEqual(s.date, row.date);
      else assert.equal(s.dateMs, row.ms);
    });
  }

  it('a file time of 0 gives the current time', async () => {
    const path = fx.setFileTime(fx.makeJpeg(at('epoca.jpg')), 0);
    const before = Date.now();
    const s = await chooseBackground(app, path);
    const after = Date.now();
    assert.ok(s.dateMs >= before - 2000 && s.dateMs <= after + 2000, `date ${new Date(s.dateMs).toISOString()}`);
  });
});

describe('bad input changes nothing', () => {
  const rows = [
    { name: 'text file', make: () => fx.makeTextFile(at('notas.txt')), error: 'Por favor, selecciona una imagen o un PDF válido.', neverBusy: true },
    { name: 'damaged PDF', make: () => fx.makeDamagedPdf(at('roto.pdf')), error: 'Invalid PDF structure.' },
    { name: 'password-protected PDF', make: () => fx.makePasswordPdf(at('clave.pdf')), error: 'No password given' },
    {
      name: 'TIFF, which the web view does not decode',
      make: () => {
        execFileSync('convert', ['-size', '64x48', 'xc:red', at('a.tif')]);
        return at('a.tif');
      },
      error: 'No se pudo convertir el archivo en imagen.',
    },
    { name: 'zero-byte image', make: () => fx.makeEmptyFile(at('vacia.jpg')), error: 'No se pudo convertir el archivo en imagen.' },
    { name: 'JPEG named .heic', make: () => fx.makeJpeg(at('foto.heic')), error: 'No se pudo convertir el archivo HEIC/HEIF: foto.heic' },
    { name: 'image larger than a canvas may be', make: () => fx.makeHugePng(at('enorme.png')), error: 'La imagen es demasiado grande para procesarla.' },
  ];

  let baseline;
  before(async () => {
    baseline = await chooseBackground(app, fx.makeJpeg(at('base.jpg'), { width: 800, height: 600, rgb: [20, 120, 220] }));
    assert.equal(baseline.status, 'base.jpg cargado.');
  });

  for (const row of rows) {
    it(row.name, async () => {
      if (row.neverBusy) {
        await app.exec(() => {
          const ctx = window.__rtvTestContext;
          window.__busyCalls = [];
          if (!ctx.__recording) {
            const original = ctx.setBusy;
            ctx.setBusy = (busy, text) => {
              window.__busyCalls.push([busy, text ?? null]);
              original(busy, text);
            };
            ctx.__recording = true;
          }
        });
      }
      const s = await chooseBackground(app, row.make());
      assert.equal(s.baseError, row.error);
      assert.equal(s.status, '', 'no status message');
      assert.equal(s.displayName, 'base.jpg');
      assert.deepEqual(s.image, [800, 600]);
      assert.deepEqual(s.date, baseline.date);
      assert.deepEqual(s.baseThumb, baseline.baseThumb);
      assert.equal(s.busy, false);
      assert.equal(s.downloadText, 'Descargar imagen resultante');
      assert.equal(s.downloadDisabled, false);
      if (row.neverBusy) assert.deepEqual(await app.exec(() => window.__busyCalls), []);
    });
  }
});
