// A small W3C WebDriver client over Node's fetch, shared by the drivers of the
// real program's web view (WebKitWebDriver) and of headless Chromium
// (chromedriver). A subclass starts the driver, sets `port` and `session`.
import { createServer } from 'node:net';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A TCP port on the loopback interface that nothing listens on right now. */
export function freePort() {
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
