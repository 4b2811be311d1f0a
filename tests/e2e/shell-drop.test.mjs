// A real drag from another window onto the page: the page's drop handler
// gets the dropped files (name, type, time, bytes) once, through the shell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { dragFromSource, startDragSource } from './lib/drag.mjs';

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

test('dropped files reach the page once, and the page stays put', async () => {
  const photo = join(work, 'foto de prueba.jpg');
  writeFileSync(photo, 'JPEG-BYTES');
  utimesSync(photo, new Date('2024-03-05T10:00:00Z'), new Date('2024-03-05T10:00:00Z'));
  const pdf = join(work, 'doc.pdf');
  writeFileSync(pdf, '%PDF-1.4');
  source = await startDragSource(app, [photo, pdf]);

  await app.exec(() => {
    window.dragSeen = false;
    document.getElementById('zone').addEventListener('dragover', () => (window.dragSeen = true));
  });
  assert.equal(await dragFromSource(app, 700, 400, () => window.dragSeen), true, 'the page saw the drag over it');
  const drops = await app.waitFor(() => window.drops.length > 0 && window.drops, { timeout: 10000 });
  assert.equal(drops.length, 1);
  const [d] = drops;
  assert.deepEqual(
    d.files.map((f) => [f.name, f.type, f.size, f.text]),
    [
      ['foto de prueba.jpg', 'image/jpeg', 10, 'JPEG-BYTES'],
      ['doc.pdf', 'application/pdf', 8, '%PDF-1.4'],
    ],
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
      return String(e);
    }
  }, photo);
  assert.equal(read, `forbidden path: ${photo}`);
});
