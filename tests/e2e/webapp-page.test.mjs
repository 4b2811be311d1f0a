// The page of the web app build in real headless Chromium: files through the
// file inputs, saving through the browser's save dialog (driven by a stand-in
// that answers with a real file of the origin's private file system) or as a
// download, the strip kept in IndexedDB (and moved there from local storage),
// and files handed over by the operating system through the launch queue.
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { makeFixtureDir, makeJpeg, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { TURNED_PHOTO, assertTurnedEntriesUpright, imageInfo, pixelRgb } from './lib/export-fixtures.mjs';
import { near } from './input-helpers.mjs';
import { pressAndAwaitSave } from './lib/webapp-save.mjs';

const PHOTO_RGB = [200, 60, 40];
const STRIP_RGB = [30, 70, 200];
const OLD_STRIP_RGB = [40, 170, 60];
const MARCH_5_2024 = '2024:03:05 10:30:00';

// Run before the page's own scripts: records refusals of the page's security
// policy, and stands in for the browser's save dialog, recording what the page
// asked for and answering as told: a real file of the origin's private file
// system, the person's cancel, a refusal to show, or a file that cannot be written.
const STAND_INS = `
  window.opfsFiles = async () => {
    const root = await navigator.storage.getDirectory();
    const out = [];
    for await (const [name, handle] of root.entries()) out.push({ name, size: (await handle.getFile()).size });
    return out.sort((a, b) => a.name.localeCompare(b.name));
  };
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  window.__pickerCalls = [];
  window.__writeAttempts = [];
  window.showSaveFilePicker = async (options) => {
    window.__pickerCalls.push(options);
    window.__filesAtPicker = await opfsFiles();
    const answer = window.__pickerAnswer;
    if (answer === 'cancel') throw new DOMException('The user aborted a request.', 'AbortError');
    if (answer === 'refuse') throw new DOMException('Must be handling a user gesture to show a file picker.', 'SecurityError');
    if (answer === 'broken') return { kind: 'file', name: 'x', createWritable: async () => { window.__writeAttempts.push(options.suggestedName); throw new DOMException('disk full', 'QuotaExceededError'); } };
    const root = await navigator.storage.getDirectory();
    return root.getFileHandle(options.suggestedName, { create: true });
  };
  // Stands in for the launch queue of an installed app opened with files.
  Object.defineProperty(window, 'launchQueue', {
    configurable: true,
    value: { setConsumer(consumer) { window.__launchConsumer = consumer; } },
  });`;

describe('web app page in Chromium', () => {
  let server;
  let browser;
  let fixtures;
  let photo;
  let strip;

  const status = () => browser.exec(() => {
    const s = document.getElementById('app-status');
    return { text: s?.textContent ?? '', error: s?.className === 'app-error' };
  });
  const previewPixel = (x, y) =>
    browser.exec((px, py) => [...document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data], x, y);
  const stripShown = () =>
    browser.exec(() => {
      const t = document.querySelector('#logo-drop .thumbnail');
      return t && t.complete ? { width: t.naturalWidth, height: t.naturalHeight, removers: document.querySelectorAll('#logo-remove-btn').length } : null;
    });
  // What the browser keeps: the PNG in IndexedDB and the old local storage entry.
  const stored = () =>
    browser.exec(async () => {
      const db = await new Promise((res, rej) => {
        const open = indexedDB.open('rerar-talvea-vovi', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('logo-strip');
        open.onsuccess = () => res(open.result);
        open.onerror = () => rej(open.error);
      });
      const blob = await new Promise((res, rej) => {
        const get = db.transaction('logo-strip').objectStore('logo-strip').get('logo.png');
        get.onsuccess = () => res(get.result);
        get.onerror = () => rej(get.error);
      });
      db.close();
      let size = null;
      if (blob) {
        const bitmap = await createImageBitmap(blob);
        size = [bitmap.width, bitmap.height, blob.type];
      }
      return { indexedDb: size, localStorage: localStorage.getItem('talvea-logo-data') };
    });

  /** Clicks download and waits until the save is over; gives the status afterwards. */
  async function download() {
    await pressAndAwaitSave(browser, 120000);
    return status();
  }

  async function markStatus() {
    await browser.exec(() => {
      const s = document.getElementById('app-status');
      s.textContent = 'marca';
      s.className = 'app-success';
    });
  }

  async function loadPhotoAndStrip() {
    await browser.setFiles('#base-input', [photo]);
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
    await browser.setFiles('#logo-input', [strip]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'Faldón de logos cargado y guardado.', {
      timeout: 60000,
    });
  }

  before(async () => {
    fixtures = makeFixtureDir();
    photo = makeJpeg(join(fixtures, 'foto.jpg'), { width: 800, height: 600, rgb: PHOTO_RGB, dateTimeOriginal: MARCH_5_2024 });
    strip = makePng(join(fixtures, 'faldon.png'), { width: 1200, height: 150, rgb: STRIP_RGB });
    server = await serveStatic(webDir);
    browser = await launchChromium({ downloadDir: join(fixtures, 'descargas') });
    await browser.navigate(server.url);
    // The browser offers the real dialog here; the tests use the stand-in.
    assert.equal(await browser.exec(() => typeof window.showSaveFilePicker), 'function');
    await browser.addStartScript(STAND_INS);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (fixtures) removeFixtureDir(fixtures);
  });

  beforeEach(async () => {
    // A fresh page with nothing remembered.
    await browser.exec(async () => {
      localStorage.clear();
      await new Promise((res) => {
        const del = indexedDB.deleteDatabase('rerar-talvea-vovi');
        del.onsuccess = del.onerror = del.onblocked = () => res();
      });
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name);
    });
    await browser.reload();
  });

  afterEach(async () => {
    // Whatever the test did, nothing was refused by the page's security policy.
    assert.deepEqual(await browser.exec(() => window.__violations), []);
  });

  it('shows a photo and a strip chosen through the file inputs in the preview', async () => {
    await loadPhotoAndStrip();
    // 4:3 preview, 1440 × 1080: the photo above, the strip along the bottom.
    assert.ok(near(await previewPixel(720, 200), PHOTO_RGB), 'photo in the preview');
    assert.ok(near(await previewPixel(720, 1075), STRIP_RGB), 'strip in the preview');
    assert.deepEqual(await stripShown(), { width: 1200, height: 150, removers: 1 });
  });

  it('keeps the strip in IndexedDB as its PNG, across a reload, until it is removed', async () => {
    await loadPhotoAndStrip();
    assert.deepEqual(await stored(), { indexedDb: [1200, 150, 'image/png'], localStorage: null });
    await browser.reload();
    await browser.waitFor(() => !!document.querySelector('#logo-drop .thumbnail'), { timeout: 30000 });
    assert.deepEqual(await stripShown(), { width: 1200, height: 150, removers: 1 });
    assert.equal((await status()).text, '');
    await browser.click('#logo-remove-btn');
    await browser.waitFor(() => !document.querySelector('#logo-drop .thumbnail'));
    await browser.reload();
    assert.deepEqual(await stored(), { indexedDb: null, localStorage: null });
    assert.equal(await stripShown(), null);
  });

  it('moves a strip an earlier version left in local storage, once', async () => {
    const oldStrip = makePng(join(fixtures, 'antiguo.png'), { width: 900, height: 120, rgb: OLD_STRIP_RGB });
    const dataUrl = `data:image/png;base64,${readFileSync(oldStrip).toString('base64')}`;
    await browser.exec((url) => localStorage.setItem('talvea-logo-data', url), dataUrl);
    await browser.reload();
    await browser.waitFor(() => !!document.querySelector('#logo-drop .thumbnail')?.complete, { timeout: 30000 });
    assert.deepEqual(await stored(), { indexedDb: [900, 120, 'image/png'], localStorage: null });
    await browser.reload();
    await browser.waitFor(() => !!document.querySelector('#logo-drop .thumbnail')?.complete, { timeout: 30000 });
    assert.deepEqual(await stripShown(), { width: 900, height: 120, removers: 1 });
    assert.ok(near(await previewPixel(720, 1075), OLD_STRIP_RGB));
  });

  it('saves through the save dialog: the suggested name, one filter, the bytes in the chosen file', async () => {
    await loadPhotoAndStrip();
    const after = await download();
    assert.deepEqual(after, { text: 'Archivo guardado: 05-03-24.png', error: false });
    const result = await browser.exec(async () => {
      const root = await navigator.storage.getDirectory();
      const file = await (await root.getFileHandle('05-03-24.png')).getFile();
      const bitmap = await createImageBitmap(file);
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return {
        calls: window.__pickerCalls,
        size: [bitmap.width, bitmap.height],
        type: file.type,
        photo: [...g.getImageData(720, 200, 1, 1).data],
        strip: [...g.getImageData(720, 1075, 1, 1).data],
      };
    });
    assert.deepEqual(result.calls, [
      { suggestedName: '05-03-24.png', types: [{ description: 'PNG', accept: { 'image/png': ['.png'] } }], excludeAcceptAllOption: true },
    ]);
    assert.deepEqual(result.size, [1440, 1080]);
    assert.ok(near(result.photo, PHOTO_RGB) && near(result.strip, STRIP_RGB), JSON.stringify(result));
    assert.equal(existsSync(join(fixtures, 'descargas', '05-03-24.png')), false, 'no download as well');
  });

  // The archive is written into a spool file of the origin's private storage
  // while it is made (memory never holds it whole), streamed from there into
  // the chosen file, and the spool is gone after the save and after a Cancel.
  it('streams a batch archive into the chosen file', async () => {
    const second = makeJpeg(join(fixtures, 'otra.jpg'), { width: 640, height: 480, rgb: [90, 90, 90], dateTimeOriginal: MARCH_5_2024 });
    await browser.setFiles('#batch-input', [photo, second]);
    await browser.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', {
      timeout: 60000,
    });
    // One PDF for a batch is offered here too (the page writes it; webapp-pdf.test.mjs saves one).
    await browser.click('#out-pdf');
    assert.equal(await browser.exec(() => document.getElementById('pdf-single-option').style.display), 'flex');
    await browser.click('#out-jpg');
    assert.deepEqual(await download(), { text: 'Archivo guardado: 05-03-24 (lote de archivos).zip', error: false });
    const zip = await browser.exec(async () => {
      const root = await navigator.storage.getDirectory();
      const file = await (await root.getFileHandle('05-03-24 (lote de archivos).zip')).getFile();
      const bytes = new Uint8Array(await file.arrayBuffer());
      const text = new TextDecoder('latin1').decode(bytes);
      return { magic: text.slice(0, 2), names: [...text.matchAll(/05-03-24\(\d\)\.jpg/g)].map((m) => m[0]), calls: window.__pickerCalls };
    });
    assert.equal(zip.magic, 'PK');
    assert.ok(zip.names.includes('05-03-24(1).jpg') && zip.names.includes('05-03-24(2).jpg'), zip.names.join());
    assert.deepEqual(zip.calls[0].types, [{ description: 'ZIP', accept: { 'application/zip': ['.zip'] } }]);
    const spooled = await browser.exec(() => window.__filesAtPicker);
    const saved = await browser.exec(() => window.opfsFiles());
    const zipSize = saved.find((f) => f.name.endsWith('.zip')).size;
    assert.equal(spooled.length, 1, JSON.stringify(spooled));
    assert.match(spooled[0].name, /^rtv-spool-/);
    assert.equal(spooled[0].size, zipSize, 'the whole archive was in the spool when the dialog opened');
    assert.deepEqual(saved.map((f) => f.name), ['05-03-24 (lote de archivos).zip'], 'no spool left');
  });

  // A save that draws a JPEG smaller than itself decodes the later items at a
  // fraction of their size; the first one was decoded whole when loaded.
  const TURNED_BATCHES = [
    { name: 'saved at their own size', format: 'original', photo: TURNED_PHOTO, count: 2, size: { width: 400, height: 800 }, scaled: 0 },
    {
      name: 'drawn smaller than they are, decoded smaller',
      format: 'square',
      photo: { ...TURNED_PHOTO, width: 4000, height: 2000 },
      count: 3,
      size: { width: 1080, height: 1080 },
      scaled: 2,
    },
  ];
  for (const { name, format, photo: turned, count, size, scaled } of TURNED_BATCHES) {
    it(`photos a phone saved turned (EXIF orientation) are saved upright in a batch: ${name}`, async () => {
      const files = Array.from({ length: count }, (_, n) => makeJpeg(join(fixtures, `girada-${format}-${n}.jpg`), { ...turned, dateTimeOriginal: MARCH_5_2024 }));
      await browser.setFiles('#batch-input', files);
      await browser.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', { timeout: 60000 });
      await browser.click(`#format-${format}`);
      await browser.click('#out-png');
      await browser.exec(() => {
        window.__RTV_TESTABLE__ = true;
        window.__rtvScaledDecodes = 0;
      });
      assert.deepEqual(await download(), { text: 'Archivo guardado: 05-03-24 (lote de archivos).zip', error: false });
      assert.equal(await browser.exec(() => window.__rtvScaledDecodes), scaled, 'photos decoded at a fraction of their size');
      const base64 = await browser.exec(async () => {
        const root = await navigator.storage.getDirectory();
        const bytes = new Uint8Array(await (await (await root.getFileHandle('05-03-24 (lote de archivos).zip')).getFile()).arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(binary);
      });
      const zip = join(fixtures, `giradas-${format}.zip`);
      writeFileSync(zip, Buffer.from(base64, 'base64'));
      assertTurnedEntriesUpright(zip, join(fixtures, `giradas-${format}`), count, size);
    });
  }

  it('Cancel stops a batch save before the dialog: nothing asked, nothing downloaded, and the next save works', async () => {
    const files = [1, 2, 3, 4].map((i) =>
      makeJpeg(join(fixtures, `cancelar-${i}.jpg`), { width: 640, height: 480, rgb: [90, 90, 90], dateTimeOriginal: MARCH_5_2024 }),
    );
    await browser.setFiles('#batch-input', files);
    await browser.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', {
      timeout: 60000,
    });
    await browser.click('#out-jpg');
    // The save is held before its third item (a gate the pipeline awaits in test builds), so Cancel lands mid-save.
    await browser.exec(() => {
      window.__RTV_TESTABLE__ = true;
      window.__pickerCalls = [];
      window.__gate = -1;
      window.__rtvSaveGate = (i) => {
        window.__gate = i;
        if (i >= 2) return new Promise(() => undefined);
      };
    });
    await browser.click('#download-btn');
    await browser.waitFor(() => window.__gate === 2, { timeout: 60000 });
    const during = await browser.exec(() => ({
      cancel: !document.getElementById('cancel-btn').hidden,
      bar: [document.getElementById('save-progress').hidden, document.getElementById('save-progress').max],
    }));
    assert.deepEqual(during, { cancel: true, bar: [false, 4] });
    await browser.click('#cancel-btn');
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 10000 });
    const after = await browser.exec(() => ({
      status: document.getElementById('app-status').textContent,
      statusClass: document.getElementById('app-status').className,
      cancelHidden: document.getElementById('cancel-btn').hidden,
      barHidden: document.getElementById('save-progress').hidden,
      calls: window.__pickerCalls.length,
    }));
    assert.deepEqual(after, { status: 'Guardado cancelado.', statusClass: 'app-notice', cancelHidden: true, barHidden: true, calls: 0 });
    const downloads = join(fixtures, 'descargas');
    assert.deepEqual(existsSync(downloads) ? readdirSync(downloads) : [], [], 'nothing downloaded');
    await browser.waitFor(async () => (await window.opfsFiles()).length === 0, { timeout: 10000 });
    await browser.exec(() => (window.__rtvSaveGate = undefined));
    assert.deepEqual(await download(), { text: 'Archivo guardado: 05-03-24 (lote de archivos).zip', error: false });
  });

  // The origin's storage runs out while the result is spooled (a quota the
  // browser sets, here made small): the save says so, the dialog is never
  // asked, the spool is gone, and with room again the next save works.
  it('a batch whose spool outgrows the storage quota fails clearly and leaves nothing, as an archive and as one PDF', async () => {
    const files = [1, 2, 3].map((i) =>
      makeJpeg(join(fixtures, `cuota-${i}.jpg`), { width: 1600, height: 1200, photo: true, dateTimeOriginal: MARCH_5_2024 }),
    );
    const origin = new URL(server.url).origin;
    await browser.setFiles('#batch-input', files);
    await browser.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', {
      timeout: 60000,
    });
    for (const onePdf of [false, true]) {
      await browser.exec(async () => {
        const root = await navigator.storage.getDirectory();
        for await (const name of root.keys()) await root.removeEntry(name);
      });
      await browser.click(onePdf ? '#out-pdf' : '#out-jpg');
      if (onePdf && !(await browser.exec(() => document.getElementById('pdf-single-checkbox').checked))) {
        await browser.click('#pdf-single-checkbox');
      }
      // Room for the spool to open and take its first entry, not for the whole result.
      const usage = await browser.exec(async () => (await navigator.storage.estimate()).usage);
      await browser.cdp('Storage.overrideQuotaForOrigin', { origin, quotaSize: usage + 300 * 1024 });
      await markStatus();
      await browser.exec(() => (window.__pickerCalls = []));
      assert.deepEqual(await download(), { text: 'No se pudo guardar el resultado.', error: true }, onePdf ? 'one PDF' : 'archive');
      assert.equal(await browser.exec(() => window.__pickerCalls.length), 0, 'the dialog was not asked');
      // The spool is removed as the save ends, without holding up its message.
      await browser.waitFor(async () => (await window.opfsFiles()).length === 0, { timeout: 10000 });
      await browser.cdp('Storage.overrideQuotaForOrigin', { origin });
      const name = `05-03-24 (lote de archivos).${onePdf ? 'pdf' : 'zip'}`;
      assert.deepEqual(await download(), { text: `Archivo guardado: ${name}`, error: false });
      assert.deepEqual((await browser.exec(() => window.opfsFiles())).map((f) => f.name), [name]);
    }
  });

  // What the dialog answers → what the person sees, whether the page tried to
  // write into a chosen file, and whether a download starts. None of them
  // leaves a file in the origin's file system: the person cancelled, the
  // chosen file could not be written, or a download took the dialog's place.
  const ANSWERS = [
    { answer: 'cancel', status: { text: 'marca', error: false }, writes: [], downloaded: false },
    { answer: 'broken', status: { text: 'No se pudo guardar el resultado.', error: true }, writes: ['05-03-24.png'], downloaded: false },
    { answer: 'refuse', status: { text: 'Archivo guardado: 05-03-24.png', error: false }, writes: [], downloaded: true },
  ];
  for (const { answer, status: expected, writes, downloaded } of ANSWERS) {
    it(`save dialog answering "${answer}"`, async () => {
      const dir = join(fixtures, 'descargas');
      const before = existsSync(dir) ? readdirSync(dir) : [];
      await loadPhotoAndStrip();
      await browser.exec((a) => (window.__pickerAnswer = a), answer);
      await markStatus();
      assert.deepEqual(await download(), expected);
      const button = await browser.exec(() => [document.getElementById('download-btn').textContent, document.getElementById('download-btn').disabled]);
      assert.deepEqual(button, ['Descargar imagen resultante', false]);
      const written = await browser.exec(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
        return names;
      });
      assert.deepEqual(written, []);
      assert.deepEqual(await browser.exec(() => window.__writeAttempts), writes);
      if (downloaded) {
        const path = join(dir, '05-03-24.png');
        for (let i = 0; i < 100 && !existsSync(path); i++) await new Promise((r) => setTimeout(r, 100));
        assert.deepEqual(imageInfo(path).width, 1440);
      } else {
        assert.deepEqual(existsSync(dir) ? readdirSync(dir) : [], before);
      }
    });
  }

  it('downloads under the suggested name where the browser has no save dialog', async () => {
    await loadPhotoAndStrip();
    await browser.exec(() => delete window.showSaveFilePicker);
    await browser.click('#out-jpg');
    assert.deepEqual(await download(), { text: 'Archivo guardado: 05-03-24.jpg', error: false });
    const path = join(fixtures, 'descargas', '05-03-24.jpg');
    for (let i = 0; i < 100 && !existsSync(path); i++) await new Promise((r) => setTimeout(r, 100));
    const info = imageInfo(path);
    assert.deepEqual([info.format, info.width, info.height], ['JPEG', 1440, 1080]);
    assert.ok(near(pixelRgb(path, 720, 200), PHOTO_RGB) && near(pixelRgb(path, 720, 1075), STRIP_RGB, 16));
  });

  // The files as the system hands them over: handles that give the files.
  const launchWith = (paths) =>
    browser.exec(
      (items) => {
        const handles = items.map(([name, type, base64]) => ({
          kind: 'file',
          name,
          getFile: async () => new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type }),
        }));
        window.__launchConsumer({ files: handles });
      },
      paths.map((p) => [p.split('/').pop(), p.endsWith('.png') ? 'image/png' : 'image/jpeg', readFileSync(p).toString('base64')]),
    );

  it('opens one file handed over by the system as the background, several as a batch', async () => {
    assert.equal(await browser.exec(() => typeof window.__launchConsumer), 'function');
    await launchWith([photo]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'foto.jpg cargado.', { timeout: 60000 });
    assert.ok(near(await previewPixel(720, 540), PHOTO_RGB));
    assert.equal(await browser.exec(() => document.getElementById('imagenes-cargadas').textContent), '');
    await launchWith([photo, strip]);
    await browser.waitFor(() => document.getElementById('imagenes-cargadas').textContent === 'Se han cargado 2 elementos.', {
      timeout: 60000,
    });
    assert.equal(await browser.exec(() => document.getElementById('download-btn').textContent), 'Descargar el lote en formato ZIP');
  });
});
