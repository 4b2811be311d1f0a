// HEIC colours through the native engine, with files laid out as phones write
// them (tests/fixtures/heif-writer.mjs): full range with and without nclx, an
// embedded ICC profile, nclx with wide-gamut primaries, and a grid turned by
// irot with an Exif date. Expected pixels are libheif's own decoding of the
// same file (heif-convert), or that converted by the profile.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { FULL_RANGE_SRGB, adobeRgbProfile, codeTile, exifBlock, flatTile, writeHeif } from '../fixtures/heif-writer.mjs';
import { basePixel, chooseBackground } from './input-helpers.mjs';
import { WIDE_GAMUT_NCLX } from './lib/heic-colours.mjs';

let app;
let dir;
const at = (name) => join(dir, name);

before(async () => {
  dir = fx.makeFixtureDir('rtv-native-colour-');
  app = await launch();
});
after(async () => {
  await app?.close();
  if (dir) fx.removeFixtureDir(dir);
});

/** libheif's own pixel at (x, y): heif-convert to PNG, read back by ImageMagick. */
function libheifPixel(path, x, y) {
  const png = `${path}.png`;
  execFileSync('heif-convert', [path, png], { stdio: 'ignore' });
  const text = execFileSync('convert', [png, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']).toString();
  return text.split(',').map(Number);
}

const flat = (name, rgb, options) => {
  const path = at(name);
  writeFileSync(path, writeHeif({ tiles: [codeTile(flatTile(dir, 256, 256, rgb), { quality: 95 })], ...options }));
  return path;
};

const rows = [
  { name: 'full range with nclx', make: () => flat('nclx.heic', [240, 40, 35], { nclx: FULL_RANGE_SRGB }), reference: 'libheif' },
  { name: 'full range without nclx', make: () => flat('sin-nclx.heic', [201, 40, 30], { nclx: null }), reference: 'libheif' },
  // libheif hands back the profile unapplied; the web view shows a JPEG with it as this.
  { name: 'Adobe RGB ICC profile', make: () => flat('adobe.heic', [201, 40, 30], { icc: adobeRgbProfile() }), want: [234, 35, 23] },
  // Wide-gamut primaries described by nclx only, converted by primaries and transfer.
  ...WIDE_GAMUT_NCLX.map((c) => ({ name: c.name, make: () => flat(c.file, c.rgb, { nclx: c.nclx }), want: c.want })),
];

for (const row of rows) {
  it(`${row.name}: the preview's pixels are the true colours`, async () => {
    const path = row.make();
    const s = await chooseBackground(app, path);
    assert.equal(s.baseError, '');
    const got = (await basePixel(app, 128, 128)).slice(0, 3);
    const want = row.want ?? libheifPixel(path, 128, 128);
    console.log(`${row.name}: native ${got} expected ${want}`);
    for (let i = 0; i < 3; i++) assert.ok(Math.abs(got[i] - want[i]) <= 3, `${got} vs ${want}`);
  });
}

it('a 4 x 3 grid of 512 px tiles turned by irot: upright, at the turned size, with its Exif date', async () => {
  const colours = Array.from({ length: 12 }, (_, i) => [20 * i + 10, 200 - 15 * i, 60]);
  const tiles = colours.map((c) => codeTile(flatTile(dir, 512, 512, c), { quality: 90 }));
  const path = at('IMG_4032.HEIC');
  writeFileSync(path, writeHeif({ tiles, columns: 4, rows: 3, rotation: 3, exif: exifBlock({ dateTimeOriginal: '2024:03:05 10:20:30' }) }));
  const before = await app.exec(() => window.__rtvNativeDecodes?.heic ?? 0);
  const s = await chooseBackground(app, path);
  assert.equal(s.baseError, '');
  assert.deepEqual(s.image, [1536, 2048]);
  assert.deepEqual(s.date.slice(0, 3), [2024, 3, 5]);
  assert.equal(await app.exec(() => window.__rtvNativeDecodes.heic), before + 1);
  // Three quarter turns anticlockwise = one clockwise: the grid's first tile ends up top right.
  const want = libheifPixel(path, 1536 - 256, 256);
  const got = (await basePixel(app, 1536 - 256, 256)).slice(0, 3);
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(got[i] - want[i]) <= 3, `${got} vs ${want}`);
});
