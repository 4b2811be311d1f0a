// The program's source folders, read from the tree rather than listed by
// hand: a folder added to the program is looked at, and a rule naming a
// folder that is gone is noticed. Shared by the layer and value checks.
import { existsSync, readdirSync } from 'node:fs';
import { extname, join } from 'node:path';

export const root = new URL('../..', import.meta.url).pathname;

// Top-level folders that hold sources but are not the program.
const NOT_PROGRAM = new Set(['tests', 'tools', 'bench', 'fuzz', 'node_modules']);

/** Files under `dir` whose extension is in `kinds`; a missing folder is an error, not an empty list. */
export function sourceFiles(dir, kinds) {
  if (!existsSync(dir)) throw new Error(`no folder ${dir}`);
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sourceFiles(join(dir, e.name), kinds) : kinds.has(extname(e.name)) ? [join(dir, e.name)] : [],
  );
}

/** Top-level folders of the program holding a file of `kinds`, sorted; hidden folders and build trees are skipped. */
export function programFolders(kinds) {
  return readdirSync(root, { withFileTypes: true })
    .filter((e) => e.isDirectory() && !e.name.startsWith('.') && !NOT_PROGRAM.has(e.name))
    .filter((e) => !existsSync(join(root, e.name, 'CMakeCache.txt')))
    .map((e) => e.name)
    .filter((name) => sourceFiles(join(root, name), kinds).length > 0)
    .sort();
}
