// Faults in the middle of a save, for each place a batch can go: the engine's
// archive and one PDF, the page's own archive and one PDF (the program
// without its engine). Whatever happens, the user keeps the old file, no part
// of the new one appears at the target, nothing stays staged, and the next
// save works. The program runs without the right to override file
// permissions (root would otherwise write into any folder), so a read-only
// folder means to it what it means to its users.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, removeFixtureDir } from './lib/fixtures.mjs';
import { webProcesses } from './lib/processes.mjs';
import { chooseBatch } from './input-helpers.mjs';
import { MARCH_5_2024, pdfInfo, pressDownload, stagedOutputs, testZip, untilNothingStaged, zipEntries } from './lib/export-fixtures.mjs';

const SAVE_FAILED = 'No se pudo guardar el resultado.';
const OLD = 'OLD BYTES';
// The program may not override file permissions, as an ordinary user cannot.
const AS_A_USER = ['setpriv', '--bounding-set', '-dac_override,-dac_read_search', '--'];

const PATHS = [
  { name: 'engine archive', engine: true, onePdf: false },
  { name: 'engine one PDF', engine: true, onePdf: true },
  { name: 'page archive', engine: false, onePdf: false },
  { name: 'page one PDF', engine: false, onePdf: true },
];

let dir;
let batch;
const mounts = [];
before(() => {
  dir = makeFixtureDir('rtv-faults-');
  // Plasma compresses like a photo: four of them make several megabytes.
  batch = Array.from({ length: 4 }, (_, i) =>
    makeJpeg(join(dir, `foto-${i + 1}.jpg`), { width: 1200, height: 900, photo: true, dateTimeOriginal: MARCH_5_2024 }),
  );
});
after(() => {
  for (const m of mounts.reverse()) spawnSync('umount', ['-l', m]);
  if (dir) removeFixtureDir(dir);
});

function mountSmall(path, megabytes) {
  mkdirSync(path, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${megabytes}m,mode=0755`, 'tmpfs', path]);
  mounts.push(path);
}

function unmount(path) {
  execFileSync('umount', [path]);
  mounts.splice(mounts.indexOf(path), 1);
}

/** Bytes in use on the file system holding `path`. */
function used(path) {
  return Number(execFileSync('df', ['--output=used', '-B1', path], { encoding: 'utf8' }).split('\n')[1]);
}

/** Takes all but `leftKb` of the free space of the file system holding `folder`. */
function fill(folder, leftKb) {
  const free = Number(execFileSync('df', ['--output=avail', '-B1K', folder], { encoding: 'utf8' }).split('\n')[1]);
  const filler = join(folder, 'relleno');
  execFileSync('fallocate', ['-l', `${Math.max(free - leftKb, 1)}K`, filler]);
  return filler;
}

/** Names of the page's spool files in the web view's private storage. */
function spools(app) {
  return app.exec(async () => {
    const names = [];
    // The program's web view has no private file storage: the page keeps its result in memory there.
    if (!navigator.storage?.getDirectory) return names;
    for await (const name of (await navigator.storage.getDirectory()).keys()) if (name.startsWith('rtv-spool-')) names.push(name);
    return names;
  });
}

function listing(folder) {
  return readdirSync(folder).sort();
}

/** The saved batch is whole: four entries or four pages. */
function assertWhole(path, target) {
  if (path.onePdf) assert.equal(pdfInfo(target).pages, 4);
  else {
    testZip(target);
    assert.equal(zipEntries(target).length, 4);
  }
}

async function until(what, condition, timeout = 30000) {
  for (const end = Date.now() + timeout; ; ) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Presses download with the save held before item `at` (a test-only gate the pipeline awaits). */
async function holdSaveAt(app, at) {
  await app.exec((n) => {
    window.__held = false;
    window.__rtvSaveGate = (i) => {
      if (i < n) return undefined;
      window.__held = true;
      return new Promise(() => undefined);
    };
  }, at);
  await app.click('#download-btn');
  await app.waitFor(() => window.__held === true, { timeout: 60000 });
}

for (const path of PATHS) {
  describe(path.name, () => {
    let app;
    let out;
    let target;
    const ext = path.onePdf ? 'pdf' : 'zip';

    before(async () => {
      out = join(dir, path.name.replace(' ', '-'));
      target = join(out, `lote.${ext}`);
      mkdirSync(out, { recursive: true });
      // The staging folder on a file system of its own, to fill it up.
      const dataHome = join(dir, `${path.name.replace(' ', '-')}-data`);
      mountSmall(join(dataHome, 'rev.odudadeduzorora.vuzodozazavodud'), 256);
      app = await launch({ saveAnswer: target, noMediaEngine: !path.engine, dataHome, driverPrefix: AS_A_USER });
      await chooseOutput();
    });
    after(async () => {
      await app?.close();
      chmodSync(out, 0o755);
    });

    async function chooseOutput() {
      await chooseBatch(app, batch);
      await app.click(path.onePdf ? '#out-pdf' : '#out-png');
      if (path.onePdf) await app.click('#pdf-single-checkbox');
    }

    /** Staged outputs (the engine's, or the pieces the page sent) and spools (page) left behind. */
    async function leftBehind() {
      return [...stagedOutputs(app), ...(path.engine ? [] : await spools(app))];
    }

    it('the target file system fills up while the result is copied there: the old file stays, nothing beside it', async () => {
      mountSmall(out, 1);
      writeFileSync(target, OLD);
      try {
        const run = await pressDownload(app);
        assert.equal(run.status, SAVE_FAILED);
        assert.equal(readFileSync(target, 'utf8'), OLD);
        assert.deepEqual(listing(out), [`lote.${ext}`]);
        if (path.engine) await untilNothingStaged(app);
        else assert.deepEqual(await spools(app), []);
      } finally {
        unmount(out);
      }
    });

    it('the program\'s folder fills up: the engine drops its staged bytes and keeps the old file; the page, which holds its result in memory here, saves', async () => {
      writeFileSync(target, OLD);
      const filler = fill(app.localData, 1024);
      const before = used(app.localData);
      try {
        const run = await pressDownload(app);
        if (path.engine) {
          assert.equal(run.status, SAVE_FAILED);
          assert.equal(readFileSync(target, 'utf8'), OLD);
        } else {
          assert.equal(run.status, `Archivo guardado: lote.${ext}`);
          assertWhole(path, target);
        }
        assert.deepEqual(listing(out), [`lote.${ext}`]);
        await until('nothing staged', async () => (await leftBehind()).length === 0);
        // Unlinked is not enough: every descriptor of it must be closed too.
        await until('the staged bytes to be freed', () => used(app.localData) <= before + 64 * 1024);
      } finally {
        rmSync(filler);
      }
    });

    it('a folder that takes no new file: its file that may be changed gets the whole result', async () => {
      writeFileSync(target, OLD);
      chmodSync(target, 0o644);
      chmodSync(out, 0o555);
      try {
        const run = await pressDownload(app);
        assert.equal(run.status, `Archivo guardado: lote.${ext}`);
        assertWhole(path, target);
        // The page sends a result this large to the program in pieces, staged in its folder here.
        assert.ok(statSync(target).size > 4 << 20, `${statSync(target).size} bytes`);
        assert.deepEqual(listing(out), [`lote.${ext}`]);
        assert.deepEqual(await leftBehind(), []);
      } finally {
        chmodSync(out, 0o755);
      }
    });

    it('a folder that takes no new file, with no file or a read-only one: refused, nothing changes', async () => {
      for (const existing of [null, 0o444]) {
        rmSync(target, { force: true });
        if (existing) {
          writeFileSync(target, OLD);
          chmodSync(target, existing);
        }
        chmodSync(out, 0o555);
        try {
          const run = await pressDownload(app);
          assert.equal(run.status, SAVE_FAILED);
          assert.deepEqual(listing(out), existing ? [`lote.${ext}`] : []);
          if (existing) assert.equal(readFileSync(target, 'utf8'), OLD);
          await until('nothing left behind', async () => (await leftBehind()).length === 0);
        } finally {
          chmodSync(out, 0o755);
        }
      }
    });

    it('the web process dies mid-save: the old file stays, nothing stays staged, the next save works', async () => {
      writeFileSync(target, OLD);
      await holdSaveAt(app, 2);
      if (path.engine) assert.equal(stagedOutputs(app).length, 1, 'the engine is writing its output');
      const [web] = webProcesses(await app.programPid());
      process.kill(web, 'SIGKILL');
      if (path.engine) await untilNothingStaged(app);
      assert.equal(readFileSync(target, 'utf8'), OLD);
      assert.deepEqual(listing(out), [`lote.${ext}`]);

      // WebKitWebDriver ends its session with the web process (the page's
      // recovery is followed through the accessibility tree in the crash
      // tests), so the next save runs in the program started again.
      await app.restart();
      await chooseOutput();
      const run = await pressDownload(app);
      assert.equal(run.status, `Archivo guardado: lote.${ext}`);
      assertWhole(path, target);
      assert.deepEqual(listing(out), [`lote.${ext}`]);
      assert.deepEqual(await leftBehind(), []);
    });
  });
}

describe('the main program dies mid-save', () => {
  it('the next start removes the staged output it left, and the target never changed', async () => {
    const out = join(dir, 'main-dies');
    const target = join(out, 'lote.zip');
    mkdirSync(out, { recursive: true });
    writeFileSync(target, OLD);
    const app = await launch({ saveAnswer: target });
    try {
      await app.click('#out-png');
      await chooseBatch(app, batch);
      await holdSaveAt(app, 2);
      const left = stagedOutputs(app);
      assert.equal(left.length, 1, 'the engine is writing its output');
      await until('the first items written', () => statSync(join(app.localData, left[0])).size > 0);
      const program = await app.programPid();
      const helpers = webProcesses(program);
      process.kill(program, 'SIGKILL');
      // The web process holds the output too, until it sees its program gone;
      // only then has no running process any claim on the file.
      // A process that ended but was not reaped yet counts as ended.
      const running = (pid) => {
        try {
          return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
        } catch {
          return false;
        }
      };
      await until('the dead program\'s web process to end', () => !helpers.some(running));
      assert.deepEqual(stagedOutputs(app), left, 'nothing removed it: its program is gone');

      await app.restart();
      assert.deepEqual(stagedOutputs(app), [], 'the next start removed it');
      assert.equal(readFileSync(target, 'utf8'), OLD);
      assert.deepEqual(listing(out), ['lote.zip']);
    } finally {
      await app.close();
    }
  });
});
