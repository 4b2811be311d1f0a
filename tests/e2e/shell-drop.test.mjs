// A real drag from another window onto the page: the page's drop handler
// gets the first dropped file (name, type, time, bytes) once, through the
// shell, and only the files of that very drop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, truncateSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { SOURCE_POINT, dragFromSource, startDragSource, xdotool } from './lib/drag.mjs';

const work = mkdtempSync(join(tmpdir(), 'rtv-drop-'));
let app;
let source;

before(async () => {
  app = await launch({ page: '/test/drop.html' });
});
after(async () => {
  source?.kill();
  await app?.close();
});

async function offer(files) {
  source?.kill();
  source = await startDragSource(app, files);
}

/** Drops the source's files on the page and resolves with the page's record of that drop. */
// Marks a drag seen over the page's zone (the helper releases only after it),
// one that left the page again, and a drag the page itself started.
const armDragSeen = () =>
  app.exec(() => {
    window.dragSeen = false;
    window.dragLeft = false;
    window.dragStarted = false;
    if (!window.dragSeenWired) {
      window.dragSeenWired = true;
      const zone = document.getElementById('zone');
      zone.addEventListener('dragover', () => {
        window.dragSeen = true;
        window.dragLeft = false;
      });
      zone.addEventListener('dragleave', () => (window.dragLeft = true));
      document.addEventListener('dragstart', () => (window.dragStarted = true));
    }
  });

/** Straight-line points from (x0, y0) to (x1, y1), the start left out. */
const steps = (x0, y0, x1, y1, n) =>
  Array.from({ length: n }, (_, i) => [Math.round(x0 + ((x1 - x0) * (i + 1)) / n), Math.round(y0 + ((y1 - y0) * (i + 1)) / n)]);

/**
 * Moves the pointer along `points`, each move done once the X server has it
 * (--sync), asking the page after each whether `condition` holds yet; past
 * the last point, waits for it. A drag starts on some move the toolkit picks,
 * so the moves go on until the page shows what they were for.
 */
async function moveUntil(points, condition, what) {
  for (const [x, y] of points) {
    xdotool(app, 'mousemove', '--sync', String(x), String(y));
    if (await app.exec(condition)) return;
  }
  await app.waitFor(condition, { timeout: 10000 }).catch(() => {
    throw new Error(`the page never showed ${what}`);
  });
}

async function dropOnPage() {
  const before = await app.exec(() => window.drops.length);
  await armDragSeen();
  await dragFromSource(app, 700, 400, () => window.dragSeen);
  return app.waitFor((n) => window.drops.length > n && window.drops[n], { timeout: 10000, args: [before] });
}

test('the first dropped file reaches the page once, and the page stays put', async () => {
  const photo = join(work, 'foto de prueba.jpg');
  writeFileSync(photo, 'JPEG-BYTES');
  utimesSync(photo, new Date('2024-03-05T10:00:00Z'), new Date('2024-03-05T10:00:00Z'));
  const pdf = join(work, 'doc.pdf');
  writeFileSync(pdf, '%PDF-1.4');
  await offer([photo, pdf]);

  const d = await dropOnPage();
  assert.deepEqual(
    d.files.map((f) => [f.name, f.type, f.size, f.text]),
    [['foto de prueba.jpg', 'image/jpeg', 10, 'JPEG-BYTES']],
    'only the first file is read',
  );
  assert.equal(d.files[0].lastModified, Date.parse('2024-03-05T10:00:00Z'));
  assert.equal(d.second, 0, 'handed out once');
  assert.deepEqual(await app.exec(() => window.dropErrors), []);
  assert.equal(await app.exec(() => location.href), 'rtv://app/test/drop.html', 'no navigation to the file');

  // The dropped path is not readable through any other operation.
  const read = await app.exec(async (p) => {
    try {
      await window.__rtvChannel.request('read_file', { path: p });
      return 'read';
    } catch (e) {
      return e.message;
    }
  }, photo);
  assert.equal(read, `forbidden path: ${photo}`);
});

test('a dropped file is typed as the file picker types the same file', async () => {
  const names = ['a.tif', 'a.tiff', 'a.ico', 'a.jfif', 'a.jpe', 'a.heic', 'a.PDF', 'a.txt', 'sin-extension'];
  const paths = names.map((n) => join(work, n));
  for (const p of paths) writeFileSync(p, 'x');
  await app.setFiles('#pick', paths);
  const picked = await app.exec(() => Object.fromEntries(Array.from(document.getElementById('pick').files, (f) => [f.name, f.type])));
  assert.equal(picked['a.tif'], 'image/tiff', 'the picker knows TIFF');

  const dropped = {};
  for (const p of paths) {
    await offer([p]);
    const d = await dropOnPage();
    assert.equal(d.files.length, 1);
    dropped[d.files[0].name] = d.files[0].type;
  }
  assert.deepEqual(dropped, picked);
});

test('folders and files over the size bound are refused unread', async () => {
  const folder = join(work, 'carpeta.png');
  mkdirSync(folder);
  const huge = join(work, 'enorme.png');
  writeFileSync(huge, '');
  truncateSync(huge, 256 * 1024 * 1024 + 1); // sparse: nothing is written
  for (const [path, name] of [
    [folder, 'carpeta.png'],
    [huge, 'enorme.png'],
  ]) {
    await offer([path]);
    const d = await dropOnPage();
    assert.deepEqual({ files: d.files, refused: d.refused }, { files: [], refused: [name] });
  }
});

test('an abandoned file drag leaves nothing for a later drop of text', async () => {
  const photo = join(work, 'abandonada.jpg');
  writeFileSync(photo, 'JPEG-BYTES');
  await offer([photo]);
  const before = await app.exec(() => window.drops.length);
  // Over the page, then back to the source window, where the release drops nothing.
  await armDragSeen();
  await dragFromSource(app, 700, 400, () => window.dragSeen, {
    beforeRelease: () => moveUntil(steps(700, 400, ...SOURCE_POINT, 10), () => window.dragLeft, 'the drag leaving it'),
  });

  // Then drag the page's own text onto the page (the window sits at the
  // screen's corner, so page and screen coordinates agree).
  const [sx, sy] = await app.exec(() => {
    const p = document.getElementById('text');
    const range = document.createRange();
    range.selectNodeContents(p);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const b = p.getBoundingClientRect();
    return [Math.round(b.left + 20), Math.round(b.top + b.height / 2)];
  });
  await armDragSeen();
  xdotool(app, 'mousemove', '--sync', String(sx), String(sy));
  xdotool(app, 'mousedown', '1');
  try {
    await moveUntil(steps(sx, sy, sx + 300, sy + 300, 15), () => window.dragStarted && window.dragSeen, 'its own text dragged over the zone');
  } finally {
    xdotool(app, 'mouseup', '1');
  }
  const d = await app.waitFor((n) => window.drops.length > n && window.drops[n], { timeout: 10000, args: [before] });
  assert.equal(await app.exec(() => window.drops.length), before + 1, 'the abandoned drag dropped nothing');
  assert.deepEqual({ files: d.files, refused: d.refused }, { files: [], refused: [] });
});
