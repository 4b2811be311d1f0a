// Imports and includes run one way, from the controller down to the shared
// layers: a subsystem never reaches up into one that uses it, and portable
// C++ never includes platform or web-view headers, and no page file imports
// itself back around a circle. Worker scripts named by
// `new URL('…', import.meta.url)` count as imports. The rules below must name
// exactly the folders the tree holds.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative, sep } from 'node:path';
import { test } from 'node:test';
import { programFolders, root, sourceFiles } from './source-tree.mjs';

const PAGE_KINDS = new Set(['.ts', '.mts', '.js']);
const NATIVE_KINDS = new Set(['.cpp', '.hpp', '.h']);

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
  values: [],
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
  values: { folders: [], banned: /^(gtk|gdk|glib|gio|webkit|webkit2|jsc|wpe)\b/ },
};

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
    for (const file of sourceFiles(join(root, folder), PAGE_KINDS)) {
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
    .flatMap((f) => sourceFiles(join(root, f), new Set(['.hpp', '.h', '.in'])));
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
    for (const file of sourceFiles(join(root, folder), NATIVE_KINDS)) {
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

/** Each page file and the page files it imports (specifiers without an extension name a TypeScript file). */
function pageImports() {
  const all = new Set(programFolders(PAGE_KINDS).flatMap((f) => sourceFiles(join(root, f), PAGE_KINDS)));
  const resolve = (from, spec) => {
    const base = normalize(join(dirname(from), spec.split('?')[0]));
    return [base, `${base}.ts`, `${base}.mts`, `${base}.js`, join(base, 'index.ts')].find((c) => all.has(c));
  };
  const graph = new Map();
  for (const file of all) {
    const targets = pageSpecifiers(readFileSync(file, 'utf8')).map((s) => resolve(file, s)).filter(Boolean);
    graph.set(relative(root, file), [...new Set(targets.map((t) => relative(root, t)))]);
  }
  return graph;
}

/** The circles of an import graph (file → files it imports): each a list of files, sorted, that reach one another. */
export function importCircles(graph) {
  // Tarjan's strongly connected components.
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const part = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      part.push(w);
    } while (w !== v);
    if (part.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(part.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return circles.sort();
}

test('the rules name exactly the folders of the tree', () => {
  assert.deepEqual(Object.keys(PAGE_ALLOWED).sort(), programFolders(PAGE_KINDS), 'page folders');
  const native = Object.keys(NATIVE_ALLOWED);
  assert.deepEqual(native.filter((f) => !f.includes('/')).sort(), programFolders(NATIVE_KINDS), 'C++ folders');
  const named = [...native, ...Object.values(PAGE_ALLOWED).flat(), ...Object.values(NATIVE_ALLOWED).flatMap((r) => r.folders)];
  assert.deepEqual([...new Set(named)].filter((f) => !existsSync(join(root, f))), [], 'folders the rules name but the tree lacks');
});

test('import circles are found', () => {
  const cases = [
    ['none', { a: ['b'], b: ['c'], c: [] }, []],
    ['two files', { a: ['b'], b: ['a'], c: ['a'] }, [['a', 'b']]],
    ['around three', { a: ['b'], b: ['c'], c: ['a', 'd'], d: [] }, [['a', 'b', 'c']]],
    ['itself', { a: ['a'], b: ['a'] }, [['a']]],
    ['two apart', { a: ['b'], b: ['a'], c: ['d'], d: ['c'] }, [['a', 'b'], ['c', 'd']]],
  ];
  for (const [name, edges, circles] of cases) assert.deepEqual(importCircles(new Map(Object.entries(edges))), circles, name);
});

test('no page file imports itself back, directly or around a circle', () => {
  const graph = pageImports();
  assert.ok(graph.get('export/save-pipeline.ts')?.includes('export/save-sink.ts'), 'imports are resolved to files');
  assert.deepEqual(importCircles(graph), []);
});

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
