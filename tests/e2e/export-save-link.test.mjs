// Saving onto a symbolic link through the real download button: the dialog
// answers a link, the program writes the file the link leads to and the link
// stays a link, for a single result, a ZIP of a batch and a batch as one PDF.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { basename, join } from 'node:path';
import { lstatSync, readdirSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground, chooseBatch } from './input-helpers.mjs';
import { MARCH_5_2024, ensureDir, imageInfo, pdfInfo, pressDownload, removeIfExists, testZip, zipEntries } from './lib/export-fixtures.mjs';

let app;
let dir;
let chosen;
let real;
let link;

before(async () => {
  dir = makeFixtureDir('rtv-save-link-');
  chosen = ensureDir(join(dir, 'chosen'));
  real = ensureDir(join(dir, 'real'));
  // Typed without an extension: the dialog's answer gets the output's, and
  // the link of that name is followed.
  link = join(chosen, 'enlace');
  app = await launch({ saveAnswer: link });
});

after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

function photos(prefix, count) {
  return Array.from({ length: count }, (_, i) =>
    makeJpeg(join(dir, `${prefix}-${i + 1}.jpg`), { width: 64, height: 48, dateTimeOriginal: MARCH_5_2024 }),
  );
}

async function setSingle(on) {
  const checked = await app.exec(() => document.getElementById('pdf-single-checkbox').checked);
  if (checked !== on) await app.click('#pdf-single-checkbox');
}

/** Empties both folders; `links` are [path, target] pairs made afresh. */
function prepare(links, { existing }) {
  for (const folder of [chosen, real]) for (const name of readdirSync(folder)) removeIfExists(join(folder, name));
  for (const [path, target] of links) symlinkSync(target, path);
  if (existing) writeFileSync(join(real, 'destino'), 'OLD BYTES');
}

const cases = [
  {
    name: 'a single PNG onto a relative link to an existing file',
    links: () => [[`${link}.png`, '../real/destino']],
    existing: true,
    choose: () => chooseBackground(app, photos('single', 1)[0]),
    output: '#out-png',
    single: false,
    status: 'Archivo guardado: enlace.png',
    check: (file) => assert.equal(imageInfo(file).format, 'PNG'),
  },
  {
    name: 'a ZIP of a batch onto a dangling link',
    links: () => [[`${link}.zip`, join(real, 'destino')]],
    existing: false,
    choose: () => chooseBatch(app, photos('zip', 2)),
    output: '#out-png',
    single: false,
    status: 'Archivo guardado: enlace.zip',
    check: (file) => {
      testZip(file);
      assert.deepEqual(zipEntries(file).map((e) => e.name), ['05-03-24(1).png', '05-03-24(2).png']);
    },
  },
  {
    name: 'a batch as one PDF onto a chain of links',
    links: () => [
      [join(real, 'paso'), 'destino'],
      [`${link}.pdf`, join(real, 'paso')],
    ],
    existing: true,
    choose: () => chooseBatch(app, photos('pdf', 2)),
    output: '#out-pdf',
    single: true,
    status: 'Archivo guardado: enlace.pdf',
    check: (file) => assert.equal(pdfInfo(file).pages, 2),
  },
];

describe('saving onto a link', () => {
  for (const c of cases) {
    it(`${c.name}: the link stays and its target gets the file`, async () => {
      const links = c.links();
      prepare(links, { existing: c.existing });
      await c.choose();
      await app.click(c.output);
      if (c.output === '#out-pdf') await setSingle(c.single);
      const run = await pressDownload(app);
      assert.equal(run.status, c.status);
      assert.equal(run.statusClass, 'app-success');
      for (const [path, target] of links) {
        assert.ok(lstatSync(path).isSymbolicLink(), `${path} is still a link`);
        assert.equal(readlinkSync(path), target);
      }
      c.check(join(real, 'destino'));
      // Nothing beside the links or the target, nothing left staged.
      const names = (folder) => readdirSync(folder).sort();
      assert.deepEqual(names(chosen), [basename(links.at(-1)[0])]);
      assert.deepEqual(names(real), links.length > 1 ? ['destino', 'paso'] : ['destino']);
      assert.deepEqual(readdirSync(app.localData).filter((n) => n.startsWith('.output.')), []);
    });
  }
});
