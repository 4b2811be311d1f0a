// The page and the tests read the version from project() in CMakeLists.txt
// without CMake; CTest passes CMake's own reading to hold them against.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { projectVersion, versionFromCMakeLists } from '../../values/project-version.mjs';

test('the version read from CMakeLists.txt is the one CMake configured', () => {
  assert.ok(process.env.RTV_PROJECT_VERSION, 'run through ctest, which passes CMake\'s PROJECT_VERSION');
  assert.equal(projectVersion(), process.env.RTV_PROJECT_VERSION);
});

test('project() lines', () => {
  const cases = [
    ['one line', 'project(app VERSION 1.2.3 LANGUAGES CXX)', '1.2.3'],
    ['upper-case command', 'PROJECT(app VERSION 4.5)', '4.5'],
    ['spread over lines', 'project(\n  app\n  VERSION 0.88.2\n  LANGUAGES CXX)', '0.88.2'],
    ['after other commands', 'cmake_minimum_required(VERSION 3.25)\nproject(app VERSION 2.0.1)', '2.0.1'],
    ['a commented-out project() first', '# project(old VERSION 9.9.9)\nproject(app VERSION 1.0.0)', '1.0.0'],
    ['no VERSION', 'cmake_minimum_required(VERSION 3.25)\nproject(app LANGUAGES CXX)', null],
    ['VERSION inside a name', 'project(appVERSION 1.0 LANGUAGES CXX)', null],
    ['no project()', 'cmake_minimum_required(VERSION 3.25)', null],
  ];
  for (const [name, text, expected] of cases) assert.equal(versionFromCMakeLists(text), expected, name);
});
