// Starts the testable program in its real WebKitGTK web view under Xvfb and
// drives it through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriverClient, sleep, waitForDriver, waitForListeningPort } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.RTV_SOURCE_DIR ?? resolve(here, '../../..');
export const buildDir = process.env.RTV_BUILD_DIR ?? join(sourceDir, 'build');
export const testableProgram = join(buildDir, 'rerar-talvea-vovi-testable');
export const releaseProgram = join(buildDir, 'rerar-talvea-vovi');
export const ORIGIN = 'rtv://app';
export const APP_ID = 'rev.odudadeduzorora.vuzodozazavodud';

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

/** A private session bus; resolves with { address, process }. */
export function startSessionBus() {
  return new Promise((res, rej) => {
    const proc = spawn('dbus-run-session', ['--', 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat'], {
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => rej(new Error('dbus-run-session did not start')), 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n');
      if (line.length > 1) {
        clearTimeout(timer);
        res({ address: line[0].trim(), process: proc });
      }
    });
    proc.on('error', (e) => {
      clearTimeout(timer);
      rej(e);
    });
  });
}

/**
 * Ends a bus from startSessionBus: closing its input ends the bus's only
 * client, and dbus-run-session then stops the daemon and itself. Killing
 * dbus-run-session instead would leave the daemon, and the services it
 * started, running on; it is only the fallback after `timeout` ms.
 */
export async function stopSessionBus(bus, timeout = 10000) {
  const p = bus?.process;
  if (!p || p.exitCode !== null || p.signalCode !== null) return;
  const exited = new Promise((r) => p.once('exit', r));
  p.stdin.end();
  let timer;
  const late = new Promise((r) => (timer = setTimeout(r, timeout, 'late')));
  if ((await Promise.race([exited, late])) === 'late') {
    p.kill('SIGTERM');
    await exited;
  }
  clearTimeout(timer);
}

/**
 * The running program. Options:
 *  dataHome   XDG_DATA_HOME for the program (fresh temp folder by default)
 *  saveAnswer 'cancel' or an absolute path the save dialog answers
 *  openUrlLog file the URL opener appends to instead of opening
 *  page       path to navigate to after start (default: the main page)
 *  env        extra environment for the program (e.g. { TZ: 'Asia/Tokyo' })
 *  extraArgs  more command-line arguments for the testable program (options, files)
 *  sessionBus true: the program runs on a private session bus of its own (dbus-run-session)
 *  accessible true: the page's accessibility tree is offered on that bus (implies sessionBus),
 *             for tools/page_text.py
 */
export async function launch(options = {}) {
  const app = new App(options);
  await app.start();
  return app;
}

export class App extends WebDriverClient {
  constructor(options) {
    super();
    this.options = { ...options };
    this.dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), 'rtv-data-'));
    this.ownsDataHome = !options.dataHome;
    this.localData = join(this.dataHome, APP_ID);
  }

  async start() {
    if (!existsSync(testableProgram)) throw new Error(`build the program first: ${testableProgram} is missing`);
    this.xvfb = await startXvfb(this.options.screen);
    if (this.options.sessionBus || this.options.accessible) this.bus = await startSessionBus();
    const env = {
      ...process.env,
      DISPLAY: this.xvfb.display,
      XDG_DATA_HOME: this.dataHome,
      NO_AT_BRIDGE: '1',
      ...(this.bus ? { DBUS_SESSION_BUS_ADDRESS: this.bus.address } : {}),
      ...(this.options.env ?? {}),
    };
    if (this.options.accessible) delete env.NO_AT_BRIDGE;
    this.env = env;
    // `driverPrefix`: a command the driver, and so the program, runs under.
    const [command, ...args] = [...(this.options.driverPrefix ?? []), 'WebKitWebDriver', '--port=0'];
    this.driver = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.driverLog = '';
    this.driver.stderr.on('data', (d) => (this.driverLog += d));
    this.port = await waitForListeningPort(this.driver, 'WebKitWebDriver');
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

  /** Process id of the running program (the driver's child), or null. */
  async programPid() {
    const { spawnSync } = await import('node:child_process');
    const out = spawnSync('pgrep', ['-P', String(this.driver.pid)], { encoding: 'utf8' }).stdout.trim();
    return out ? Number(out.split('\n')[0]) : null;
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
    // Closing its input ends the bus's only client, and dbus-run-session then stops the bus.
    this.bus?.process.stdin.end();
    for (const p of [this.driver, this.xvfb?.process, this.bus?.process]) {
      if (p && p.exitCode === null) {
        p.kill('SIGTERM');
        await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
        if (p.exitCode === null) p.kill('SIGKILL');
      }
    }
    // The web view's helper processes may still be writing their last files
    // into the folder as it is removed: a removal that finds a folder that
    // filled meanwhile tries again.
    if (this.ownsDataHome && !this.options.keepDataHome) {
      rmSync(this.dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  }
}
