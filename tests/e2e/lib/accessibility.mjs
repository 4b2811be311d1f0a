// The page as assistive technology gets it: one element read from outside the
// program through the accessibility tree (AT-SPI) by tools/page_text.py.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { APP_ID, sourceDir } from './program.mjs';

const PAGE_TEXT = join(sourceDir, 'tests/e2e/tools/page_text.py');

/**
 * What the tree says of the page's element `id` ({ text, name, role, states,
 * attrs }) once its text, or with `attr` that attribute, matches `match` (a
 * regular expression's source). `env` is the program's, with its session bus.
 */
export function accessibleElement(env, id, { match = '', attr, timeout = 60 } = {}) {
  const args = [PAGE_TEXT, APP_ID, id, '--match', match, '--timeout', String(timeout)];
  if (attr) args.push('--attr', attr);
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/python3', args, { env, encoding: 'utf8' }, (error, stdout, stderr) => {
      const seen = stdout ? JSON.parse(stdout) : undefined;
      if (error) reject(new Error(`#${id} never matched /${match}/${attr ? ` in ${attr}` : ''}: last seen ${JSON.stringify(seen)}; ${stderr}`));
      else resolve(seen);
    });
  });
}
