// A web process that dies is brought back a few times; one that keeps dying
// ends in a Spanish message in the window instead of an endless reload loop.
// WebDriver's session ends with the web process, so the program runs here
// without it and is watched through its window's pixels, its stderr and the
// page's text as its accessibility tree gives it (tools/page_text.py).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, startSessionBus, startXvfb, stopSessionBus, testableProgram } from './lib/program.mjs';
import { accessibleElement } from './lib/accessibility.mjs';
import { makePng } from './lib/fixtures.mjs';
import { webProcesses } from './lib/processes.mjs';

const MESSAGE = 'Rerar TALVEA Vovi se ha detenido: La página del programa se ha cerrado de forma inesperada varias veces seguidas';
const NOTICE = 'El programa se ha recuperado de un fallo al procesar el último archivo. Vuelve a intentarlo o prueba con otro archivo.';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it gives something truthy. */
async function until(what, probe, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Starts the program with a stored strip of pure magenta, which the page shows once it has started. */
async function startProgram() {
  const run = { dataHome: mkdtempSync(join(tmpdir(), 'rtv-crash-')), stderr: '' };
  mkdirSync(join(run.dataHome, APP_ID), { recursive: true });
  makePng(join(run.dataHome, APP_ID, 'logo.png'), { width: 1200, height: 300, rgb: [255, 0, 255] });
  run.xvfb = await startXvfb();
  // The accessibility tree travels on a session bus: a private one.
  run.bus = await startSessionBus();
  run.env = { ...process.env, DISPLAY: run.xvfb.display, XDG_DATA_HOME: run.dataHome, DBUS_SESSION_BUS_ADDRESS: run.bus.address };
  delete run.env.NO_AT_BRIDGE;
  run.proc = spawn(testableProgram, [], { env: run.env, stdio: ['ignore', 'ignore', 'pipe'] });
  run.proc.stderr.on('data', (d) => (run.stderr += d));
  return run;
}

/** The text of the page's element `id` once it matches `match` (a regular expression's source). */
async function pageText(run, id, match = '') {
  return (await accessibleElement(run.env, id, { match })).text;
}

async function stopProgram(run) {
  for (const p of [run?.proc, run?.xvfb?.process]) {
    if (p && p.exitCode === null) {
      p.kill('SIGTERM');
      await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
      if (p.exitCode === null) p.kill('SIGKILL');
    }
  }
  await stopSessionBus(run?.bus);
  if (run) rmSync(run.dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

/** Share of the screen showing the strip's magenta. */
function magenta(run) {
  const out = execFileSync(
    'sh',
    ['-c', `import -display ${run.xvfb.display} -window root png:- | convert png:- -sample 25% -fx "(r>0.95&&g<0.05&&b>0.95)?1:0" -format "%[fx:mean]" info:`],
    { encoding: 'utf8' },
  );
  return Number(out);
}

/** Kills the current web process and waits for the program to start another. */
async function killWebProcess(run) {
  const [web] = await until('a web process', () => webProcesses(run.proc.pid));
  process.kill(web, 'SIGKILL');
  return until('a new web process', () => webProcesses(run.proc.pid).find((p) => p !== web));
}

describe('a web process that dies', () => {
  let run;
  before(async () => {
    run = await startProgram();
  });
  after(() => stopProgram(run));

  it('comes back once with the page as after a start, saying in the status line what happened', async () => {
    const shown = await until('the restored strip on screen', () => magenta(run) > 0.01);
    assert.equal(await pageText(run, 'app-status'), '', 'a normal start says nothing in the status line');
    await killWebProcess(run);
    await until('the page to come back with its strip', () => magenta(run) > 0.01);
    assert.equal(await pageText(run, 'app-status', '\\S'), NOTICE);
    assert.ok(shown);
    assert.match(run.stderr, /the web process ended .*reloading the page/);
    assert.equal(run.proc.exitCode, null, 'the program runs on');
  });

  it('after a few restarts within the minute, shows the message instead of reloading', async () => {
    // One death so far; two more restarts are allowed, the next shows the message.
    for (let i = 0; i < 2; i++) {
      await killWebProcess(run);
      await until('the page to come back', () => magenta(run) > 0.01);
    }
    assert.doesNotMatch(run.stderr, /se ha detenido/);
    await killWebProcess(run);
    await until('the message on stderr', () => run.stderr.includes(MESSAGE));
    // The message page replaces the program's page: the strip never comes back.
    await until('the page gone from the window', () => magenta(run) === 0);
    assert.equal(await pageText(run, 'fallo', '\\S'), 'Rerar TALVEA Vovi se ha detenido');
    assert.match(await pageText(run, 'fallo-texto', '\\S'), /^La página del programa se ha cerrado de forma inesperada varias veces seguidas/);
    assert.equal((run.stderr.match(/reloading the page/g) ?? []).length, 3);
    assert.equal(run.proc.exitCode, null, 'the program runs on, showing the message');
  });
});
