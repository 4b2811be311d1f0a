// Serves the web app build (build/web) on a loopback port with a plain static
// file server and drives it in headless Chromium through chromedriver.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { buildDir } from './program.mjs';
import { WebDriverClient, portFromOutput, sleep } from './webdriver.mjs';

export const webDir = join(buildDir, 'web');

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

/**
 * A static file server for `dir`, like any a site would use: files by path,
 * index.html for a folder, 404 otherwise. Resolves with { url, port, requests,
 * stop() }; `requests` lists the paths asked for.
 */
export function serveStatic(dir, port = 0) {
  return new Promise((res, rej) => {
    const requests = [];
    const server = createServer((req, reply) => {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      requests.push(path);
      let file = normalize(join(dir, path));
      if (file !== dir && !file.startsWith(dir + sep)) {
        reply.writeHead(403).end();
        return;
      }
      if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
      if (!existsSync(file)) {
        reply.writeHead(404).end();
        return;
      }
      reply.writeHead(200, { 'content-type': MEDIA_TYPES[extname(file)] ?? 'application/octet-stream' });
      reply.end(readFileSync(file));
    });
    server.on('error', rej);
    server.listen(port, '127.0.0.1', () => {
      const actual = server.address().port;
      res({
        port: actual,
        url: `http://127.0.0.1:${actual}/`,
        requests,
        stop: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}

function chromiumBinary() {
  // Debian's /usr/bin/chromium is a wrapper script around this.
  return existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : '/usr/bin/chromium';
}

/**
 * Headless Chromium with a fresh profile. Options:
 *  downloadDir  where downloads land (a fresh temp folder by default)
 *  width/height window size
 */
export async function launchChromium(options = {}) {
  const browser = new Chromium(options);
  await browser.start();
  return browser;
}

export class Chromium extends WebDriverClient {
  constructor(options) {
    super();
    this.options = options;
    this.profile = mkdtempSync(join(tmpdir(), 'rtv-chromium-'));
    this.downloadDir = options.downloadDir ?? join(this.profile, 'downloads');
  }

  async start() {
    if (!existsSync('/usr/bin/chromedriver')) throw new Error('chromedriver is missing: run scripts/install-deps.sh');
    // It prints the port it got once it listens.
    this.driver = spawn('chromedriver', ['--port=0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.driverLog = '';
    this.driver.stderr.on('data', (d) => (this.driverLog += d));
    this.port = await portFromOutput(this.driver, this.driver.stdout, /started successfully on port (\d+)/, 'chromedriver');
    const { width = 1440, height = 1000 } = this.options;
    const value = await this.raw('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'chrome',
          'goog:chromeOptions': {
            binary: chromiumBinary(),
            args: [
              '--headless',
              '--no-sandbox',
              '--disable-gpu',
              '--disable-quic',
              '--no-first-run',
              '--disable-background-networking',
              '--disable-component-update',
              '--disable-sync',
              `--user-data-dir=${join(this.profile, 'profile')}`,
              `--window-size=${width},${height}`,
            ],
            prefs: {
              'download.default_directory': this.downloadDir,
              'download.prompt_for_download': false,
            },
          },
        },
      },
    });
    this.session = value.sessionId;
    await this.cmd('POST', '/timeouts', { script: 300000, pageLoad: 60000, implicit: 0 });
  }

  /** A Chrome DevTools Protocol command on the current page. */
  cdp(cmd, params = {}) {
    return this.cmd('POST', '/goog/cdp/execute', { cmd, params });
  }

  /** Runs `source` in every new document before its own scripts (not bound by its policy). */
  addStartScript(source) {
    return this.cdp('Page.addScriptToEvaluateOnNewDocument', { source });
  }

  async navigate(url) {
    await this.cmd('POST', '/url', { url });
    await this.waitForPage();
  }

  async reload() {
    await this.cmd('POST', '/refresh', {});
    await this.waitForPage();
  }

  /** Waits for the page's script to have written its version line. */
  async waitForPage() {
    await this.waitFor(() => document.readyState === 'complete' && !!document.getElementById('version-app-line')?.textContent, {
      timeout: 30000,
    });
  }

  async close() {
    if (this.session) {
      try {
        await this.cmd('DELETE', '');
      } catch {}
      this.session = undefined;
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await Promise.race([new Promise((r) => this.driver.once('exit', r)), sleep(3000)]);
      if (this.driver.exitCode === null) this.driver.kill('SIGKILL');
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}
