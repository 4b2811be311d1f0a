// The engine's options and the channel's operations are named once, in
// protocol/*.json: a name changed on one side only (the page, the engine's
// reader, the router) must fail the type check or the C++ compile. Each case
// copies the sources involved into a temporary tree, changes one text,
// generates from the copy's descriptions and checks what builds.
//   RTV_BUILD_DIR: the build tree (for shared_values.hpp); RTV_CXX: the C++ compiler.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { root } from '../layers/source-tree.mjs';

const build = resolve(process.env.RTV_BUILD_DIR ?? join(root, 'build'));
const cxx = process.env.RTV_CXX ?? 'c++';
const COPIED = ['protocol', 'webext', 'shell', 'common', 'values', 'bridge', 'media/decode/raster_limits.hpp'];

function run(command, args, cwd) {
  const r = spawnSync(command, args, { cwd, encoding: 'utf8' });
  return { ok: r.status === 0, output: `${r.stdout}${r.stderr}`.slice(0, 2000) };
}

/** What builds in a copy of the tree with `edits` ([file, text, replacement]) made. */
function buildsWith(edits) {
  const dir = mkdtempSync(join(tmpdir(), 'rtv-contract-'));
  try {
    for (const part of COPIED) cpSync(join(root, part), join(dir, part), { recursive: true });
    rmSync(join(dir, 'bridge/generated'), { recursive: true, force: true });
    for (const [file, text, replacement] of edits) {
      const path = join(dir, file);
      const before = readFileSync(path, 'utf8');
      assert.ok(before.includes(text), `${file} holds ${text}`);
      writeFileSync(path, before.replace(text, replacement));
    }
    const generated = run(process.execPath, [join(dir, 'protocol/generate.mjs'), '--cpp', join(dir, 'gen')], dir);
    assert.ok(generated.ok, generated.output);
    writeFileSync(
      join(dir, 'tsconfig.json'),
      JSON.stringify({
        compilerOptions: {
          target: 'ES2022',
          module: 'ESNext',
          moduleResolution: 'Bundler',
          resolveJsonModule: true,
          lib: ['ES2022', 'DOM', 'DOM.Iterable'],
          strict: true,
          noEmit: true,
          isolatedModules: true,
          skipLibCheck: true,
          types: [],
        },
        files: ['bridge/media.ts', 'bridge/shell.ts'],
      }),
    );
    const includes = ['webext', 'media', 'protocol', 'gen', 'shell', 'common', 'values'].map((d) => `-I${join(dir, d)}`);
    includes.push(`-I${join(build, 'generated/values')}`);
    const compile = (file) => run(cxx, ['-std=c++2b', '-fsyntax-only', '-Werror=switch', ...includes, join(dir, file)], dir);
    return {
      ts: run(process.execPath, [join(root, 'node_modules/typescript/bin/tsc'), '-p', join(dir, 'tsconfig.json')], dir),
      engine: compile('webext/engine_call.cpp'),
      router: compile('shell/command_router.cpp'),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const cases = [
  { name: 'the tree as it is', edits: [], fails: [] },
  {
    name: 'the page renames an engine option',
    edits: [['bridge/media.ts', 'm.heicOpen({ bytes, name: file.name }', 'm.heicOpen({ bytes, fileName: file.name }']],
    fails: ['ts'],
  },
  {
    name: 'the reader reads a field the description does not have',
    edits: [['webext/engine_call.cpp', 'a.name = r.read(f::name);', 'a.name = r.read(f::file_name);']],
    fails: ['engine'],
  },
  {
    name: 'the reader reads a field by a name of its own',
    edits: [['webext/engine_call.cpp', 'a.name = r.read(f::name);', 'a.name = r.text("fileName");']],
    fails: ['engine'],
  },
  {
    name: "the reader reads another object's field",
    edits: [['webext/engine_call.cpp', 'a.name = r.read(f::name);', 'a.name = r.read(spec::output_commit::path);']],
    fails: ['engine'],
  },
  {
    name: 'the description renames an option: both sides are stale',
    edits: [['protocol/engine.json', '"name": { "type": "text" }', '"fileName": { "type": "text" }']],
    fails: ['ts', 'engine'],
  },
  {
    name: 'the description renames a property of the engine',
    edits: [['protocol/engine.json', '"cores": {', '"coreCount": {']],
    fails: ['ts'],
  },
  {
    name: 'the page names an operation the channel does not have',
    edits: [['bridge/shell.ts', "invoke('take_opened_files', {})", "invoke('take_opened_file', {})"]],
    fails: ['ts'],
  },
  {
    name: 'the router names an operation the channel does not have',
    edits: [['shell/command_router.cpp', 'case Operation::take_opened_files:', 'case Operation::take_opened_file:']],
    fails: ['router'],
  },
  {
    name: 'the page renames an argument of an operation',
    edits: [['bridge/shell.ts', "invoke('choose_output_path', { filename })", "invoke('choose_output_path', { fileName: filename })"]],
    fails: ['ts'],
  },
  {
    name: 'the router reads an argument the description does not have',
    edits: [['shell/command_router.cpp', 'channel::choose_output_path::arg::kFilename', 'channel::choose_output_path::arg::kFileName']],
    fails: ['router'],
  },
  {
    name: 'the description renames an argument: both sides are stale',
    edits: [['protocol/channel.json', '"filename": {', '"fileName": {']],
    fails: ['ts', 'router'],
  },
  {
    name: 'the page reads an answer the description does not have',
    edits: [['bridge/shell.ts', "typeof answer?.notice === 'string' ? answer.notice", "typeof answer?.text === 'string' ? answer.text"]],
    fails: ['ts'],
  },
  {
    name: 'the description adds an operation the router does not handle',
    edits: [['protocol/channel.json', '"operations": {', '"operations": {\n    "take_nothing": { "doc": "", "answer": { "type": "none" } },']],
    fails: ['router'],
  },
];

for (const { name, edits, fails } of cases) {
  test(name, () => {
    const result = buildsWith(edits);
    for (const [side, { ok, output }] of Object.entries(result)) {
      assert.equal(!ok, fails.includes(side), `${side} ${ok ? 'built' : 'failed'}:\n${output}`);
    }
  });
}
