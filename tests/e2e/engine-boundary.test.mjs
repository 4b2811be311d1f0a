// The boundary between the page and the native engine, in the real program:
// every engine function refuses a malformed call with one text (through its
// callback, or thrown when it has none), no refused call starts any work or
// changes what the engine holds, and the web process lives through all of
// them. The memory a job writes into stays put whatever the page does with
// the buffer, and only the main frame of our own origin gets the engine.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { extractZip, imageInfo, pdfInfo, testZip, zipEntries } from './lib/export-fixtures.mjs';
import { webProcesses } from './lib/processes.mjs';

const BAD_CALL = 'Llamada no válida al motor de imágenes.';
let app;
let dir;
let webProcess;
const HEIC_RGB = [200, 30, 60];

/** The same web process as at the start, with the page's state still in it. */
async function assertSameWebProcess() {
  assert.deepEqual(webProcesses(await app.programPid()), webProcess);
  assert.equal(await app.exec(() => window.__boundaryMarker), 'still here');
}

before(async () => {
  dir = fx.makeFixtureDir('rtv-boundary-');
  // 128 × 128: its pixels are exactly one WebAssembly memory page.
  const heic = fx.makeHeic(join(dir, 'small.heic'), { width: 128, height: 128, rgbs: [HEIC_RGB], quality: 95 });
  const big = fx.makeHeic(join(dir, 'big.heic'), { width: 3000, height: 2000, photo: true });
  const pdf = fx.makePdf(join(dir, 'two.pdf'), { pages: 2 });
  app = await launch({ saveAnswer: join(dir, 'resultado.pdf') });
  webProcess = webProcesses(await app.programPid());
  assert.equal(webProcess.length, 1);
  await app.exec(
    async (heicB64, bigB64, pdfB64) => {
      window.__boundaryMarker = 'still here';
      const m = window.__rtvMedia;
      const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer;
      const call = (start) => new Promise((ok, fail) => start((e, r) => (e === null ? ok(r) : fail(new Error(e)))));
      const f = { heicBytes: bytes(heicB64), bigBytes: bytes(bigB64), pdfBytes: bytes(pdfB64) };
      const heic = await call((d) => m.heicOpen({ bytes: f.heicBytes, name: 'small.heic' }, d));
      f.heic = heic.id;
      f.heicBytesLength = heic.width * heic.height * 4;
      const released = await call((d) => m.heicOpen({ bytes: f.heicBytes, name: 'small.heic' }, d));
      m.release({ id: released.id });
      f.releasedHeic = released.id;
      const pdf = await call((d) => m.pdfOpen({ bytes: f.pdfBytes }, d));
      f.pdf = pdf.id;
      f.pages = pdf.pages;
      const size = await call((d) => m.pdfPageSize({ pdf: f.pdf, page: 1 }, d));
      f.pdfBytesLength = size.width * size.height * 4;
      const gone = await call((d) => m.pdfOpen({ bytes: f.pdfBytes }, d));
      m.release({ id: gone.id });
      f.releasedPdf = gone.id;
      f.plain = await call((d) => m.outputOpen({ archive: false }, d));
      f.archive = await call((d) => m.outputOpen({ archive: true }, d));
      f.abandoned = await call((d) => m.outputOpen({ archive: false }, d));
      m.outputAbandon({ output: f.abandoned });
      f.doc = await call((d) => m.pdfDocBegin({ output: f.plain, entry: null, strip: null, header: false, vectorPages: true }, d));
      const spare = await call((d) => m.outputOpen({ archive: false }, d));
      f.droppedDoc = await call((d) => m.pdfDocBegin({ output: spare, entry: null, strip: null, header: false, vectorPages: false }, d));
      m.pdfDocDrop({ doc: f.droppedDoc });
      m.outputAbandon({ output: spare });
      // A document of raster pages only: it takes no light page.
      f.rasterOutput = await call((d) => m.outputOpen({ archive: false }, d));
      f.rasterDoc = await call((d) => m.pdfDocBegin({ output: f.rasterOutput, entry: null, strip: null, header: false, vectorPages: false }, d));

      // Buffers the engine must refuse, and well-formed options to spoil one field of.
      f.detached = () => {
        const b = new ArrayBuffer(f.heicBytesLength);
        structuredClone(b, { transfer: [b] });
        return b;
      };
      f.resizable = (n) => new ArrayBuffer(n, { maxByteLength: n });
      f.wasm = () => new WebAssembly.Memory({ initial: 1 }).buffer;
      f.encode = (o) => ({ output: f.plain, pixels: new ArrayBuffer(16), width: 2, height: 2, format: 'png', ...o });
      f.photo = (o) => ({ rasterWidth: 10, rasterHeight: 10, sx: 0, sy: 0, sw: 10, sh: 10, dx: 0, dy: 0, dw: 2, dh: 2, ...o });
      f.vector = (o) => ({ pdf: f.pdf, page: 1, photo: f.photo(), strip: null, ...o });
      f.page = (o) => ({ doc: f.doc, composition: new ArrayBuffer(16), width: 2, height: 2, edge: 'bottom', vector: null, layers: null, ...o });
      f.begin = (o) => ({ output: f.archive, entry: 'a.pdf', strip: null, header: false, vectorPages: true, ...o });
      window.__fx = f;

      // How a call ended: refused through its callback (never during the call
      // itself), thrown, or nothing at all (a function without a callback).
      window.__attempt = (start) =>
        new Promise((resolve) => {
          let returned = false;
          try {
            start(m, f, (error) => resolve({ outcome: returned ? 'callback' : 'callback during the call', error }));
          } catch (e) {
            resolve({ outcome: 'throw', error: String(e?.message ?? e) });
            return;
          }
          returned = true;
          if (start.length < 3) resolve({ outcome: 'nothing' });
        });
    },
    readFileSync(heic).toString('base64'),
    readFileSync(big).toString('base64'),
    readFileSync(pdf).toString('base64'),
  );
});

after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

// `start(m, f, done)`: m is the engine, f the handles and helpers above. A
// start taking no `done` calls a function without a callback (or leaves the
// callback out). Expected: 'callback' or 'throw' with the refusal text, or
// 'nothing' (releasing an id that is no longer held).
const malformed = [
  // heicOpen
  { name: 'heicOpen without options', start: (m, f, d) => m.heicOpen(undefined, d) },
  { name: 'heicOpen with options null', start: (m, f, d) => m.heicOpen(null, d) },
  { name: 'heicOpen with bytes as text', start: (m, f, d) => m.heicOpen({ bytes: 'abc', name: 'a.heic' }, d) },
  { name: 'heicOpen with a typed array', start: (m, f, d) => m.heicOpen({ bytes: new Uint8Array(8), name: 'a.heic' }, d) },
  { name: 'heicOpen with detached bytes', start: (m, f, d) => m.heicOpen({ bytes: f.detached(), name: 'a.heic' }, d) },
  { name: 'heicOpen with resizable bytes', start: (m, f, d) => m.heicOpen({ bytes: f.resizable(8), name: 'a.heic' }, d) },
  { name: 'heicOpen with a name as number', start: (m, f, d) => m.heicOpen({ bytes: f.heicBytes, name: 7 }, d) },
  { name: 'heicOpen with a NUL in the name', start: (m, f, d) => m.heicOpen({ bytes: f.heicBytes, name: 'a\0.heic' }, d) },
  {
    name: 'heicOpen with a getter that throws',
    start: (m, f, d) =>
      m.heicOpen(
        {
          get bytes() {
            throw new Error('from the page');
          },
          name: 'a.heic',
        },
        d,
      ),
  },
  { name: 'heicOpen without callback', start: (m, f) => m.heicOpen({ bytes: f.heicBytes, name: 'a.heic' }), expect: 'throw' },
  { name: 'heicOpen with a text as callback', start: (m, f) => m.heicOpen({ bytes: f.heicBytes, name: 'a.heic' }, 'done'), expect: 'throw' },
  // heicDecode
  { name: 'heicDecode with pixels a pixel short', start: (m, f, d) => m.heicDecode({ heic: f.heic, pixels: new ArrayBuffer(f.heicBytesLength - 4) }, d) },
  { name: 'heicDecode with pixels a row long', start: (m, f, d) => m.heicDecode({ heic: f.heic, pixels: new ArrayBuffer(f.heicBytesLength + 512) }, d) },
  { name: 'heicDecode with detached pixels', start: (m, f, d) => m.heicDecode({ heic: f.heic, pixels: f.detached() }, d) },
  { name: 'heicDecode with resizable pixels', start: (m, f, d) => m.heicDecode({ heic: f.heic, pixels: f.resizable(f.heicBytesLength) }, d) },
  { name: 'heicDecode into WebAssembly memory', start: (m, f, d) => m.heicDecode({ heic: f.heic, pixels: f.wasm() }, d) },
  { name: 'heicDecode with id NaN', start: (m, f, d) => m.heicDecode({ heic: NaN, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with id negative', start: (m, f, d) => m.heicDecode({ heic: -f.heic, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with id fractional', start: (m, f, d) => m.heicDecode({ heic: f.heic + 0.5, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with id huge', start: (m, f, d) => m.heicDecode({ heic: 2 ** 32 + f.heic, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with id as text', start: (m, f, d) => m.heicDecode({ heic: String(f.heic), pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with a released id', start: (m, f, d) => m.heicDecode({ heic: f.releasedHeic, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode with a PDF id', start: (m, f, d) => m.heicDecode({ heic: f.pdf, pixels: new ArrayBuffer(f.heicBytesLength) }, d) },
  { name: 'heicDecode without callback', start: (m, f) => m.heicDecode({ heic: f.heic, pixels: new ArrayBuffer(f.heicBytesLength) }), expect: 'throw' },
  // pdfOpen
  { name: 'pdfOpen without bytes', start: (m, f, d) => m.pdfOpen({}, d) },
  { name: 'pdfOpen with detached bytes', start: (m, f, d) => m.pdfOpen({ bytes: f.detached() }, d) },
  { name: 'pdfOpen with bytes as array', start: (m, f, d) => m.pdfOpen({ bytes: [37, 80, 68, 70] }, d) },
  { name: 'pdfOpen without callback', start: (m, f) => m.pdfOpen({ bytes: f.pdfBytes }), expect: 'throw' },
  // pdfPageSize
  { name: 'pdfPageSize with page 0', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: 0 }, d) },
  { name: 'pdfPageSize with page negative', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: -1 }, d) },
  { name: 'pdfPageSize with page fractional', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: 1.5 }, d) },
  { name: 'pdfPageSize with page huge', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: 2 ** 31 }, d) },
  { name: 'pdfPageSize with page NaN', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: NaN }, d) },
  { name: 'pdfPageSize with id NaN', start: (m, f, d) => m.pdfPageSize({ pdf: NaN, page: 1 }, d) },
  { name: 'pdfPageSize with id fractional', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf + 0.25, page: 1 }, d) },
  { name: 'pdfPageSize with a released id', start: (m, f, d) => m.pdfPageSize({ pdf: f.releasedPdf, page: 1 }, d) },
  { name: 'pdfPageSize with a HEIC id', start: (m, f, d) => m.pdfPageSize({ pdf: f.heic, page: 1 }, d) },
  // Not malformed: the library path's own answer for a page the document lacks, without any work.
  { name: 'pdfPageSize past the last page', start: (m, f, d) => m.pdfPageSize({ pdf: f.pdf, page: f.pages + 1 }, d), error: 'Invalid page request.' },
  { name: 'pdfPageSize without callback', start: (m, f) => m.pdfPageSize({ pdf: f.pdf, page: 1 }), expect: 'throw' },
  // pdfRender
  { name: 'pdfRender with pixels a pixel short', start: (m, f, d) => m.pdfRender({ pdf: f.pdf, page: 1, pixels: new ArrayBuffer(f.pdfBytesLength - 4) }, d) },
  { name: 'pdfRender with detached pixels', start: (m, f, d) => m.pdfRender({ pdf: f.pdf, page: 1, pixels: f.detached() }, d) },
  { name: 'pdfRender with resizable pixels', start: (m, f, d) => m.pdfRender({ pdf: f.pdf, page: 1, pixels: f.resizable(f.pdfBytesLength) }, d) },
  { name: 'pdfRender of a page never measured', start: (m, f, d) => m.pdfRender({ pdf: f.pdf, page: 2, pixels: new ArrayBuffer(f.pdfBytesLength) }, d) },
  { name: 'pdfRender with page fractional', start: (m, f, d) => m.pdfRender({ pdf: f.pdf, page: 1.5, pixels: new ArrayBuffer(f.pdfBytesLength) }, d) },
  { name: 'pdfRender with a released id', start: (m, f, d) => m.pdfRender({ pdf: f.releasedPdf, page: 1, pixels: new ArrayBuffer(f.pdfBytesLength) }, d) },
  { name: 'pdfRender without callback', start: (m, f) => m.pdfRender({ pdf: f.pdf, page: 1, pixels: new ArrayBuffer(f.pdfBytesLength) }), expect: 'throw' },
  // release
  { name: 'release with id NaN', start: (m) => m.release({ id: NaN }), expect: 'throw' },
  { name: 'release with id negative', start: (m) => m.release({ id: -3 }), expect: 'throw' },
  { name: 'release with id fractional', start: (m) => m.release({ id: 2.5 }), expect: 'throw' },
  { name: 'release with id huge', start: (m) => m.release({ id: 1e300 }), expect: 'throw' },
  { name: 'release with id as text', start: (m) => m.release({ id: '3' }), expect: 'throw' },
  { name: 'release without options', start: (m) => m.release(), expect: 'throw' },
  { name: 'release of a released id', start: (m, f) => m.release({ id: f.releasedHeic }), expect: 'nothing' },
  // outputOpen
  { name: 'outputOpen without archive flag', start: (m, f, d) => m.outputOpen({}, d) },
  { name: 'outputOpen with archive as number', start: (m, f, d) => m.outputOpen({ archive: 1 }, d) },
  { name: 'outputOpen with archive as text', start: (m, f, d) => m.outputOpen({ archive: 'true' }, d) },
  { name: 'outputOpen without callback', start: (m) => m.outputOpen({ archive: false }), expect: 'throw' },
  // outputCommit
  { name: 'outputCommit of an abandoned output', start: (m, f, d) => m.outputCommit({ output: f.abandoned, path: '/tmp/x.png' }, d) },
  { name: 'outputCommit with id NaN', start: (m, f, d) => m.outputCommit({ output: NaN, path: '/tmp/x.png' }, d) },
  { name: 'outputCommit without path', start: (m, f, d) => m.outputCommit({ output: f.plain }, d) },
  { name: 'outputCommit with path as number', start: (m, f, d) => m.outputCommit({ output: f.plain, path: 5 }, d) },
  { name: 'outputCommit with a NUL in the path', start: (m, f, d) => m.outputCommit({ output: f.plain, path: '/tmp/x.png\0.txt' }, d) },
  { name: 'outputCommit without callback', start: (m, f) => m.outputCommit({ output: f.plain, path: '/tmp/x.png' }), expect: 'throw' },
  // outputFinishArchive
  { name: 'outputFinishArchive with id fractional', start: (m, f, d) => m.outputFinishArchive({ output: f.archive + 0.5 }, d) },
  { name: 'outputFinishArchive with id huge', start: (m, f, d) => m.outputFinishArchive({ output: 2 ** 40 }, d) },
  { name: 'outputFinishArchive of an abandoned output', start: (m, f, d) => m.outputFinishArchive({ output: f.abandoned }, d) },
  { name: 'outputFinishArchive without callback', start: (m, f) => m.outputFinishArchive({ output: f.archive }), expect: 'throw' },
  // outputAbandon
  { name: 'outputAbandon with id NaN', start: (m) => m.outputAbandon({ output: NaN }), expect: 'throw' },
  { name: 'outputAbandon with id negative', start: (m) => m.outputAbandon({ output: -1 }), expect: 'throw' },
  { name: 'outputAbandon with id fractional', start: (m, f) => m.outputAbandon({ output: f.plain + 0.5 }), expect: 'throw' },
  { name: 'outputAbandon with id huge', start: (m) => m.outputAbandon({ output: 2 ** 32 }), expect: 'throw' },
  { name: 'outputAbandon of an abandoned output', start: (m, f) => m.outputAbandon({ output: f.abandoned }), expect: 'nothing' },
  // outputEncode
  { name: 'outputEncode with pixels a pixel short', start: (m, f, d) => m.outputEncode(f.encode({ pixels: new ArrayBuffer(12) }), d) },
  { name: 'outputEncode with detached pixels', start: (m, f, d) => m.outputEncode(f.encode({ pixels: f.detached() }), d) },
  { name: 'outputEncode with resizable pixels', start: (m, f, d) => m.outputEncode(f.encode({ pixels: f.resizable(16) }), d) },
  { name: 'outputEncode with width fractional', start: (m, f, d) => m.outputEncode(f.encode({ width: 2.5 }), d) },
  { name: 'outputEncode with width 0', start: (m, f, d) => m.outputEncode(f.encode({ width: 0, pixels: new ArrayBuffer(0) }), d) },
  { name: 'outputEncode with height NaN', start: (m, f, d) => m.outputEncode(f.encode({ height: NaN }), d) },
  { name: 'outputEncode with sides over the canvas limit', start: (m, f, d) => m.outputEncode(f.encode({ width: 65536, height: 65536 }), d) },
  { name: 'outputEncode with an unknown format', start: (m, f, d) => m.outputEncode(f.encode({ format: 'gif' }), d) },
  { name: 'outputEncode with an unknown edge', start: (m, f, d) => m.outputEncode(f.encode({ edge: 'left' }), d) },
  { name: 'outputEncode into an archive without entry name', start: (m, f, d) => m.outputEncode(f.encode({ output: f.archive }), d) },
  { name: 'outputEncode with a NUL in the entry name', start: (m, f, d) => m.outputEncode(f.encode({ output: f.archive, name: 'a\0.png' }), d) },
  { name: 'outputEncode with a strip of another size', start: (m, f, d) => m.outputEncode(f.encode({ format: 'pdf', strip: { pixels: new ArrayBuffer(8), width: 2, height: 2 } }), d) },
  { name: 'outputEncode with a detached strip', start: (m, f, d) => m.outputEncode(f.encode({ format: 'pdf', strip: { pixels: f.detached(), width: 2, height: 1 } }), d) },
  { name: 'outputEncode into an abandoned output', start: (m, f, d) => m.outputEncode(f.encode({ output: f.abandoned }), d) },
  { name: 'outputEncode with output id negative', start: (m, f, d) => m.outputEncode(f.encode({ output: -f.plain }), d) },
  { name: 'outputEncode without callback', start: (m, f) => m.outputEncode(f.encode({ pixels: new ArrayBuffer(12) })), expect: 'throw' },
  // pdfDocBegin
  { name: 'pdfDocBegin into an abandoned output', start: (m, f, d) => m.pdfDocBegin(f.begin({ output: f.abandoned, entry: null }), d) },
  { name: 'pdfDocBegin as an entry of a plain output', start: (m, f, d) => m.pdfDocBegin(f.begin({ output: f.plain }), d) },
  { name: 'pdfDocBegin as a whole archive', start: (m, f, d) => m.pdfDocBegin(f.begin({ entry: null }), d) },
  { name: 'pdfDocBegin with an empty entry name', start: (m, f, d) => m.pdfDocBegin(f.begin({ entry: '' }), d) },
  { name: 'pdfDocBegin without header flag', start: (m, f, d) => m.pdfDocBegin(f.begin({ header: undefined }), d) },
  { name: 'pdfDocBegin with vector pages as text', start: (m, f, d) => m.pdfDocBegin(f.begin({ vectorPages: 'yes' }), d) },
  { name: 'pdfDocBegin with a strip of another size', start: (m, f, d) => m.pdfDocBegin(f.begin({ strip: { pixels: new ArrayBuffer(4), width: 2, height: 1 } }), d) },
  { name: 'pdfDocBegin with output id fractional', start: (m, f, d) => m.pdfDocBegin(f.begin({ output: f.archive + 0.5 }), d) },
  { name: 'pdfDocBegin without callback', start: (m, f) => m.pdfDocBegin(f.begin()), expect: 'throw' },
  // pdfDocAddPage
  { name: 'pdfDocAddPage to a dropped document', start: (m, f, d) => m.pdfDocAddPage(f.page({ doc: f.droppedDoc }), d) },
  { name: 'pdfDocAddPage with doc NaN', start: (m, f, d) => m.pdfDocAddPage(f.page({ doc: NaN }), d) },
  { name: 'pdfDocAddPage with width fractional', start: (m, f, d) => m.pdfDocAddPage(f.page({ width: 1.5 }), d) },
  { name: 'pdfDocAddPage with height huge', start: (m, f, d) => m.pdfDocAddPage(f.page({ height: 1e12, composition: null, vector: f.vector() }), d) },
  { name: 'pdfDocAddPage with a composition of another size', start: (m, f, d) => m.pdfDocAddPage(f.page({ composition: new ArrayBuffer(20) }), d) },
  { name: 'pdfDocAddPage with a detached composition', start: (m, f, d) => m.pdfDocAddPage(f.page({ composition: f.detached() }), d) },
  { name: 'pdfDocAddPage with layers of another size', start: (m, f, d) => m.pdfDocAddPage(f.page({ layers: new ArrayBuffer(4) }), d) },
  { name: 'pdfDocAddPage with an unknown edge', start: (m, f, d) => m.pdfDocAddPage(f.page({ edge: 'left' }), d) },
  { name: 'pdfDocAddPage with neither composition nor vector', start: (m, f, d) => m.pdfDocAddPage(f.page({ composition: null }), d) },
  { name: 'pdfDocAddPage with a vector of a released PDF', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ pdf: f.releasedPdf }) }), d) },
  { name: 'pdfDocAddPage with a vector page past the last', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ page: f.pages + 1 }) }), d) },
  { name: 'pdfDocAddPage with a vector page fractional', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ page: 1.5 }) }), d) },
  { name: 'pdfDocAddPage with a photo short of a field', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ photo: f.photo({ dh: undefined }) }) }), d) },
  { name: 'pdfDocAddPage with a photo field NaN', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ photo: f.photo({ sx: NaN }) }) }), d) },
  { name: 'pdfDocAddPage with a strip outside not a flag', start: (m, f, d) => m.pdfDocAddPage(f.page({ vector: f.vector({ strip: { x: 0, y: 0, width: 2, height: 1, outside: 'no' } }) }), d) },
  { name: 'pdfDocAddPage light to a raster-only document', start: (m, f, d) => m.pdfDocAddPage(f.page({ doc: f.rasterDoc, light: { strip: null } }), d) },
  { name: 'pdfDocAddPage light without its photo layer', start: (m, f, d) => m.pdfDocAddPage(f.page({ composition: null, vector: f.vector(), light: { strip: null } }), d) },
  { name: 'pdfDocAddPage light with a strip as text', start: (m, f, d) => m.pdfDocAddPage(f.page({ light: { strip: 'abajo' } }), d) },
  { name: 'pdfDocAddPage without callback', start: (m, f) => m.pdfDocAddPage(f.page()), expect: 'throw' },
  // pdfDocFinish
  { name: 'pdfDocFinish of a dropped document', start: (m, f, d) => m.pdfDocFinish({ doc: f.droppedDoc }, d) },
  { name: 'pdfDocFinish with doc negative', start: (m, f, d) => m.pdfDocFinish({ doc: -1 }, d) },
  { name: 'pdfDocFinish without callback', start: (m, f) => m.pdfDocFinish({ doc: f.doc }), expect: 'throw' },
  // pdfDocDrop
  { name: 'pdfDocDrop with doc NaN', start: (m) => m.pdfDocDrop({ doc: NaN }), expect: 'throw' },
  { name: 'pdfDocDrop with doc negative', start: (m) => m.pdfDocDrop({ doc: -2 }), expect: 'throw' },
  { name: 'pdfDocDrop with doc fractional', start: (m, f) => m.pdfDocDrop({ doc: f.doc + 0.5 }), expect: 'throw' },
  { name: 'pdfDocDrop with doc huge', start: (m) => m.pdfDocDrop({ doc: 2 ** 53 }), expect: 'throw' },
  { name: 'pdfDocDrop of a dropped document', start: (m, f) => m.pdfDocDrop({ doc: f.droppedDoc }), expect: 'nothing' },
];

describe('malformed calls', () => {
  it('the table covers every engine function', async () => {
    // Its functions; `cores` is a number (input-native checks it).
    const names = await app.exec(() =>
      Object.keys(window.__rtvMedia)
        .filter((name) => typeof window.__rtvMedia[name] === 'function')
        .sort(),
    );
    const covered = new Set(malformed.map((row) => row.name.split(' ')[0]));
    assert.deepEqual(names.filter((n) => !covered.has(n)), []);
  });

  for (const row of malformed) {
    it(`${row.name}: refused`, async () => {
      const result = await app.exec(`return window.__attempt(${row.start.toString()});`);
      const expect = row.expect ?? 'callback';
      if (expect === 'nothing') assert.deepEqual(result, { outcome: 'nothing' });
      else assert.deepEqual(result, { outcome: expect, error: row.error ?? BAD_CALL });
    });
  }

  it('refused calls changed nothing the engine holds, and the web process lives', async () => {
    const r = await app.exec(async (rgb) => {
      const m = window.__rtvMedia;
      const f = window.__fx;
      const call = (start) => new Promise((ok, fail) => start((e, v) => (e === null ? ok(v) : fail(new Error(e)))));
      const pixels = new ArrayBuffer(f.heicBytesLength);
      await call((d) => m.heicDecode({ heic: f.heic, pixels }, d));
      const page = new ArrayBuffer(f.pdfBytesLength);
      await call((d) => m.pdfRender({ pdf: f.pdf, page: 1, pixels: page }, d));
      const added = await call((d) => m.pdfDocAddPage(f.page({ composition: null, vector: f.vector() }), d));
      await call((d) => m.pdfDocFinish({ doc: f.doc }, d));
      await call((d) => m.outputEncode(f.encode({ output: f.archive, name: 'a.png', pixels: new Uint8Array(16).fill(255).buffer }), d));
      await call((d) => m.outputFinishArchive({ output: f.archive }, d));
      f.target = await window.__rtvChannel.request('choose_output_path', { filename: 'x.pdf' });
      await call((d) => m.outputCommit({ output: f.plain, path: f.target }, d));
      const centre = Array.from(new Uint8Array(pixels, (64 * 128 + 64) * 4, 4));
      return { centre, added, opaque: new Uint8Array(page)[3], expected: rgb, target: f.target };
    }, HEIC_RGB);
    r.centre.slice(0, 3).forEach((v, i) => assert.ok(Math.abs(v - r.expected[i]) <= 3, `pixel ${r.centre}`));
    assert.equal(r.centre[3], 255);
    assert.equal(r.opaque, 255);
    assert.deepEqual(r.added, { written: true, vector: true });
    // The document holds the one page added after the refusals, and nothing else.
    const document = join(dir, 'documento.pdf');
    copyFileSync(r.target, document);
    assert.equal(pdfInfo(document).pages, 1);
    // The archive holds the one entry encoded after the refusals.
    await app.exec(async () => {
      const f = window.__fx;
      await new Promise((ok, fail) => window.__rtvMedia.outputCommit({ output: f.archive, path: f.target }, (e) => (e === null ? ok() : fail(new Error(e)))));
    });
    testZip(r.target);
    assert.deepEqual(zipEntries(r.target).map((e) => e.name), ['a.png']);
    const png = imageInfo(join(extractZip(r.target, join(dir, 'archivo')), 'a.png'));
    assert.deepEqual([png.width, png.height], [2, 2]);
    await assertSameWebProcess();
  });

  it('a HEIC still decodes after them all', async () => {
    const centre = await app.exec(async () => {
      const m = window.__rtvMedia;
      const f = window.__fx;
      const call = (start) => new Promise((ok, fail) => start((e, v) => (e === null ? ok(v) : fail(new Error(e)))));
      const info = await call((d) => m.heicOpen({ bytes: f.heicBytes, name: 'again.heic' }, d));
      const pixels = new ArrayBuffer(info.width * info.height * 4);
      await call((d) => m.heicDecode({ heic: info.id, pixels }, d));
      return Array.from(new Uint8Array(pixels, (64 * 128 + 64) * 4, 4));
    });
    HEIC_RGB.forEach((v, i) => assert.ok(Math.abs(centre[i] - v) <= 3, `pixel ${centre}`));
    await assertSameWebProcess();
  });
});

describe('the memory a job writes into', () => {
  // While a 3000 × 2000 decode runs, the page tries to take its buffer away.
  const attempts = [
    {
      name: 'transferred to a worker',
      act: (pixels) => {
        const worker = new Worker(URL.createObjectURL(new Blob(['onmessage = () => {};'], { type: 'text/javascript' })));
        try {
          worker.postMessage(pixels, [pixels]);
          return 'transferred';
        } catch (e) {
          return e.name;
        } finally {
          worker.terminate();
        }
      },
    },
    {
      name: 'moved by ArrayBuffer.prototype.transfer',
      act: (pixels) => {
        try {
          const moved = pixels.transfer();
          return `copied ${moved.byteLength}`;
        } catch (e) {
          return e.name;
        }
      },
    },
    { name: 'shrunk (a resizable buffer is refused before)', act: () => 'refused', resizable: true },
  ];
  for (const row of attempts) {
    it(`${row.name}: the decode finishes into the same memory`, async () => {
      const run = async (act, resizable) => {
        const m = window.__rtvMedia;
        const f = window.__fx;
        const info = await new Promise((ok, fail) =>
          m.heicOpen({ bytes: f.bigBytes, name: 'big.heic' }, (e, v) => (e === null ? ok(v) : fail(new Error(e)))),
        );
        const n = info.width * info.height * 4;
        const pixels = resizable ? new ArrayBuffer(n, { maxByteLength: n }) : new ArrayBuffer(n);
        const done = new Promise((ok) => m.heicDecode({ heic: info.id, pixels }, (e) => ok(e)));
        const taken = act(pixels);
        if (resizable) pixels.resize(0); // unmapped under a job, this would end the web process
        const error = await done;
        if (resizable) m.release({ id: info.id });
        const alpha = new Uint8Array(pixels).filter((_, i) => i % 4 === 3);
        return { error, taken, length: pixels.byteLength, opaque: alpha.length > 0 && alpha.every((a) => a === 255) };
      };
      const r = await app.exec(`return (${run.toString()})(${row.act.toString()}, ${row.resizable === true});`);
      if (row.resizable) {
        assert.deepEqual(r, { error: BAD_CALL, taken: 'refused', length: 0, opaque: false });
      } else {
        assert.equal(r.error, null);
        assert.equal(r.length, 3000 * 2000 * 4, `the page's buffer kept its memory (${r.taken})`);
        assert.equal(r.opaque, true, 'the decoded pixels are in it');
      }
      await assertSameWebProcess();
    });
  }

  it('dropping every reference while the job runs: the garbage collector leaves it alone', async () => {
    const r = await app.exec(async () => {
      const m = window.__rtvMedia;
      const f = window.__fx;
      const info = await new Promise((ok) => m.heicOpen({ bytes: f.bigBytes, name: 'big.heic' }, (e, v) => ok(v)));
      const n = info.width * info.height * 4;
      let pixels = new ArrayBuffer(n);
      const weak = new WeakRef(pixels);
      // The same memory held by nothing at all, made in tasks of their own:
      // the collector scans the stack conservatively and may keep any one of
      // them for a while, so it has shown it ran once any of them is gone.
      const controls = [];
      for (let i = 0; i < 4; i++) {
        await new Promise((r) => setTimeout(r, 0));
        controls.push((() => new WeakRef(new ArrayBuffer(n)))());
      }
      const oneCollected = () => controls.some((c) => c.deref() === undefined);
      const done = new Promise((ok) =>
        m.heicDecode({ heic: info.id, pixels }, (e) => {
          const kept = weak.deref();
          ok({ error: e, length: kept?.byteLength ?? 0, opaque: kept ? new Uint8Array(kept)[n - 1] === 255 : false });
        }),
      );
      pixels = null;
      // Garbage until the collector has run: a bounded number of rounds, not a
      // clock. A deref keeps its target for the rest of its task, so the
      // controls are looked at in one task and the garbage made in the next.
      const tick = () => new Promise((r) => setTimeout(r, 0));
      let rounds = 0;
      for (; rounds < 200; rounds++) {
        await tick();
        if (oneCollected()) break;
        await tick();
        let junk = [];
        for (let i = 0; i < 8; i++) junk.push(new ArrayBuffer(8 << 20));
        junk = null;
      }
      await tick();
      return { ...(await done), collected: oneCollected(), rounds };
    });
    assert.equal(r.collected, true, `the collector ran (${r.rounds} rounds)`);
    assert.deepEqual({ error: r.error, length: r.length, opaque: r.opaque }, { error: null, length: 3000 * 2000 * 4, opaque: true });
    await assertSameWebProcess();
  });
});

// Navigations away from our origin are refused by the main program, frames
// included (an inline-markup frame never loads either), so another origin can
// only be an opaque one: a sandboxed frame of one of our pages.
describe('who gets the engine', () => {
  const frames = [
    { name: 'a frame of our own origin', sandbox: null, origin: 'rtv://app' },
    { name: 'a sandboxed frame (an opaque origin)', sandbox: 'allow-scripts', origin: 'null' },
  ];
  for (const row of frames) {
    it(`${row.name}: no engine object in it`, async () => {
      const seen = await app.exec(async (sandbox) => {
        const frame = document.createElement('iframe');
        if (sandbox) frame.sandbox = sandbox;
        frame.src = '/test/engine-frame.html';
        const answer = new Promise((ok) =>
          window.addEventListener('message', function heard(e) {
            if (e.source !== frame.contentWindow) return;
            window.removeEventListener('message', heard);
            ok(e.data);
          }),
        );
        document.body.append(frame);
        const data = await answer;
        frame.remove();
        return data;
      }, row.sandbox);
      assert.deepEqual(seen, { engine: 'undefined', origin: row.origin });
    });
  }

  it('an empty frame: no engine object in it', async () => {
    const engine = await app.exec(async () => {
      const frame = document.createElement('iframe');
      const loaded = new Promise((ok) => frame.addEventListener('load', ok, { once: true }));
      document.body.append(frame);
      await loaded;
      const seen = typeof frame.contentWindow.__rtvMedia;
      frame.remove();
      return seen;
    });
    assert.equal(engine, 'undefined');
  });

  it('our own page still has it, frozen', async () => {
    assert.deepEqual(await app.exec(() => [typeof window.__rtvMedia, Object.isFrozen(window.__rtvMedia)]), ['object', true]);
    await assertSameWebProcess();
  });
});
