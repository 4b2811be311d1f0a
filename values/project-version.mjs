// The program's version as CMake's project() in CMakeLists.txt states it, for
// the page's build (Vite's define) and for tests: both also run without CMake.
import { readFileSync } from 'node:fs';

/** The VERSION of the project() command in a CMakeLists.txt text, or null. */
export function versionFromCMakeLists(text) {
  const project = /^[ \t]*project[ \t]*\(([^)]*)\)/im.exec(text);
  const version = project && /(?:^|\s)VERSION\s+(\d+(?:\.\d+){0,3})(?=\s|$)/.exec(project[1]);
  return version ? version[1] : null;
}

/** The version of this source tree. */
export function projectVersion() {
  const file = new URL('../CMakeLists.txt', import.meta.url);
  const version = versionFromCMakeLists(readFileSync(file, 'utf8'));
  if (!version) throw new Error(`no VERSION in project() of ${file.pathname}`);
  return version;
}
