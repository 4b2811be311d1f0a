// Helpers of the saving end-to-end tests: press the real download button,
// record what the button and the status line showed, and read the written
// files back with independent tools (ImageMagick, poppler-utils, unzip).
import { inflateSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, watch } from 'node:fs';
import { basename, dirname, join, relative } from 'node:path';

/** EXIF text of a photo taken on 5 March 2024. */
export const MARCH_5_2024 = '2024:03:05 10:30:00';
/** A file time on 2 January 2025 at noon, local time. */
export const JANUARY_2_2025 = new Date(2025, 0, 2, 12, 0, 0);

/**
 * Starts recording the download button's texts and busy flag. Call before
 * pressing the button; `finishDownload` waits for the end and gives the record.
 */
async function watchDownload(app) {
  await app.exec(() => {
    const button = document.getElementById('download-btn');
    const status = document.getElementById('app-status');
    const record = { texts: [], busy: [], statusTexts: [] };
    const observer = new MutationObserver((mutations) => {
      for (const m of mutations) {
        if (m.target === button && m.type === 'attributes') record.busy.push(button.getAttribute('aria-busy'));
        else if (m.type === 'childList' && (m.target === button || button.contains(m.target))) record.texts.push(button.textContent);
        else if (m.type === 'childList' && m.target === status) record.statusTexts.push(status.textContent);
      }
    });
    observer.observe(button, { attributes: true, attributeFilter: ['aria-busy'], childList: true, subtree: true, characterData: true });
    if (status) observer.observe(status, { childList: true });
    window.__exportWatch = { record, observer };
  });
}

async function finishDownload(app, timeout) {
  await app.waitFor(
    () => {
      const w = window.__exportWatch;
      const b = w.record.busy;
      return b.includes('true') && b[b.length - 1] === 'false' && !window.__rtvTestState.busy;
    },
    { timeout },
  );
  return app.exec(() => {
    const w = window.__exportWatch;
    w.observer.disconnect();
    const status = document.getElementById('app-status');
    return {
      texts: w.record.texts,
      statusTexts: w.record.statusTexts,
      status: status?.textContent ?? '',
      statusClass: status?.className ?? '',
      buttonText: document.getElementById('download-btn').textContent,
    };
  });
}

/** Presses the download button and waits until the save is over. */
export async function pressDownload(app, { timeout = 120000 } = {}) {
  await watchDownload(app);
  await app.click('#download-btn');
  return finishDownload(app, timeout);
}

/**
 * The dialog's answer was typed without an extension: the save adds the
 * output's, and its status names that file. The file must be there; it is
 * moved to `answer`, the path the test reads back.
 */
export function takeSaved(run, answer) {
  const saved = /^Archivo guardado: (.*)$/.exec(run.status)?.[1];
  if (!saved) return run;
  const written = join(dirname(answer), saved);
  if (!existsSync(written)) throw new Error(`the status names ${saved}, which is not in ${dirname(answer)}`);
  renameSync(written, answer);
  return run;
}

/** Sets the status line to a marker, to see whether a save wrote anything. */
export function markStatus(app, text) {
  return app.exec((t) => {
    const status = document.getElementById('app-status');
    status.textContent = t;
    status.className = 'app-success';
  }, text);
}

export function removeIfExists(path) {
  rmSync(path, { force: true });
}

export function ensureDir(path) {
  mkdirSync(path, { recursive: true });
  return path;
}

export { existsSync };

/** Outputs a desktop save staged in the program's own folder (`.output.*`, gone on commit or abandon). */
export function stagedOutputs(app) {
  return existsSync(app.localData) ? readdirSync(app.localData).filter((n) => n.startsWith('.output.')) : [];
}

/** Temporary files a save left beside `target` (`.<name>.XXXXXX`, made when the commit crosses file systems). */
export function besideTarget(target) {
  const folder = dirname(target);
  const prefix = `.${basename(target)}.`;
  return existsSync(folder) ? readdirSync(folder).filter((n) => n.startsWith(prefix)) : [];
}

/**
 * Resolves once the program's folder holds no staged output. An abandon is a
 * message without an answer, so this waits on the folder's changes; it fails
 * with the names left when none come within `timeout` ms.
 */
export function untilNothingStaged(app, timeout = 30000) {
  if (!existsSync(app.localData)) return Promise.resolve();
  return new Promise((resolve, reject) => {
    let done = false;
    const finish = (error) => {
      if (done) return;
      done = true;
      watcher.close();
      clearTimeout(timer);
      if (error) reject(error);
      else resolve();
    };
    const check = () => stagedOutputs(app).length === 0 && finish();
    // Watch first, then look, so a removal in between is not missed.
    const watcher = watch(app.localData, check);
    const timer = setTimeout(() => finish(new Error(`staged outputs left in ${app.localData}: ${stagedOutputs(app).join(', ')}`)), timeout);
    check();
  });
}

/**
 * Files of the web view's website data in the program's folder (the origin's
 * private file system, IndexedDB, local storage), as paths under it: where a
 * page-side spool would be written.
 */
export function webViewStorage(app) {
  const top = join(app.localData, 'webview');
  const walk = (d) =>
    readdirSync(d, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(d, e.name)) : [relative(top, join(d, e.name))]));
  return existsSync(top) ? walk(top).sort() : [];
}

/** Width, height and channel description of an image file, by ImageMagick. */
export function imageInfo(path) {
  const [width, height, channels, format] = execFileSync('identify', ['-format', '%w %h %[channels] %m', path]).toString().trim().split(' ');
  return { width: Number(width), height: Number(height), channels, format };
}

/** Alpha (0..255) of one pixel of an image file. */
export function alphaAt(path, x, y) {
  const bytes = execFileSync('convert', [path, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgba:-']);
  return bytes[3];
}

/** RGB of one pixel of an image file. */
export function pixelRgb(path, x, y) {
  return [...execFileSync('convert', [path, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'])];
}

export function pdfInfo(path) {
  const text = execFileSync('pdfinfo', [path]).toString();
  const pages = Number(/Pages:\s+(\d+)/.exec(text)[1]);
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(text);
  return { pages, width: Number(w), height: Number(h) };
}

/** The images of a PDF by pdfimages -list: { page, type, width, height, colour, enc, object } rows. */
export function pdfImageList(path) {
  return execFileSync('pdfimages', ['-list', path])
    .toString()
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => {
      const c = l.trim().split(/\s+/);
      return { page: Number(c[0]), type: c[2], width: Number(c[3]), height: Number(c[4]), colour: c[5], enc: c[8], object: c[10] };
    });
}

/** The images of a PDF as [type, width, height, colour] rows. */
export function pdfImages(path) {
  return pdfImageList(path).map((i) => [i.type, i.width, i.height, i.colour]);
}

/**
 * The image placements of the page's content as { x, y, width, height } in
 * points from the top-left corner (the page content is not compressed).
 */
export function pdfPlacements(path, pageHeight = 841.89) {
  const text = readFileSync(path).toString('latin1');
  return [...text.matchAll(/([\d.]+) 0 0 ([\d.]+) ([\d.]+) ([\d.]+) cm\s*\/I\d+ Do/g)].map((m) => {
    const [width, height, x, bottom] = m.slice(1).map(Number);
    return { x, y: pageHeight - bottom - height, width, height };
  });
}

/**
 * Image placements per page, in points from the top-left: every XObject drawn
 * by each page's content stream (compressed or not, as either PDF writer
 * makes it), in page order.
 */
export function pageImageAreas(path) {
  const file = readFileSync(path);
  const text = file.toString('latin1');
  const pages = [];
  let cairo = false;
  for (let at = text.indexOf('stream\n'); at !== -1; at = text.indexOf('stream\n', at + 1)) {
    if (text.slice(at - 3, at) === 'end') continue;
    const begin = at + 7;
    const stop = text.indexOf('endstream', begin);
    let content;
    try {
      content = inflateSync(file.subarray(begin, stop)).toString('latin1');
    } catch {
      content = text.slice(begin, stop);
    }
    // A page's own content: cairo's starts by flipping the page; the other
    // writers' pages draw images only. A cairo document's other streams
    // (forms, groups) are not pages.
    const cairoPage = content.startsWith('1 0 0 -1 0 841.89 cm');
    const imagesPage = /\sDo\b/.test(content) && !content.includes('BT') && !/[^\t\n\r\x20-\x7e]/.test(content);
    if (!cairoPage && !imagesPage) continue;
    if (cairoPage && !cairo) pages.length = 0;
    cairo ||= cairoPage;
    if (cairo && !cairoPage) continue;
    let ctm = [1, 0, 0, 1, 0, 0];
    const saved = [];
    let operands = [];
    const areas = [];
    for (const token of content.split(/\s+/).filter(Boolean)) {
      if (/^-?[\d.]+$/.test(token)) {
        operands.push(Number(token));
        continue;
      }
      if (token === 'q') saved.push(ctm);
      if (token === 'Q' && saved.length) ctm = saved.pop();
      if (token === 'cm' && operands.length >= 6) {
        const m = operands.slice(-6);
        ctm = [
          m[0] * ctm[0] + m[1] * ctm[2],
          m[0] * ctm[1] + m[1] * ctm[3],
          m[2] * ctm[0] + m[3] * ctm[2],
          m[2] * ctm[1] + m[3] * ctm[3],
          m[4] * ctm[0] + m[5] * ctm[2] + ctm[4],
          m[4] * ctm[1] + m[5] * ctm[3] + ctm[5],
        ];
      }
      if (token === 'Do') {
        const ys = [ctm[5], ctm[3] + ctm[5]];
        const top = Math.max(...ys);
        areas.push({ x: Math.min(ctm[4], ctm[0] + ctm[4]), y: 841.89 - top, width: Math.abs(ctm[0]), height: top - Math.min(...ys) });
      }
      if (!token.startsWith('/')) operands = [];
    }
    pages.push(areas);
  }
  return pages;
}

/** RGB of the PDF's first page rendered by poppler at 72 dpi (1 px = 1 pt), at point (x, y) from the top-left. */
export function pdfPixel(path, x, y) {
  const png = `${path}.page.png`;
  execFileSync('pdftoppm', ['-r', '72', '-png', '-singlefile', path, png.slice(0, -4)]);
  const rgb = execFileSync('convert', [png, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'rgb:-']);
  rmSync(png, { force: true });
  return [...rgb];
}

/** Entry names of a ZIP archive in stored order, with their compression method. */
export function zipEntries(path) {
  const lines = execFileSync('unzip', ['-v', path]).toString().split('\n');
  const start = lines.findIndex((l) => /^-{4,}/.test(l.trim()));
  const rows = [];
  for (const l of lines.slice(start + 1)) {
    if (/^-{4,}/.test(l.trim())) break;
    const c = l.trim().split(/\s+/);
    rows.push({ method: c[1], name: c.slice(7).join(' ') });
  }
  return rows;
}

/** Checks every entry's CRC; throws when the archive is damaged. */
export function testZip(path) {
  execFileSync('unzip', ['-tq', path]);
}

/** Extracts the archive into a folder and gives the folder. */
export function extractZip(path, dir) {
  ensureDir(dir);
  execFileSync('unzip', ['-qo', path, '-d', dir]);
  return dir;
}

export function near(a, b, tolerance = 0.01) {
  return Math.abs(a - b) < tolerance;
}

/** A phone photo saved turned: 800 x 400 stored, red left and blue right, EXIF turned a quarter clockwise. */
export const TURNED_PHOTO = { width: 800, height: 400, rgb: [220, 20, 20], rightHalf: [20, 20, 220], orientation: 6 };

/**
 * Every entry of a ZIP of TURNED_PHOTO items (or larger ones like them): upright,
 * `width` x `height` (400 x 800 in the original format), red on top, blue below.
 */
export function assertTurnedEntriesUpright(zip, folder, count, { width = 400, height = 800 } = {}) {
  extractZip(zip, folder);
  const entries = zipEntries(zip);
  if (entries.length !== count) throw new Error(`${entries.length} entries, not ${count}`);
  for (const e of entries) {
    const file = join(folder, e.name);
    const info = imageInfo(file);
    if (info.width !== width || info.height !== height) throw new Error(`${e.name}: ${info.width} x ${info.height}, not ${width} x ${height}`);
    // Well inside each half, clear of a strip along the bottom edge.
    const top = pixelRgb(file, Math.round(width / 2), Math.round(height * 0.19));
    const bottom = pixelRgb(file, Math.round(width / 2), Math.round(height * 0.81));
    if (!(top[0] > 180 && top[2] < 60)) throw new Error(`${e.name}: top ${top} is not red`);
    if (!(bottom[2] > 180 && bottom[0] < 60)) throw new Error(`${e.name}: bottom ${bottom} is not blue`);
  }
}
