// A web process that dies is brought back a few times; one that keeps dying
// ends in a Spanish message in the window instead of an endless reload loop.
// WebDriver's session ends with the web process, so the program runs here
// without it and is watched through its window's pixels and its stderr.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, startXvfb, testableProgram } from './lib/program.mjs';
import { makePng } from './lib/fixtures.mjs';

const MESSAGE = 'Rerar TALVEA Vovi se ha detenido: La página del programa se ha cerrado de forma inesperada varias veces seguidas';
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
  run.proc = spawn(testableProgram, [], {
    env: { ...process.env, DISPLAY: run.xvfb.display, XDG_DATA_HOME: run.dataHome, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  run.proc.stderr.on('data', (d) => (run.stderr += d));
  return run;
}

async function stopProgram(run) {
  for (const p of [run?.proc, run?.xvfb?.process]) {
    if (p && p.exitCode === null) {
      p.kill('SIGTERM');
      await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
      if (p.exitCode === null) p.kill('SIGKILL');
    }
  }
  if (run) rmSync(run.dataHome, { recursive: true, force: true });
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

/** Share of the background zone (top left of the page) in the red of its error slot. */
function zoneErrorText(run) {
  const out = execFileSync(
    'sh',
    ['-c', `import -display ${run.xvfb.display} -window root -crop 560x300+30+300 png:- | convert png:- -fx "(r>0.85&&g<0.15&&b<0.15)?1:0" -format "%[fx:mean]" info:`],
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
    assert.equal(zoneErrorText(run), 0, 'a normal start shows no error');
    await killWebProcess(run);
    // The notice ("El programa se ha recuperado de un fallo…") is flashed in the
    // background zone for a few seconds, so it is watched while the page comes back.
    let noticed = false;
    await until('the page to come back with its strip and the notice', () => {
      noticed ||= zoneErrorText(run) > 0.0005;
      return noticed && magenta(run) > 0.01;
    });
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
    assert.equal((run.stderr.match(/reloading the page/g) ?? []).length, 3);
    assert.equal(run.proc.exitCode, null, 'the program runs on, showing the message');
  });
});
