// The desktop entry and the AppStream metadata as installed: both validate,
// and they agree with each other and with the files the package installs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { APP_ID, PACKAGE, VERSION, unpack } from './lib.mjs';

let tree;
let desktop;
let entry;
let metainfo;
before(() => {
  tree = unpack();
  desktop = tree.at(`usr/share/applications/${APP_ID}.desktop`);
  metainfo = tree.at(`usr/share/metainfo/${APP_ID}.metainfo.xml`);
  entry = Object.fromEntries(
    readFileSync(desktop, 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
});
after(() => tree?.remove());

const list = (value) => value.split(';').filter(Boolean);

test('desktop-file-validate passes', () => {
  const r = spawnSync('desktop-file-validate', [desktop], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.equal(r.stdout.trim(), '', 'no warnings either');
});

test('appstreamcli validate --no-net passes', () => {
  const r = spawnSync('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  // Only the note that the validator does not know the identifier's first label.
  const issues = r.stdout.split('\n').filter((l) => /^[EWIP]: /.test(l));
  assert.deepEqual(issues.map((l) => l.split(' ')[2]), ['cid-maybe-not-rdns'], r.stdout);
});

test('the entry starts the installed program with the files and shows the installed icon', () => {
  assert.equal(entry.Name, 'Rerar TALVEA Vovi');
  assert.equal(entry.Exec, `${PACKAGE} %F`);
  assert.ok(existsSync(tree.at(`usr/bin/${PACKAGE}`)));
  assert.equal(entry.Icon, APP_ID);
  assert.ok(existsSync(tree.at(`usr/share/icons/hicolor/scalable/apps/${entry.Icon}.svg`)));
  assert.equal(entry.StartupNotify, 'true');
  assert.equal(entry.StartupWMClass, APP_ID);
  assert.deepEqual(list(entry.Categories), ['Graphics', 'Photography']);
  for (const key of ['GenericName', 'Comment']) assert.match(entry[key], /[a-záéíóúñ]{4}/);
});

test('the entry and the metadata offer the same kinds of file: every one the page opens', () => {
  const types = list(entry.MimeType);
  assert.deepEqual(
    [...types].sort(),
    ['application/pdf', 'image/avif', 'image/bmp', 'image/gif', 'image/heic', 'image/heif', 'image/jpeg', 'image/png', 'image/webp'],
  );
  const xml = readFileSync(metainfo, 'utf8');
  const provided = [...xml.matchAll(/<mediatype>([^<]+)<\/mediatype>/g)].map((m) => m[1]);
  assert.deepEqual([...provided].sort(), [...types].sort());
});

test('the metadata names the release, its licences and the desktop entry', () => {
  const xml = readFileSync(metainfo, 'utf8');
  const tag = (name) => xml.match(new RegExp(`<${name}[^>]*>([^<]*)</${name}>`))?.[1];
  assert.equal(tag('id'), APP_ID);
  assert.equal(tag('metadata_license'), 'CC0-1.0');
  assert.equal(tag('project_license'), 'LicenseRef-proprietary');
  assert.equal(tag('launchable'), `${APP_ID}.desktop`);
  assert.equal(xml.match(/<release version="([^"]*)" date="\d{4}-\d{2}-\d{2}"\/>/)?.[1], VERSION);
  assert.match(xml, /<content_rating type="oars-1\.1"\/>/);
  assert.match(xml, /<screenshot type="default">[\s\S]*<image>https:\/\/[^<]+\.png<\/image>/);
});
