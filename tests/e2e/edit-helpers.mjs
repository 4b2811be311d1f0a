// Fixtures and input helpers shared by the editing end-to-end tests.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** A photo of one flat colour, made by ImageMagick. */
export function flatPhoto(dir, name, width, height, rgb) {
  const path = join(dir, name);
  execFileSync('convert', ['-size', `${width}x${height}`, `xc:rgb(${rgb.join(',')})`, path]);
  return path;
}

/**
 * A photo whose pixels tell their own column: red = column mod 256,
 * blue = 40 × floor(column / 256), green 0. Written as PPM and turned into PNG
 * by ImageMagick, so it stays lossless.
 */
export function columnPhoto(dir, name, width, height) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`, 'ascii');
  const row = Buffer.alloc(width * 3);
  for (let c = 0; c < width; c++) {
    row[c * 3] = c % 256;
    row[c * 3 + 1] = 0;
    row[c * 3 + 2] = 40 * Math.floor(c / 256);
  }
  const body = Buffer.alloc(width * height * 3);
  for (let r = 0; r < height; r++) row.copy(body, r * width * 3);
  const ppm = join(dir, `${name}.ppm`);
  writeFileSync(ppm, Buffer.concat([header, body]));
  const path = join(dir, name);
  execFileSync('convert', [ppm, path]);
  return path;
}

/** Column of the photo shown at a preview pixel of `columnPhoto` (inverse of its colouring). */
export function photoColumn([r, , b]) {
  return r + 256 * Math.round(b / 40);
}

/**
 * The photo column drawn at the preview's left edge. Columns whose colour code
 * wraps (every 256) blend badly under smoothing, so a few canvas columns are
 * read and the first clean one is used.
 */
export async function leftColumn(app) {
  const ks = [0, 3, 6, 9, 12];
  const px = await canvasPixels(app, '#canvas', ks.map((k) => [k, 700]));
  for (let i = 0; i < ks.length; i++) {
    const r = px[i][0];
    if (r >= 3 && r <= 252) return photoColumn(px[i]) - ks[i];
  }
  throw new Error(`no clean column in ${JSON.stringify(px)}`);
}

/** The on-screen rectangle of the first element matching `css`. */
export async function rectOf(app, css) {
  return app.exec((sel) => {
    const e = document.querySelector(sel);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }, css);
}

/** Whole-pixel viewport point, as WebDriver wants it. */
const pt = (x, y) => ({ x: Math.round(x), y: Math.round(y) });

/**
 * A real mouse drag through WebDriver actions: press at the first point, move
 * through the others (viewport pixels, `steps` moves per leg), release.
 */
export async function mousePath(app, points, steps = 6) {
  const [first, ...rest] = points.map((p) => pt(p.x, p.y));
  const moves = [];
  let at = first;
  for (const next of rest) {
    for (let i = 1; i <= steps; i++) {
      moves.push({
        type: 'pointerMove',
        origin: 'viewport',
        x: Math.round(at.x + ((next.x - at.x) * i) / steps),
        y: Math.round(at.y + ((next.y - at.y) * i) / steps),
        duration: 30,
      });
    }
    at = next;
  }
  await app.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: 'viewport', x: first.x, y: first.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        ...moves,
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  return { from: first, to: at };
}

/** A straight drag from one viewport point to another. */
export function mouseDrag(app, from, to, steps = 6) {
  return mousePath(app, [from, to], steps);
}

/**
 * A real double click at a viewport point. It waits out the double-click time
 * first, so two double clicks in a row are not taken for a quadruple click.
 */
export async function mouseDoubleClick(app, at) {
  const p = pt(at.x, at.y);
  await app.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pause', duration: 700 },
        { type: 'pointerMove', origin: 'viewport', x: p.x, y: p.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
}

export const KEY = {
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Escape: '\uE00C',
};

/** Presses and releases each key in turn, sent to the focused element. */
export async function pressKeys(app, ...keys) {
  const actions = [];
  for (const k of keys) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k });
  await app.actions([{ type: 'key', id: 'keyboard', actions }]);
}

/** Pixels of a canvas in the page, as [r, g, b, a] arrays, at canvas coordinates. */
export async function canvasPixels(app, css, points) {
  return app.exec(
    (sel, pts) => {
      const c = document.querySelector(sel);
      const ctx = c.getContext('2d');
      return pts.map(([x, y]) => Array.from(ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data));
    },
    css,
    points,
  );
}

/** Resolves after the page has painted two more frames (coalesced redraws have run). */
export function nextFrames(app) {
  return app.exec(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
}

/** A short fingerprint of a whole canvas, to tell whether it changed. */
export async function canvasFingerprint(app, css) {
  return app.exec((sel) => {
    const c = document.querySelector(sel);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; i += 7) h = Math.imul(h ^ d[i], 16777619) >>> 0;
    return `${c.width}x${c.height}:${h}`;
  }, css);
}
