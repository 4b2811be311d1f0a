// Starts the testable program in its real WebKitGTK web view under Xvfb and
// drives it through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.RTV_SOURCE_DIR ?? resolve(here, '../../..');
export const buildDir = process.env.RTV_BUILD_DIR ?? join(sourceDir, 'build');
export const testableProgram = join(buildDir, 'rerar-talvea-vovi-testable');
export const releaseProgram = join(buildDir, 'rerar-talvea-vovi');
export const ORIGIN = 'rtv://app';
export const APP_ID = 'rev.odudadeduzorora.vuzodozazavodud';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

/** Starts Xvfb on a free display; resolves with { display, process }. */
export function startXvfb({ width = 1600, height = 1000 } = {}) {
  return new Promise((res, rej) => {
    const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(\d+)\s*\n/);
      if (m) {
        clearTimeout(timer);
        res({ display: `:${m[1]}`, process: proc });
      }
    });
    proc.on('error', (e) => {
      clearTimeout(timer);
      rej(e);
    });
  });
}

async function waitForDriver(port, proc) {
  for (let i = 0; i < 200; i++) {
    if (proc.exitCode !== null) throw new Error('WebKitWebDriver exited');
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not answer');
}

class WebDriverError extends Error {}

/**
 * The running program. Options:
 *  dataHome   XDG_DATA_HOME for the program (fresh temp folder by default)
 *  saveAnswer 'cancel' or an absolute path the save dialog answers
 *  openUrlLog file the URL opener appends to instead of opening
 *  page       path to navigate to after start (default: the main page)
 *  env        extra environment for the program (e.g. { TZ: 'Asia/Tokyo' })
 *  extraArgs  more command-line options for the testable program
 */
export async function launch(options = {}) {
  const app = new App(options);
  await app.start();
  return app;
}

export class App {
  constructor(options) {
    this.options = { ...options };
    this.dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), 'rtv-data-'));
    this.ownsDataHome = !options.dataHome;
    this.localData = join(this.dataHome, APP_ID);
  }

  async start() {
    if (!existsSync(testableProgram)) throw new Error(`build the program first: ${testableProgram} is missing`);
    this.xvfb = await startXvfb(this.options.screen);
    this.port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: this.xvfb.display,
      XDG_DATA_HOME: this.dataHome,
      NO_AT_BRIDGE: '1',
      ...(this.options.env ?? {}),
    };
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.driverLog = '';
    this.driver.stderr.on('data', (d) => (this.driverLog += d));
    await waitForDriver(this.port, this.driver);
    await this.openSession();
  }

  programArgs() {
    const args = ['--automation'];
    if (this.options.saveAnswer) args.push(`--save-answer=${this.options.saveAnswer}`);
    if (this.options.openUrlLog) args.push(`--open-url-log=${this.options.openUrlLog}`);
    // The page then decodes HEIC and PDF with its libraries, as in a browser.
    if (this.options.noMediaEngine) args.push('--no-media-engine');
    return args.concat(this.options.extraArgs ?? []);
  }

  async openSession() {
    const body = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: testableProgram, args: this.programArgs() },
        },
      },
    };
    const value = await this.raw('POST', '/session', body);
    this.session = value.sessionId;
    await this.raw('POST', `/session/${this.session}/timeouts`, { script: 300000, pageLoad: 60000, implicit: 0 });
    if (this.options.page) await this.navigate(this.options.page);
    await this.waitForPage();
  }

  async waitForPage() {
    await this.waitFor(() => document.readyState === 'complete', { timeout: 30000 });
    await this.exec(() => document.fonts.ready.then(() => true));
  }

  async raw(method, path, body) {
    const r = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json().catch(() => ({}));
    if (!r.ok) {
      const v = json.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${v.error ?? r.status}: ${v.message ?? ''}`);
    }
    return json.value;
  }

  cmd(method, path, body) {
    return this.raw(method, `/session/${this.session}${path}`, body);
  }

  /** Runs fn(...args) in the page; fn may return a promise. Errors are rethrown here. */
  async exec(fn, ...args) {
    const source = typeof fn === 'function' ? fn.toString() : `function(){ ${fn} }`;
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${source}).apply(null, args)).then(
        (v) => done({ ok: true, v: v === undefined ? null : v }),
        (e) => done({ ok: false, e: (e && e.message) ? e.message : String(e) }));`;
    const result = await this.cmd('POST', '/execute/async', { script, args });
    if (!result || !result.ok) throw new Error(`page script failed: ${result ? result.e : 'no result'}`);
    return result.v;
  }

  /** Polls fn in the page until it returns something truthy. */
  async waitFor(fn, { timeout = 20000, interval = 100, args = [] } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.exec(fn, ...args);
        if (last) return last;
      } catch (e) {
        last = e;
        if (Date.now() > end) throw e;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${fn.toString().slice(0, 200)} (last: ${last})`);
      await sleep(interval);
    }
  }

  /** Process id of the running program (the driver's child), or null. */
  async programPid() {
    const { spawnSync } = await import('node:child_process');
    const out = spawnSync('pgrep', ['-P', String(this.driver.pid)], { encoding: 'utf8' }).stdout.trim();
    return out ? Number(out.split('\n')[0]) : null;
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(v)[0];
  }

  elementOrigin(id) {
    return { 'element-6066-11e4-a52e-4f735a66d7e1': id };
  }

  async click(css) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/click`, {});
  }

  /** Chooses files in a file input as a person would in the picker. */
  async setFiles(css, paths) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/value`, { text: paths.join('\n') });
  }

  async actions(actions) {
    await this.cmd('POST', '/actions', { actions });
    await this.cmd('DELETE', '/actions');
  }

  async screenshot(file) {
    const { writeFileSync } = await import('node:fs');
    const png = await this.cmd('GET', '/screenshot');
    writeFileSync(file, Buffer.from(png, 'base64'));
  }

  async navigate(path) {
    await this.cmd('POST', '/url', { url: path.startsWith('rtv:') ? path : ORIGIN + path });
  }

  async reload() {
    await this.cmd('POST', '/refresh', {});
    await this.waitForPage();
  }

  /** Ends the program and starts it again with the same data folder. */
  async restart() {
    await this.endSession();
    await this.openSession();
  }

  async endSession() {
    if (!this.session) return;
    try {
      await this.cmd('DELETE', '');
    } catch {}
    this.session = undefined;
  }

  async close() {
    await this.endSession();
    for (const p of [this.driver, this.xvfb?.process]) {
      if (p && p.exitCode === null) {
        p.kill('SIGTERM');
        await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
        if (p.exitCode === null) p.kill('SIGKILL');
      }
    }
    if (this.ownsDataHome && !this.options.keepDataHome) rmSync(this.dataHome, { recursive: true, force: true });
  }
}
