// The web app's one PDF against the desktop engine's for the same batch (a
// JPEG, a page of a text PDF and a HEIC, with the strip header): every page,
// rendered by poppler at one pixel per composition pixel, close to the
// engine's page, whole and in the composition's own rectangle.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeHeic, makeJpeg, makePdf, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBatch, chooseStrip } from './input-helpers.mjs';
import { MARCH_5_2024, ensureDir, pdfInfo, pressDownload } from './lib/export-fixtures.mjs';

// Mean absolute difference (0..1 over all channels) of a web-app page to the
// engine's page. A strip left out or a page shifted by a few pixels gives 0.05 and more.
const MEAN_DIFFERENCE_BOUND = 0.01;

const STAND_INS = `
  window.__RTV_TESTABLE__ = true;
  window.__pickerCalls = [];
  window.showSaveFilePicker = async (options) => {
    window.__pickerCalls.push(options);
    const root = await navigator.storage.getDirectory();
    return root.getFileHandle(options.suggestedName, { create: true });
  };`;

/** Mean absolute difference of two same-sized images, 0..1. */
function mae(a, b) {
  try {
    execFileSync('compare', ['-metric', 'MAE', a, b, 'null:'], { stdio: ['ignore', 'pipe', 'pipe'] });
    return 0;
  } catch (e) {
    const m = /\(([\d.e-]+)\)/.exec(e.stderr.toString());
    if (!m) throw e;
    return Number(m[1]);
  }
}

describe('the web app\'s one PDF against the desktop engine\'s', () => {
  let dir;
  let files;
  let strip;

  before(() => {
    dir = makeFixtureDir('rtv-webapp-desktop-');
    strip = makePng(join(dir, 'faldon.png'), { width: 1600, height: 200, rgb: [250, 120, 0] });
    files = [
      makeJpeg(join(dir, 'foto.jpg'), { width: 800, height: 600, rgb: [30, 60, 200], photo: true, dateTimeOriginal: MARCH_5_2024 }),
      makePdf(join(dir, 'informe.pdf'), { pages: [{ color: [1, 1, 1], text: 'Informe zanahoria remolacha', marker: false }] }),
      makeHeic(join(dir, 'movil.heic'), { width: 640, height: 480, rgbs: [[40, 170, 60]], dateTimeOriginal: MARCH_5_2024 }),
    ];
  });
  after(() => {
    if (dir) removeFixtureDir(dir);
  });

  async function webAppPdf() {
    const server = await serveStatic(webDir);
    const browser = await launchChromium({ downloadDir: join(dir, 'descargas') });
    try {
      await browser.addStartScript(STAND_INS);
      await browser.navigate(server.url);
      await browser.setFiles('#logo-input', [strip]);
      await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'Faldón de logos cargado y guardado.', { timeout: 60000 });
      await browser.click('#out-pdf');
      await browser.setFiles('#batch-input', files);
      await browser.waitFor(() => document.getElementById('imagenes-cargadas').textContent === 'Se han cargado 3 elementos.', { timeout: 60000 });
      await browser.click('#pdf-single-checkbox');
      await browser.click('#pdf-header-checkbox');
      await browser.exec(() => {
        const button = document.getElementById('download-btn');
        window.__busy = [];
        new MutationObserver(() => window.__busy.push(button.getAttribute('aria-busy'))).observe(button, { attributes: true, attributeFilter: ['aria-busy'] });
      });
      await browser.click('#download-btn');
      await browser.waitFor(() => window.__busy.includes('true') && window.__busy.at(-1) === 'false', { timeout: 180000 });
      const base64 = await browser.exec(async () => {
        const root = await navigator.storage.getDirectory();
        const file = await (await root.getFileHandle(window.__pickerCalls[0].suggestedName)).getFile();
        const bytes = new Uint8Array(await file.arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(binary);
      });
      const path = join(dir, 'web.pdf');
      writeFileSync(path, Buffer.from(base64, 'base64'));
      return path;
    } finally {
      await browser.close();
      await server.stop();
    }
  }

  async function desktopPdf() {
    const path = join(ensureDir(join(dir, 'escritorio')), 'escritorio.pdf');
    const app = await launch({ saveAnswer: path });
    try {
      await chooseStrip(app, strip);
      await app.click('#out-pdf');
      await chooseBatch(app, files);
      await app.click('#pdf-single-checkbox');
      await app.click('#pdf-header-checkbox');
      const run = await pressDownload(app);
      assert.equal(run.status, 'Archivo guardado: escritorio.pdf');
      assert.deepEqual(await app.exec(() => window.__rtvSinglePdfPages), ['raster', 'vector', 'raster']);
      return path;
    } finally {
      await app.close();
    }
  }

  it('every page within the bound, whole and in the composition', async () => {
    const web = await webAppPdf();
    const desktop = await desktopPdf();
    assert.deepEqual(pdfInfo(web), pdfInfo(desktop));
    // One pixel per composition pixel: the 1588 px shadowed composition fills 555.28 pt.
    const dpi = (72 * 1588) / 555.28;
    const left = Math.round((20 * dpi) / 72) + 74;
    const top = Math.round((249.951 * dpi) / 72) + 74;
    const render = (pdf, page, name) => {
      const base = join(dir, name);
      execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-png', '-singlefile', pdf, base]);
      const crop = `${base}-composicion.png`;
      execFileSync('convert', [`${base}.png`, '-crop', `1440x1080+${left}+${top}`, '+repage', crop]);
      return { page: `${base}.png`, composition: crop };
    };
    const differences = [1, 2, 3].map((page) => {
      const a = render(web, page, `web-${page}`);
      const b = render(desktop, page, `escritorio-${page}`);
      return { page: mae(a.page, b.page), composition: mae(a.composition, b.composition) };
    });
    console.log(`mean difference per page, web app against the engine (page, composition): ${differences.map((d) => `${d.page.toFixed(4)}/${d.composition.toFixed(4)}`).join(', ')}`);
    for (const [i, d] of differences.entries()) {
      assert.ok(d.page <= MEAN_DIFFERENCE_BOUND && d.composition <= MEAN_DIFFERENCE_BOUND, `page ${i + 1}: ${JSON.stringify(d)}`);
    }
  });
});
