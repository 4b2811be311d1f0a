// Saved files carry none of the source photo's metadata: a JPEG with GPS
// position, camera maker notes and a description goes in, and no EXIF, GPS,
// maker note or description comes out, through the media engine and through
// the page's own encoders alike.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground } from './input-helpers.mjs';
import { ensureDir, pdfImages, pressDownload, removeIfExists, takeSaved } from './lib/export-fixtures.mjs';

let dir;
let source;
const apps = [];

/** Every tag exiftool reads from a file (and the images inside a PDF), by group. */
function tags(file) {
  const json = JSON.parse(execFileSync('exiftool', ['-j', '-G1', '-a', '-ee', file], { encoding: 'utf8' }))[0];
  return Object.keys(json);
}

before(() => {
  dir = makeFixtureDir('rtv-export-meta-');
  source = makeJpeg(join(dir, 'gps.jpg'), { width: 800, height: 600, photo: true, dateTimeOriginal: '2024:03:05 10:00:00' });
  execFileSync('exiftool', [
    '-q', '-overwrite_original',
    '-GPSLatitude=40.4168', '-GPSLatitudeRef=N', '-GPSLongitude=3.7038', '-GPSLongitudeRef=W',
    '-Make=CámaraPrueba', '-Model=Modelo 7', '-ImageDescription=Persona fotografiada', '-Artist=Alguien',
    source,
  ]);
  // The fixture really carries what the outputs must not.
  const t = tags(source);
  for (const want of ['GPS:GPSLatitude', 'IFD0:Make', 'IFD0:ImageDescription']) assert.ok(t.includes(want), `fixture has ${want}`);
});

after(async () => {
  for (const app of apps) await app.close();
  if (dir) removeFixtureDir(dir);
});

const LEAKS = /^(GPS|IFD0|IFD1|ExifIFD|MakerNotes|XMP-[a-z]+|IPTC|Photoshop):/;

for (const noMediaEngine of [false, true]) {
  describe(noMediaEngine ? 'without the engine' : 'with the engine', () => {
    let app;
    let out;
    before(async () => {
      out = join(ensureDir(join(dir, noMediaEngine ? 'page' : 'engine')), 'saved');
      app = await launch({ saveAnswer: out, noMediaEngine });
      apps.push(app);
      await chooseBackground(app, source);
    });

    for (const [button, kind] of [['#out-png', 'PNG'], ['#out-jpg', 'JPEG'], ['#out-pdf', 'PDF']]) {
      it(`${kind}: no EXIF, GPS, maker note or description of the source`, async () => {
        await app.click(button);
        removeIfExists(out);
        const run = takeSaved(await pressDownload(app), out);
        assert.match(run.status, /^Archivo guardado: /);
        const found = tags(out).filter((t) => LEAKS.test(t));
        assert.deepEqual(found, [], `metadata in the ${kind}`);
        const text = execFileSync('strings', [out], { encoding: 'utf8' });
        for (const word of ['Prueba', 'Modelo 7', 'Persona fotografiada', 'Alguien']) assert.ok(!text.includes(word), `${word} in the ${kind}`);
        if (kind === 'PDF') assert.ok(pdfImages(out).length >= 1, 'the PDF holds the photo');
      });
    }
  });
}
