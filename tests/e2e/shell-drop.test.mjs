// A real drag from another window onto the page: the page's drop handler
// gets the dropped files (name, type, time, bytes) once, through the shell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, buildDir } from './lib/program.mjs';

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(...args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

async function startSource(files) {
  const proc = spawn(join(buildDir, 'drag_source'), ['1460', '20', ...files], {
    env: { ...process.env, DISPLAY: app.xvfb.display, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await new Promise((res, rej) => {
    proc.stdout.on('data', (d) => String(d).includes('ready') && res());
    proc.on('exit', () => rej(new Error('drag source exited')));
  });
  await sleep(500);
  return proc;
}

async function drag(fromX, fromY, toX, toY) {
  xdotool('mousemove', String(fromX), String(fromY));
  await sleep(100);
  xdotool('mousedown', '1');
  for (let i = 1; i <= 20; i++) {
    const x = Math.round(fromX + ((toX - fromX) * i) / 20);
    const y = Math.round(fromY + ((toY - fromY) * i) / 20);
    xdotool('mousemove', String(x), String(y));
    await sleep(30);
  }
  await sleep(300);
  xdotool('mouseup', '1');
}

test('dropped files reach the page once, and the page stays put', async () => {
  const photo = join(work, 'foto de prueba.jpg');
  writeFileSync(photo, 'JPEG-BYTES');
  utimesSync(photo, new Date('2024-03-05T10:00:00Z'), new Date('2024-03-05T10:00:00Z'));
  const pdf = join(work, 'doc.pdf');
  writeFileSync(pdf, '%PDF-1.4');
  source = await startSource([photo, pdf]);

  await drag(1500, 60, 700, 400);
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
  assert.notEqual(read, 'read');
});
