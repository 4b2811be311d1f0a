// A web process that dies is brought back a few times; one that keeps dying
// ends in a Spanish message in the window instead of an endless reload loop.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, makePng, removeFixtureDir } from './lib/fixtures.mjs';

const MESSAGE_TITLE = 'Rerar TALVEA Vovi se ha detenido';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Ids of the program's web processes (its children named WebKitWebProcess). */
function webProcesses(programPid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === programPid && comm.startsWith('WebKitWebProces')) out.push(Number(entry));
    } catch {}
  }
  return out;
}

/** Waits until the program runs a web process other than those in `old`. */
async function newWebProcess(programPid, old = []) {
  for (let i = 0; i < 300; i++) {
    const fresh = webProcesses(programPid).filter((p) => !old.includes(p));
    if (fresh.length) return fresh[0];
    await sleep(50);
  }
  throw new Error('no new web process');
}

describe('a web process that dies once', () => {
  let app;
  let dir;
  before(async () => {
    dir = makeFixtureDir('rtv-crash-once-');
    app = await launch();
  });
  after(async () => {
    await app?.close();
    removeFixtureDir(dir);
  });

  it('comes back with the page as after a start', async () => {
    await app.setFiles('#logo-input', [makePng(join(dir, 'faldon.png'), { width: 800, height: 100 })]);
    await app.waitFor(() => !!window.__rtvTestState.logoImage);
    await app.setFiles('#base-input', [makeJpeg(join(dir, 'foto.jpg'), { width: 640, height: 480 })]);
    await app.waitFor(() => !!window.__rtvTestState.baseImage && !window.__rtvTestState.busy);

    const program = await app.programPid();
    const [web] = webProcesses(program);
    assert.ok(web, 'a web process runs');
    process.kill(web, 'SIGKILL');
    await newWebProcess(program, [web]);

    // A fresh start: no photo, no status message, the stored strip restored.
    const r = await app.waitFor(
      () =>
        window.__rtvTestState?.logoImage && {
          photo: !!window.__rtvTestState.baseImage,
          status: document.getElementById('app-status')?.textContent ?? '',
          strip: window.__rtvTestState.logoImage.naturalWidth,
          href: location.href,
        },
      { timeout: 30000 },
    );
    assert.deepEqual(r, { photo: false, status: '', strip: 800, href: 'rtv://app/index.html' });
  });
});

describe('a web process that keeps dying', () => {
  let app;
  before(async () => {
    app = await launch();
  });
  after(async () => {
    await app?.close();
  });

  it('is reloaded a few times, then the window says so in Spanish', async () => {
    const program = await app.programPid();
    const killed = [];
    let web = await newWebProcess(program);
    // Three restarts are allowed; the fourth death within the minute shows the message.
    for (let i = 0; i < 4; i++) {
      process.kill(web, 'SIGKILL');
      killed.push(web);
      web = await newWebProcess(program, killed);
    }
    const shown = await app.waitFor(
      () => {
        const h = document.getElementById('fallo');
        return h && [h.textContent, document.getElementById('fallo-texto').textContent, document.documentElement.lang];
      },
      { timeout: 30000 },
    );
    assert.equal(shown[0], MESSAGE_TITLE);
    assert.match(shown[1], /varias veces seguidas/);
    assert.equal(shown[2], 'es');
    assert.match(app.driverLog, new RegExp(`${MESSAGE_TITLE}: La página del programa se ha cerrado`));

    // The message page stays: no further reloads of the program's page.
    assert.equal(webProcesses(program).length, 1);
    assert.equal(await app.exec(() => !!window.__rtvTestState), false);
  });
});
