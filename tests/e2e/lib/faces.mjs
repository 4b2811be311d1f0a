// Zones found against the face boxes of bench/faces-truth.json, and saved
// outputs read back: which zones carry a mosaic, and what changes with the option.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';

/** Share of a truth box [x, y, w, h] (pixels of the photo at `size`) that relative zones cover. */
export function covered(box, zones, size) {
  const [bx, by, bw, bh] = box;
  let area = 0;
  for (const z of zones) {
    const x0 = Math.max(bx, z.x * size.width), x1 = Math.min(bx + bw, (z.x + z.width) * size.width);
    const y0 = Math.max(by, z.y * size.height), y1 = Math.min(by + bh, (z.y + z.height) * size.height);
    if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
  }
  return area / (bw * bh);
}

/**
 * How many truth faces the zones hide (90 % of the box covered) and how many
 * zones lie on no face (under 10 % of a box). Truth boxes are in pixels of a
 * 1920 px wide photo; `size` is the photo as loaded.
 */
export function coverage(boxes, zones, size) {
  const k = size.width / 1920;
  const scaled = boxes.map((b) => b.map((v) => v * k));
  const hidden = scaled.filter((b) => covered(b, zones, size) >= 0.9).length;
  const wrong = zones.filter((z) => !scaled.some((b) => covered(b, [z], size) >= 0.1)).length;
  return { hidden, wrong };
}

/** RGB bytes of a saved image and its size, through ImageMagick. */
export function rgbOf(path) {
  const [w, h] = execFileSync('identify', ['-format', '%w %h', path], { encoding: 'utf8' }).split(' ').map(Number);
  return { w, h, d: execFileSync('convert', [path, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 }) };
}

/**
 * The pictures a saved output shows, as RGB: an image as it is, each page of
 * a PDF rendered at 100 dpi, each entry of a ZIP archive. `work` is a folder
 * for the renders.
 */
export function picturesOf(path, work) {
  const magic = readFileSync(path).subarray(0, 4).toString('latin1');
  mkdirSync(work, { recursive: true });
  if (magic === '%PDF') {
    const prefix = join(work, `${basename(path)}-page`);
    execFileSync('pdftoppm', ['-r', '100', '-png', path, prefix]);
    return readdirSync(work).filter((f) => f.startsWith(`${basename(prefix)}-`)).sort().map((f) => rgbOf(join(work, f)));
  }
  if (magic === 'PK\x03\x04') {
    const folder = join(work, `${basename(path)}-entries`);
    execFileSync('unzip', ['-q', '-o', path, '-d', folder]);
    return readdirSync(folder).sort().flatMap((f) => picturesOf(join(folder, f), join(work, `${f}-pictures`)));
  }
  return [rgbOf(path)];
}

/**
 * Where two pictures of one output differ (the zones, when only the option
 * changed), and how much fine detail each keeps there: neighbouring pixels
 * that step by more than a little. A mosaic keeps steps only at its cells' edges.
 */
export function zoneDetail(plain, hidden) {
  if (plain.w !== hidden.w || plain.h !== hidden.h) throw new Error(`sizes differ: ${plain.w}x${plain.h} and ${hidden.w}x${hidden.h}`);
  const differs = (i) => Math.abs(plain.d[i] - hidden.d[i]) + Math.abs(plain.d[i + 1] - hidden.d[i + 1]) + Math.abs(plain.d[i + 2] - hidden.d[i + 2]) > 24;
  const step = (d, i) => Math.abs(d[i] - d[i + 3]) + Math.abs(d[i + 1] - d[i + 4]) + Math.abs(d[i + 2] - d[i + 5]) > 12;
  let changed = 0;
  const steps = { plain: 0, hidden: 0 };
  for (let y = 0; y < plain.h; y++) {
    for (let x = 0; x + 1 < plain.w; x++) {
      const i = (y * plain.w + x) * 3;
      if (!differs(i)) continue;
      changed++;
      if (!differs(i + 3)) continue;
      if (step(plain.d, i)) steps.plain++;
      if (step(hidden.d, i)) steps.hidden++;
    }
  }
  return { changed, steps };
}

/** A zone's rectangle in whole pixels of a `w` x `h` output the photo fills. */
export function zoneRect(z, w, h) {
  const x0 = Math.max(0, Math.floor(z.x * w)), y0 = Math.max(0, Math.floor(z.y * h));
  const x1 = Math.min(w, Math.ceil((z.x + z.width) * w)), y1 = Math.min(h, Math.ceil((z.y + z.height) * h));
  return { x0, y0, x1, y1 };
}

/**
 * An output with `zones` hidden against the same output without the option
 * (both filled by the photo): how many pixels outside the zones differ (none
 * should), and per zone the distinct colours left, the most its mosaic's
 * cells allow (at most 6 across, as many down as fit) and the colours there
 * before.
 */
export function mosaicCheck(plain, masked, zones) {
  const rects = zones.map((z) => zoneRect(z, plain.w, plain.h));
  const inside = (x, y) => rects.some((r) => x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
  let outsideDiffering = 0;
  for (let y = 0; y < plain.h; y++) {
    for (let x = 0; x < plain.w; x++) {
      if (inside(x, y)) continue;
      const i = (y * plain.w + x) * 3;
      if (plain.d[i] !== masked.d[i] || plain.d[i + 1] !== masked.d[i + 1] || plain.d[i + 2] !== masked.d[i + 2]) outsideDiffering++;
    }
  }
  const cells = rects.map((r) => {
    const cell = (r.x1 - r.x0) / 6;
    const most = 6 * Math.ceil((r.y1 - r.y0) / cell);
    const colours = new Set();
    const before = new Set();
    for (let y = r.y0; y < r.y1; y++) {
      for (let x = r.x0; x < r.x1; x++) {
        const i = (y * plain.w + x) * 3;
        colours.add(masked.d.readUIntBE(i, 3));
        before.add(plain.d.readUIntBE(i, 3));
      }
    }
    return { rect: r, colours: colours.size, most, before: before.size };
  });
  return { outsideDiffering, cells };
}

/** Distinct colours of a saved image inside a zone: many where the face shows, few under a mosaic. */
export function coloursIn(image, z) {
  const r = zoneRect(z, image.w, image.h);
  const seen = new Set();
  for (let y = r.y0; y < r.y1; y++) for (let x = r.x0; x < r.x1; x++) seen.add(image.d.readUIntBE((y * image.w + x) * 3, 3));
  return seen.size;
}
