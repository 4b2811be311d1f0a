// The two ways a save ends without a file: the user cancels the dialog (no
// message at all), or the shell cannot write (the fallback message).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { readdirSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { chooseBackground } from './input-helpers.mjs';
import { MARCH_5_2024, existsSync, markStatus, pressDownload, stagedOutputs, untilNothingStaged } from './lib/export-fixtures.mjs';

let dir;
const apps = [];

before(() => {
  dir = makeFixtureDir('rtv-export-dialog-');
});

after(async () => {
  for (const app of apps) await app.close();
  if (dir) removeFixtureDir(dir);
});

describe('cancelling the save dialog', () => {
  it('writes nothing and shows nothing; the button gets its label back', async () => {
    const app = await launch({ saveAnswer: 'cancel' });
    apps.push(app);
    await chooseBackground(app, makeJpeg(join(dir, 'photo.jpg'), { dateTimeOriginal: MARCH_5_2024 }));
    const before = readdirSync(dir);
    for (const button of ['#out-png', '#out-pdf']) {
      await app.click(button);
      await markStatus(app, 'marca previa');
      const run = await pressDownload(app);
      assert.equal(run.status, 'marca previa', `${button}: the previous status stays`);
      assert.equal(run.statusClass, 'app-success');
      assert.deepEqual(run.statusTexts, [], 'the status line was not touched');
      assert.equal(run.buttonText, 'Descargar imagen resultante');
      // The result was staged in the program's folder before the dialog; the cancel lets it go.
      await untilNothingStaged(app);
    }
    assert.deepEqual(readdirSync(dir), before);
  });
});

describe('a write the shell refuses', () => {
  // With the engine the commit is refused; without it `write_file` is, and its
  // text is the shell's detail, which the user never sees.
  for (const engine of [true, false]) {
    it(`shows the fallback message and leaves no file (${engine ? 'engine' : 'no engine'})`, async () => {
      const target = join(dir, `no-such-folder-${engine}`, 'out.png');
      const app = await launch({ saveAnswer: target, noMediaEngine: !engine });
      apps.push(app);
      await chooseBackground(app, makeJpeg(join(dir, `photo-${engine}.jpg`), { dateTimeOriginal: MARCH_5_2024 }));
      const run = await pressDownload(app);
      assert.equal(run.status, 'No se pudo guardar el resultado.');
      assert.equal(run.statusClass, 'app-error');
      assert.ok(!existsSync(target));
      assert.ok(!existsSync(dirname(target)), 'no folder made for the target');
      // The refused commit removes the staged output before it answers.
      assert.deepEqual(stagedOutputs(app), []);
    });
  }
});
