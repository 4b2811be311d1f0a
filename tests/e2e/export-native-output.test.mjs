// Outputs written by the media engine into a temporary file the main program
// staged in its own folder: only the path the dialog answered can be
// committed to, nothing is visible at the target until the commit, and an
// abandoned, failed or orphaned output leaves neither a file nor its
// temporary file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, removeFixtureDir } from './lib/fixtures.mjs';
import { ensureDir } from './lib/export-fixtures.mjs';

const BAD_CALL = 'Llamada no válida al motor de imágenes.';
let app;
let dir;
let out;
let target;

/** Asks the shell for the save path (the seam answers `target`), then stages an output through the engine. */
function open(archive) {
  return app.exec(
    (filename, a) =>
      window.__rtvChannel.request('choose_output_path', { filename }).then(
        () =>
          new Promise((resolve) =>
            window.__rtvMedia.outputOpen({ archive: a }, (error, id) => resolve(error === null ? { id } : { error })),
          ),
      ),
    // The answer's extension, so the dialog grants the answer as it stands.
    'x.zip',
    archive,
  );
}

function commit(id, path) {
  return app.exec(
    (i, p) => new Promise((resolve) => window.__rtvMedia.outputCommit({ output: i, path: p }, (error) => resolve(error))),
    id,
    path,
  );
}

const listing = () => readdirSync(out).sort();
/** The temporary files of staged outputs in the program's own folder. */
const staged = () => readdirSync(app.localData).filter((n) => n.startsWith('.output.'));

/** Polls a condition on this side until it holds (10 s at most). */
async function until(condition) {
  for (const end = Date.now() + 10000; !condition(); ) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  dir = makeFixtureDir('rtv-native-output-');
  out = ensureDir(join(dir, 'chosen'));
  target = join(out, 'result.zip');
  app = await launch({ saveAnswer: target });
});

after(async () => {
  await app?.close();
  if (dir) removeFixtureDir(dir);
});

describe('the output transport', () => {
  it('commits only to the path the dialog answered', async () => {
    writeFileSync(target, 'OLD');
    for (const path of [join(out, 'sibling.zip'), 'result.zip', join(out, '..', 'result.zip')]) {
      const output = await open(true);
      assert.ok(output.id > 0, JSON.stringify(output));
      assert.equal(await commit(output.id, path), 'No se pudo guardar el resultado.', path);
    }
    assert.deepEqual(listing(), ['result.zip']);
    assert.equal(readFileSync(target, 'utf8'), 'OLD');
    // A refused commit abandons the output (a message without answer).
    await until(() => staged().length === 0);
  });

  it('shows nothing at the target until the commit; an abandon leaves the old bytes', async () => {
    writeFileSync(target, 'OLD');
    const first = await open(true);
    assert.ok(first.id > 0, JSON.stringify(first));
    assert.deepEqual(listing(), ['result.zip'], 'staged away from the target folder');
    assert.equal(staged().length, 1);
    await app.exec((i) => window.__rtvMedia.outputAbandon({ output: i }), first.id);
    // The abandon message has no answer: wait for the temporary file to go.
    await until(() => staged().length === 0);
    assert.equal(readFileSync(target, 'utf8'), 'OLD');

    const second = await open(true);
    assert.equal(await commit(second.id, target), null);
    assert.deepEqual(listing(), ['result.zip']);
    assert.deepEqual(staged(), []);
    // An empty archive: just the end of the central directory.
    const bytes = readFileSync(target);
    assert.equal(bytes.length, 22);
    assert.equal(bytes.readUInt32LE(0), 0x06054b50);
    // Committed once: the id is gone, a second commit is refused.
    assert.equal(await commit(second.id, target), BAD_CALL);
  });

  it('a reload abandons the outputs the old page left open', async () => {
    const opened = await open(false);
    assert.ok(opened.id > 0);
    assert.equal(staged().length, 1);
    await app.reload();
    assert.deepEqual(staged(), []);
    assert.deepEqual(listing(), ['result.zip']);
  });
});
