// Imports and includes run one way, from the controller down to the shared
// layers: a subsystem never reaches up into one that uses it, and portable
// C++ never includes platform or web-view headers. Worker scripts named by
// `new URL('…', import.meta.url)` count as imports.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, extname, join, normalize, relative, sep } from 'node:path';
import { test } from 'node:test';

const root = new URL('../..', import.meta.url).pathname;

// What each page folder may import besides itself (packages are free).
const PAGE_ALLOWED = {
  ui: ['export', 'edit', 'input', 'page', 'compose', 'bridge', 'codec', 'values', 'resources', 'web'],
  export: ['input', 'page', 'compose', 'bridge', 'codec', 'values', 'resources'],
  edit: ['page', 'compose', 'bridge', 'codec', 'values', 'resources'],
  input: ['page', 'compose', 'bridge', 'codec', 'values', 'resources'],
  page: ['compose', 'bridge', 'codec', 'values'],
  compose: ['bridge', 'codec', 'values', 'resources'],
  bridge: ['codec', 'values'],
  codec: ['values'],
  web: [],
};

// What each C++ folder may include besides itself, and which system headers it must not.
const NATIVE_ALLOWED = {
  common: { folders: ['values'], banned: /^(gtk|gdk|glib|gio|webkit|webkit2|jsc|wpe)\b/ },
  media: { folders: ['common', 'values'], banned: /^(gtk|gdk|webkit|webkit2|jsc)\b/ },
  protocol: { folders: ['common', 'values'], banned: /^(gtk|gdk|glib|gio|webkit|webkit2|jsc)\b/ },
  webext: { folders: ['media', 'common', 'protocol', 'values'], banned: /^(gtk|gdk)\// },
  shell: { folders: ['common', 'protocol', 'values'], banned: /^(gtk|gdk|glib|gio|webkit|webkit2|jsc)\b/ },
  'shell/gtk': { folders: ['shell', 'common', 'protocol', 'values'], banned: null },
};

function files(dir, kinds) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name), kinds) : kinds.has(extname(e.name)) ? [join(dir, e.name)] : [],
  );
}

const topFolder = (path) => relative(root, path).split(sep)[0];

/** Relative specifiers of a page source: imports, re-exports, dynamic imports and worker URLs. */
export function pageSpecifiers(text) {
  const found = [];
  const patterns = [
    /(?:^|[\s;])(?:import|export)\s[^'";]*?from\s*['"]([^'"]+)['"]/g,
    /(?:^|[\s;])import\s*['"]([^'"]+)['"]/g,
    /import\(\s*['"]([^'"]+)['"]\s*\)/g,
    /new URL\(\s*['"]([^'"]+)['"]\s*,\s*import\.meta\.url\s*\)/g,
  ];
  for (const p of patterns) for (const m of text.matchAll(p)) found.push(m[1]);
  return found.filter((s) => s.startsWith('.'));
}

function pageViolations() {
  const out = [];
  for (const [folder, allowed] of Object.entries(PAGE_ALLOWED)) {
    for (const file of files(join(root, folder), new Set(['.ts', '.mts', '.js']))) {
      for (const spec of pageSpecifiers(readFileSync(file, 'utf8'))) {
        const target = topFolder(normalize(join(dirname(file), spec.split('?')[0])));
        if (target !== folder && !allowed.includes(target)) out.push(`${relative(root, file)} → ${spec}`);
      }
    }
  }
  return out;
}

// Every header of the C++ folders, by path relative to the root.
function nativeIndex() {
  const headers = Object.keys(NATIVE_ALLOWED)
    .filter((f) => !f.includes('/'))
    .concat(['values'])
    .flatMap((f) => files(join(root, f), new Set(['.hpp', '.h', '.in'])));
  return headers.map((h) => relative(root, h).replace(/\.in$/, ''));
}

function nativeFolder(path) {
  const rel = relative(root, path);
  return rel.startsWith(`shell${sep}gtk${sep}`) ? 'shell/gtk' : rel.split(sep)[0];
}

function nativeViolations() {
  const index = nativeIndex();
  const out = [];
  for (const [folder, rule] of Object.entries(NATIVE_ALLOWED)) {
    for (const file of files(join(root, folder), new Set(['.cpp', '.hpp', '.h']))) {
      if (nativeFolder(file) !== folder) continue;
      for (const m of readFileSync(file, 'utf8').matchAll(/^\s*#\s*include\s*([<"])([^>"]+)[>"]/gm)) {
        const [, kind, name] = m;
        if (kind === '<') {
          if (rule.banned?.test(name)) out.push(`${relative(root, file)} → <${name}>`);
          continue;
        }
        // Beside the file first, else any header whose path ends with the name.
        const beside = relative(root, normalize(join(dirname(file), name)));
        const target = index.includes(beside) ? beside : index.find((h) => h === name || h.endsWith(`/${name}`));
        if (!target) continue; // generated (shared_values.hpp) or a test's own
        const to = target.startsWith('shell/gtk/') ? 'shell/gtk' : target.split('/')[0];
        if (to !== folder && !rule.folders.includes(to)) out.push(`${relative(root, file)} → "${name}" (${target})`);
      }
    }
  }
  return out;
}

test('page specifiers are read from every way of importing', () => {
  const text = [
    "import { a } from '../export/a';",
    "import type { B } from '../compose/b';",
    "export { c } from './c';",
    "import '../ui/style.css';",
    "const m = await import('../edit/m');",
    "new Worker(new URL('../codec/encode-worker.ts', import.meta.url), { type: 'module' });",
    "import { jsPDF } from 'jspdf';",
  ].join('\n');
  assert.deepEqual(pageSpecifiers(text), ['../export/a', '../compose/b', './c', '../ui/style.css', '../edit/m', '../codec/encode-worker.ts']);
});

test('page folders import only the layers below them', () => {
  assert.deepEqual(pageViolations(), []);
});

test('C++ folders include only the layers below them and no platform headers where portable', () => {
  assert.deepEqual(nativeViolations(), []);
});
