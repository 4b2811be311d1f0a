// Light PDF pages read back against the lossless page of the same item, by
// poppler-utils and ImageMagick: shared by the program's and the web app's tests.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pageImageAreas, pdfImageList } from './export-fixtures.mjs';

// The 1600 x 200 strip over a 1440 x 1080 composition (the strip 1440 x 180
// at its bottom), no header: where the one-page PDF puts them, in points.
const IMAGE = { x: 20, y: 206.246, width: 555.28, height: 429.398 };
const SCALE = IMAGE.width / 1588;
const STRIP_AREA = { x: IMAGE.x + 74 * SCALE, y: IMAGE.y + (74 + 900) * SCALE, width: 1440 * SCALE, height: 180 * SCALE };

const near = (a, b) => Math.abs(a - b) < 0.01;
const sameRect = (a, b) => ['x', 'y', 'width', 'height'].every((k) => near(a[k], b[k]));

/** Mean absolute difference of two same-sized images, 0..1 over all channels, within `crop` (WxH+X+Y) when given. */
function meanDifference(a, b, crop) {
  const part = (image) => (crop ? ['(', image, '-crop', crop, '+repage', ')'] : [image]);
  return Number(execFileSync('convert', [...part(a), ...part(b), '-compose', 'difference', '-composite', '-format', '%[fx:mean]', 'info:']).toString());
}

function render(pdf, page, dpi, base) {
  execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-png', '-singlefile', pdf, base]);
  return `${base}.png`;
}

/**
 * One page of a light PDF against the same page of the lossless PDF: the
 * photo is the page's one JPEG, the images lie where the lossless page's do,
 * the strip renders within 2 levels and the page within 1.5 % on average.
 */
export function assertLightPage(dir, light, lossless, page, label) {
  const jpegs = pdfImageList(light).filter((i) => i.page === page && i.type === 'image' && i.enc === 'jpeg');
  assert.equal(jpegs.length, 1, `${label}: one JPEG on the page`);
  assert.deepEqual([jpegs[0].width, jpegs[0].height], [1440, 1080], `${label}: the JPEG is the composition`);
  const strips = pdfImageList(light).filter((i) => i.page === page && i.width === 1600 && i.height === 200);
  assert.ok(strips.length >= 1 && strips.every((s) => s.enc !== 'jpeg'), `${label}: the strip stays lossless`);

  const areas = pageImageAreas(light)[page - 1];
  for (const area of [IMAGE, STRIP_AREA]) assert.ok(areas.some((a) => sameRect(a, area)), `${label}: ${JSON.stringify(area)} in ${JSON.stringify(areas)}`);
  assert.ok(pageImageAreas(lossless)[page - 1].some((a) => sameRect(a, IMAGE)), `${label}: the lossless page placed alike`);

  const a = render(light, page, 100, join(dir, `light-${page}`));
  const b = render(lossless, page, 100, join(dir, `lossless-${page}`));
  const px = 100 / 72;
  const inset = 3;
  const crop = `${Math.floor(STRIP_AREA.width * px) - 2 * inset}x${Math.floor(STRIP_AREA.height * px) - 2 * inset}+${Math.ceil(STRIP_AREA.x * px) + inset}+${Math.ceil(STRIP_AREA.y * px) + inset}`;
  const strip = meanDifference(a, b, crop) * 255;
  const whole = meanDifference(a, b);
  console.log(`${label}: strip ${strip.toFixed(2)} levels, page ${(whole * 100).toFixed(3)} %`);
  assert.ok(strip <= 2, `${label}: strip differs by ${strip} levels`);
  assert.ok(whole < 0.015, `${label}: page differs by ${whole}`);
}

