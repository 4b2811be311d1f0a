// The built Debian package and its contents unpacked into a temporary folder.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { projectVersion } from '../../values/project-version.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.RTV_SOURCE_DIR ?? resolve(here, '../..');
export const VERSION = projectVersion();
export const deb = process.env.RTV_DEB ?? join(sourceDir, 'build', `rerar-talvea-vovi_${VERSION}_amd64.deb`);
export const APP_ID = 'rev.odudadeduzorora.vuzodozazavodud';
export const PACKAGE = 'rerar-talvea-vovi';

export function requireDeb() {
  if (!existsSync(deb)) throw new Error(`build the package first (cmake --build build --target package): ${deb} is missing`);
  return deb;
}

/** dpkg -x into a fresh folder; call the returned remove() when done. */
export function unpack() {
  const root = mkdtempSync(join(tmpdir(), 'rtv-deb-'));
  execFileSync('dpkg', ['-x', requireDeb(), root]);
  return { root, at: (path) => join(root, path), remove: () => rmSync(root, { recursive: true, force: true }) };
}

/** The control fields, as dpkg-deb -I shows them. */
export function controlFields() {
  const text = execFileSync('dpkg-deb', ['-f', requireDeb()], { encoding: 'utf8' });
  const fields = {};
  let last = null;
  for (const line of text.split('\n')) {
    if (/^\s/.test(line) && last) fields[last] += `\n${line}`;
    else if (line.includes(':')) {
      last = line.slice(0, line.indexOf(':'));
      fields[last] = line.slice(line.indexOf(':') + 1).trim();
    }
  }
  return fields;
}

/** Regular files and links of the package, without the leading "./". */
export function fileList() {
  const text = execFileSync('dpkg-deb', ['-c', requireDeb()], { encoding: 'utf8' });
  return text
    .split('\n')
    .filter((l) => l && !l.startsWith('d'))
    .map((l) => l.slice(l.indexOf('./') + 2).replace(/ -> .*$/, ''))
    .sort();
}
