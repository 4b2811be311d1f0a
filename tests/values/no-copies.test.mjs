// Every text and every distinctive number of values/shared.json lives in the
// table only: a copy written back into the program's C++ or TypeScript would
// drift from it unnoticed. Tests keep their own expected values.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { test } from 'node:test';
import { programFolders, root, sourceFiles } from '../layers/source-tree.mjs';

const table = JSON.parse(readFileSync(join(root, 'values/shared.json'), 'utf8'));
const kinds = new Set(['.ts', '.mts', '.mjs', '.js', '.cpp', '.hpp', '.h', '.html']);

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** How a copy of a value looks in source text, or null for a number too plain to tell (20, 74, 3000). */
function copyPattern(value) {
  if (typeof value === 'number') {
    const digits = String(value);
    if (digits.replace('.', '').length < 5) return null;
    // Digit separators as either language writes them: 268_435_456, 268'435'456.
    const spelled = [...digits].map((c) => (c === '.' ? '\\.' : c)).join("[_']?");
    return new RegExp(`(?<![\\d.])${spelled}(?![\\d])`);
  }
  const at = value.indexOf('{name}');
  if (at < 0) return new RegExp(escape(value));
  // A template's fixed start, ending a literal or followed by an interpolation.
  return new RegExp(`${escape(value.slice(0, at))}(?:["'\`]|\\$\\{)`);
}

test('copy patterns', () => {
  const cases = [
    ['a text', 'No se pudo guardar el resultado.', ["'No se pudo guardar el resultado.'"], ["'No se pudo guardar el resultado:'"]],
    ['a template in C++ and TS', 'No se pudo leer {name}.', ['"No se pudo leer " + name', '`No se pudo leer ${entry.name}.`'], ["'No se pudo leer la imagen.'"]],
    ['a large number', 268435456, ['268_435_456', "268'435'456", '= 268435456;'], ['2684354560', '1.268435456']],
    ['a real number', 595.28, ['A4_WIDTH = 595.28;'], ['595.285', '1595.28']],
  ];
  for (const [name, value, found, missed] of cases) {
    const pattern = copyPattern(value);
    for (const text of found) assert.match(text, pattern, name);
    for (const text of missed) assert.doesNotMatch(text, pattern, name);
  }
  assert.equal(copyPattern(74), null);
});

test('no value of the table is copied into the program', () => {
  const folders = programFolders(kinds);
  // The program's folders, C++ and page alike, as the tree holds them.
  for (const f of ['shell', 'media', 'export', 'ui']) assert.ok(folders.includes(f), `${f} in ${folders}`);
  const files = folders.flatMap((f) => sourceFiles(join(root, f), kinds));
  assert.ok(files.length > 50, 'the source folders were found');
  const copies = [];
  for (const [group, entries] of Object.entries(table)) {
    for (const [key, value] of Object.entries(entries)) {
      const pattern = copyPattern(value);
      if (!pattern) continue;
      for (const file of files) {
        readFileSync(file, 'utf8')
          .split('\n')
          .forEach((line, i) => {
            if (pattern.test(line)) copies.push(`${relative(root, file)}:${i + 1} copies ${group}.${key}`);
          });
      }
    }
  }
  assert.deepEqual(copies, []);
});
