// A small W3C WebDriver client over Node's fetch, shared by the drivers of the
// real program's web view (WebKitWebDriver) and of headless Chromium
// (chromedriver). A subclass starts the driver, sets `port` and `session`.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Drivers are started with --port=0, so the system gives them a free port as
// they bind it: a port chosen beforehand could be taken by another process
// (another test run on the same machine) before the driver binds it.

/**
 * The port a driver printed once it was listening: resolves with the first
 * match of `pattern` (whose group 1 is the port) in `stream`.
 */
export function portFromOutput(proc, stream, pattern, name) {
  return new Promise((res, rej) => {
    let out = '';
    const onData = (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) {
        stream.off('data', onData);
        proc.off('exit', onExit);
        // Keep reading so the driver never blocks on a full pipe.
        stream.resume();
        res(Number(m[1]));
      }
    };
    const onExit = (code) => rej(new Error(`${name} exited (${code}) before saying its port: ${out}`));
    stream.on('data', onData);
    proc.once('exit', onExit);
    proc.once('error', rej);
  });
}

/** The TCP port a process listens on, from its sockets in /proc; null while it has none. */
export function listeningPort(pid) {
  const sockets = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/);
      if (m) sockets.add(m[1]);
    } catch {}
  }
  for (const table of ['tcp', 'tcp6']) {
    for (const line of readFileSync(`/proc/${pid}/net/${table}`, 'utf8').trim().split('\n').slice(1)) {
      // sl, local address:port (hex), remote, state (0A: listening), ..., inode
      const f = line.trim().split(/\s+/);
      if (f[3] === '0A' && sockets.has(f[9])) return parseInt(f[1].split(':')[1], 16);
    }
  }
  return null;
}

/**
 * Waits until the driver started as `proc` (with --port=0, printing nothing
 * about it) listens, and gives its port.
 */
export async function waitForListeningPort(proc, name) {
  for (let i = 0; i < 200; i++) {
    if (proc.exitCode !== null) throw new Error(`${name} exited`);
    const port = listeningPort(proc.pid);
    if (port) return port;
    await sleep(50);
  }
  throw new Error(`${name} did not listen`);
}

/** Waits until the driver started as `proc` answers on `port`. */
export async function waitForDriver(port, proc, name = 'WebKitWebDriver') {
  for (let i = 0; i < 200; i++) {
    if (proc.exitCode !== null) throw new Error(`${name} exited`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await sleep(50);
  }
  throw new Error(`${name} did not answer`);
}

export class WebDriverError extends Error {}

export class WebDriverClient {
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
}
