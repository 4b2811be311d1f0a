// The Debian package: its control fields, exactly the files a user needs
// (no test program, no test pages), icons of the sizes their folders say,
// and no lintian error.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { lstatSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { basename, join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { APP_ID, PACKAGE, VERSION, controlFields, deb, fileList, sourceDir, unpack } from './lib.mjs';

const ENGINE = 'librtv-media.so';
let tree;
before(() => {
  tree = unpack();
});
after(() => tree?.remove());

test('control fields', () => {
  const f = controlFields();
  assert.equal(f.Package, PACKAGE);
  assert.equal(f.Version, VERSION);
  assert.equal(f.Architecture, 'amd64');
  assert.equal(f.Section, 'graphics');
  assert.equal(f.Priority, 'optional');
  assert.match(f.Maintainer, /^[^<]+ <[^@>\s]+@[^>\s]+>$/);
  const [synopsis, ...long] = f.Description.split('\n');
  assert.ok(synopsis.length > 10 && synopsis.length <= 80, synopsis);
  assert.ok(long.join(' ').includes('Herramienta para la inclusión de logotipos TALVEA Vovi'));
  // Computed by dpkg-shlibdeps from what the program links, with versions.
  const depends = f.Depends.split(',').map((d) => d.trim());
  for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libbrotli1', 'libc6', 'libstdc++6']) {
    assert.ok(
      depends.some((d) => new RegExp(`^${lib.replace(/[.+]/g, '\\$&')} \\(>= [^)]+\\)$`).test(d)),
      `${lib} in ${f.Depends}`,
    );
  }
  assert.equal(f.Recommends, 'fonts-noto-color-emoji');
});

/** For each path, the installed package holding it; dpkg knows a file under one name only (/lib or /usr/lib). */
function packagesOwning(paths) {
  const names = (p) => [p, realpathSync(p)].flatMap((n) => [n, n.startsWith('/usr/') ? n.slice(4) : `/usr${n}`]);
  // One dpkg run for all: it answers for the names it knows and complains about the rest.
  const r = spawnSync('dpkg', ['-S', ...new Set(paths.flatMap(names))], { encoding: 'utf8' });
  const owner = new Map();
  for (const line of r.stdout.split('\n')) {
    const m = line.match(/^([^:,\s]+)(?::[a-z0-9]+)?: (\/.+)$/);
    if (m) owner.set(m[2], m[1]);
  }
  return paths.map((p) => names(p).map((n) => owner.get(n)).find(Boolean) ?? null);
}

test('Depends covers the media engine\'s libraries', () => {
  const depends = controlFields()
    .Depends.split(',')
    .map((d) => d.trim());
  const depended = (pkg) => depends.some((d) => d === pkg || d.startsWith(`${pkg} (`));
  // What the engine decodes and writes with, by the names Debian 12 gives them.
  for (const lib of [/^libheif1 \(>= /, /^libpoppler-cpp0v5 \(>= /, /^libpoppler126 \(>= /, /^libpoppler-glib8 \(>= /, /^liblcms2-2 \(>= /, /^libcairo2 \(>= /]) {
    assert.ok(depends.some((d) => lib.test(d)), `${lib} in ${depends.join(', ')}`);
  }
  // And every library the engine itself needs, found as the dynamic linker finds it.
  const engine = tree.at(`usr/lib/${PACKAGE}/${ENGINE}`);
  const needed = [...execFileSync('objdump', ['-p', engine], { encoding: 'utf8' }).matchAll(/^\s+NEEDED\s+(\S+)$/gm)].map((m) => m[1]);
  assert.ok(needed.includes('libheif.so.1'), `the engine needs libheif: ${needed}`);
  const resolved = new Map(
    [...execFileSync('ldd', [engine], { encoding: 'utf8' }).matchAll(/^\s+(?:(\S+) => )?(\/\S+) \(/gm)].map((m) => [m[1] ?? basename(m[2]), m[2]]),
  );
  for (const soname of needed) assert.ok(resolved.has(soname), `${soname} found by ldd`);
  const owners = packagesOwning(needed.map((n) => resolved.get(n)));
  needed.forEach((soname, i) => {
    assert.ok(owners[i], `the package holding ${resolved.get(soname)}`);
    assert.ok(depended(owners[i]), `${soname} (${owners[i]}) in ${depends.join(', ')}`);
  });
});

test('the files a user needs, and nothing for tests', () => {
  const files = fileList();
  const icons = [16, 24, 32, 48, 64, 256].map((s) => `usr/share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`);
  const expected = [
    `usr/bin/${PACKAGE}`,
    `usr/share/applications/${APP_ID}.desktop`,
    `usr/share/doc/${PACKAGE}/changelog.gz`,
    `usr/share/doc/${PACKAGE}/copyright`,
    ...icons,
    `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
    `usr/share/man/man1/${PACKAGE}.1.gz`,
    `usr/share/metainfo/${APP_ID}.metainfo.xml`,
    // The media engine (the web-process extension), in the private folder beside bin/.
    `usr/lib/${PACKAGE}/${ENGINE}`,
  ].sort();
  assert.deepEqual(files, expected);

  // The test-only pages are resources under /test/ (tests/harness-pages): none ships, by key or by name.
  const testPages = readdirSync(join(sourceDir, 'tests/harness-pages')).filter((n) => n.endsWith('.html'));
  assert.ok(testPages.includes('engine-frame.html'), `the test pages: ${testPages}`);
  for (const file of files.filter((f) => lstatSync(tree.at(f)).isFile())) {
    const bytes = readFileSync(tree.at(file));
    assert.equal(bytes.indexOf('/test/'), -1, `${file} holds a resource under /test/`);
    for (const page of testPages) assert.equal(bytes.indexOf(page), -1, `${file} holds ${page}`);
  }
  const program = readFileSync(tree.at(`usr/bin/${PACKAGE}`));
  assert.ok(program.indexOf('/index.html') >= 0);
});

test("the changelog's latest entry and the manual page carry the version", () => {
  const cases = [
    ['changelog', `usr/share/doc/${PACKAGE}/changelog.gz`, new RegExp(`^${PACKAGE} \\(([^)]+)\\) `)],
    ['manual page', `usr/share/man/man1/${PACKAGE}.1.gz`, /^\.TH \S+ \d+ "[^"]*" "([^"]*)"/m],
  ];
  for (const [name, path, pattern] of cases) {
    const text = gunzipSync(readFileSync(tree.at(path))).toString('utf8');
    assert.equal(text.match(pattern)?.[1], VERSION, name);
  }
});

test('each icon is as large as its folder says', () => {
  for (const s of [16, 24, 32, 48, 64, 256]) {
    const png = readFileSync(tree.at(`usr/share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`));
    assert.equal(png.toString('latin1', 12, 16), 'IHDR');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [s, s], `${s}x${s}`);
  }
  const svg = readFileSync(tree.at(`usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`), 'utf8');
  assert.match(svg, /<svg[^>]+viewBox="0 0 256 256"/);
});

test('lintian finds no error', () => {
  const r = spawnSync('lintian', ['--fail-on', 'error', '--no-tag-display-limit', deb], { encoding: 'utf8' });
  console.log(r.stdout.trim() || '(lintian: nothing to report)');
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.doesNotMatch(r.stdout, /^E: /m);
});
