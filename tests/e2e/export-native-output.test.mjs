// Outputs written by the media engine into a temporary file the main program
// opened beside the chosen path: only that path can be opened, nothing is
// visible at the target until the commit, and an abandoned, failed or orphaned
// output leaves neither a file nor its temporary file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, removeFixtureDir } from './lib/fixtures.mjs';
import { ensureDir } from './lib/export-fixtures.mjs';

let app;
let dir;
let out;
let target;

/** Asks the shell for the save path (the seam answers `target`), then opens it through the engine. */
function open(path, archive) {
  return app.exec(
    (filename, p, a) =>
      window.__rtvChannel.request('choose_output_path', { filename }).then(
        () =>
          new Promise((resolve) =>
            window.__rtvMedia.outputOpen(p, a, (error, id) => resolve(error === null ? { id } : { error })),
          ),
      ),
    archive ? 'x.zip' : 'x.png',
    path,
    archive,
  );
}

function commit(id) {
  return app.exec(
    (i) => new Promise((resolve) => window.__rtvMedia.outputCommit(i, (error) => resolve(error))),
    id,
  );
}

const listing = () => readdirSync(out).sort();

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
  it('opens only the path the dialog answered', async () => {
    for (const path of [join(out, 'sibling.zip'), 'result.zip', join(out, '..', 'result.zip')]) {
      assert.deepEqual(await open(path, true), { error: 'No se pudo guardar el resultado.' }, path);
    }
    assert.deepEqual(listing(), []);
  });

  it('shows nothing at the target until the commit; an abandon leaves the old bytes', async () => {
    writeFileSync(target, 'OLD');
    const first = await open(target, true);
    assert.ok(first.id > 0, JSON.stringify(first));
    assert.equal(listing().length, 2, 'the temporary file lies beside the target');
    await app.exec((i) => window.__rtvMedia.outputAbandon(i), first.id);
    // The abandon message has no answer: wait for the temporary file to go.
    await until(() => listing().length === 1);
    assert.deepEqual(listing(), ['result.zip']);
    assert.equal(readFileSync(target, 'utf8'), 'OLD');

    const second = await open(target, true);
    assert.equal(await commit(second.id), null);
    assert.deepEqual(listing(), ['result.zip']);
    // An empty archive: just the end of the central directory.
    const bytes = readFileSync(target);
    assert.equal(bytes.length, 22);
    assert.equal(bytes.readUInt32LE(0), 0x06054b50);
    // Committed once: a second commit is refused.
    assert.equal(await commit(second.id), 'No se pudo guardar el resultado.');
  });

  it('a staged output appears at the chosen path only when committed', async () => {
    writeFileSync(target, 'OLD');
    const staged = await app.exec(
      () => new Promise((resolve) => window.__rtvMedia.outputOpen(null, true, (error, id) => resolve({ error, id }))),
    );
    assert.equal(staged.error, null);
    assert.deepEqual(listing(), ['result.zip'], 'staged away from the target folder');
    const refused = await app.exec(
      (i, p) => new Promise((resolve) => window.__rtvMedia.outputCommit(i, (error) => resolve(error), p)),
      staged.id,
      join(out, 'elsewhere.zip'),
    );
    assert.equal(refused, 'No se pudo guardar el resultado.');
    assert.equal(readFileSync(target, 'utf8'), 'OLD');
    const again = await app.exec(
      () => new Promise((resolve) => window.__rtvMedia.outputOpen(null, true, (error, id) => resolve({ error, id }))),
    );
    const done = await app.exec(
      (i, p) => new Promise((resolve) => window.__rtvMedia.outputCommit(i, (error) => resolve(error), p)),
      again.id,
      target,
    );
    assert.equal(done, null);
    assert.equal(readFileSync(target).readUInt32LE(0), 0x06054b50, 'the empty archive replaced the old bytes');
    assert.deepEqual(listing(), ['result.zip']);
  });

  it('a reload abandons the outputs the old page left open', async () => {
    const opened = await open(target, false);
    assert.ok(opened.id > 0);
    assert.equal(listing().length, 2);
    await app.reload();
    assert.deepEqual(listing(), ['result.zip']);
  });
});
