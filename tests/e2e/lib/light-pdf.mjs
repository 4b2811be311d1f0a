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
// Room around the date stamp in its top-left corner and around the brand mark
// centred in the photo band, in composition pixels.
const onComposition = (x, y, width, height) => ({ x: IMAGE.x + (74 + x) * SCALE, y: IMAGE.y + (74 + y) * SCALE, width: width * SCALE, height: height * SCALE });
const LAYER_AREAS = { 'date stamp': onComposition(0, 0, 480, 160), 'brand mark': onComposition(560, 350, 320, 200) };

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

/** An area in points as an ImageMagick crop of a page rendered at `dpi`, `inset` pixels in from each side. */
function cropOf(area, dpi, inset = 0) {
  const px = dpi / 72;
  return `${Math.floor(area.width * px) - 2 * inset}x${Math.floor(area.height * px) - 2 * inset}+${Math.ceil(area.x * px) + inset}+${Math.ceil(area.y * px) + inset}`;
}

const sum = (args) => Number(execFileSync('convert', [...args, '-format', '%[fx:mean*w*h]', 'info:']).toString());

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
  const strip = meanDifference(a, b, cropOf(STRIP_AREA, 100, 3)) * 255;
  const whole = meanDifference(a, b);
  console.log(`${label}: strip ${strip.toFixed(2)} levels, page ${(whole * 100).toFixed(3)} %`);
  assert.ok(strip <= 2, `${label}: strip differs by ${strip} levels`);
  assert.ok(whole < 0.015, `${label}: page differs by ${whole}`);
}


/**
 * The date stamp and the brand mark of a light page against its lossless
 * twin: where they change the lossless page (against `bare`, the same item
 * saved without them), the light page shows them too, within 8 % on average.
 */
export function assertStampAndMark(dir, light, lossless, bare, page, label) {
  const a = render(light, page, 100, join(dir, `light-${page}`));
  const b = render(lossless, page, 100, join(dir, `lossless-${page}`));
  const c = render(bare, page, 100, join(dir, `bare-${page}`));
  const mask = join(dir, `layers-${page}.png`);
  for (const [name, area] of Object.entries(LAYER_AREAS)) {
    const crop = cropOf(area, 100);
    execFileSync('convert', [b, c, '-compose', 'difference', '-composite', '-crop', crop, '+repage', '-colorspace', 'gray', '-threshold', '25%', mask]);
    const drawn = sum([mask]);
    assert.ok(drawn >= 30, `${label}: the ${name} is on the lossless page (${drawn} px)`);
    const apart = sum(['(', a, b, '-compose', 'difference', '-composite', '-crop', crop, '+repage', '-colorspace', 'gray', ')', mask, '-compose', 'multiply', '-composite']);
    console.log(`${label}: ${name} over ${drawn} px, ${((apart / drawn) * 100).toFixed(2)} % apart`);
    assert.ok(apart / drawn <= 0.08, `${label}: the ${name} on the light page is ${apart / drawn} apart from the lossless one`);
  }
}

/** A page the option leaves alone (a PDF page's own) looks as its lossless twin. */
export function assertLooksAsTwin(dir, light, lossless, page, label) {
  const whole = meanDifference(render(light, page, 100, join(dir, `light-${page}`)), render(lossless, page, 100, join(dir, `lossless-${page}`)));
  console.log(`${label}: page ${(whole * 100).toFixed(3)} % from its twin`);
  assert.ok(whole < 0.001, `${label}: page differs by ${whole}`);
}
