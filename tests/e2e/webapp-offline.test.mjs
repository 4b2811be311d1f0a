// The web app build (build/web) in real headless Chromium, served by a plain
// static file server on a loopback port: it starts under its security policy,
// it is installable (manifest) and, after one visit, works with the server
// gone (service worker); a new build replaces the old cache on the next start.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { createHash } from 'node:crypto';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { makeFixtureDir, makeHeic, makePdf, removeFixtureDir } from './lib/fixtures.mjs';
import { projectVersion } from '../../values/project-version.mjs';

// Policy violations are recorded before the page's own scripts run.
const RECORD_VIOLATIONS = `
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`;

function siteFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      if (e.isDirectory()) walk(join(d, e.name));
      else out.push(relative(dir, join(d, e.name)).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

const cachedFiles = (browser) =>
  browser.exec(async () => {
    const out = {};
    for (const key of await caches.keys()) {
      const cache = await caches.open(key);
      out[key] = (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1)).sort();
    }
    return out;
  });

describe('web app in Chromium', () => {
  let site;
  let server;
  let browser;
  let fixtures;

  before(async () => {
    fixtures = makeFixtureDir();
    // A copy, so the test can play a new build over it.
    site = join(fixtures, 'site');
    cpSync(webDir, site, { recursive: true });
    server = await serveStatic(site);
    browser = await launchChromium();
    await browser.addStartScript(RECORD_VIOLATIONS);
    await browser.navigate(server.url);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (fixtures) removeFixtureDir(fixtures);
  });

  it('starts with its version line and nothing breaks its security policy', async () => {
    const page = await browser.exec(() => ({
      version: document.getElementById('version-app-line').textContent,
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '',
      inlineScripts: [...document.scripts].filter((s) => !s.src).length,
      violations: window.__violations,
    }));
    assert.equal(page.version, `Versión ${projectVersion()}`);
    assert.match(page.policy, /script-src 'self'(;|$)/);
    assert.match(page.policy, /worker-src 'self'(;|$)/);
    assert.equal(page.inlineScripts, 0);
    assert.deepEqual(page.violations, []);
  });

  it('has a manifest with the installable app’s fields and real icons', async () => {
    const manifest = await browser.exec(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const m = await (await fetch(link.href)).json();
      const sizes = [];
      for (const icon of m.icons) {
        const img = new Image();
        img.src = new URL(icon.src, link.href).href;
        await img.decode();
        sizes.push([icon.purpose, icon.sizes, `${img.naturalWidth}x${img.naturalHeight}`]);
      }
      const primary = getComputedStyle(document.documentElement).getPropertyValue('--color-primario').trim();
      return { m, sizes, primary };
    });
    const { m } = manifest;
    assert.equal(m.name, 'Rerar TALVEA Vovi');
    assert.ok(m.short_name && m.short_name.length <= 12, m.short_name);
    assert.match(m.description, /logotipos/);
    assert.equal(m.lang, 'es');
    assert.equal(m.start_url, './');
    assert.equal(m.display, 'standalone');
    assert.equal(m.theme_color, manifest.primary);
    assert.match(m.background_color, /^#[0-9a-f]{6}$/);
    assert.deepEqual(manifest.sizes, [
      ['any', '192x192', '192x192'],
      ['any', '512x512', '512x512'],
      ['maskable', '512x512', '512x512'],
    ]);
    const accepted = Object.values(m.file_handlers[0].accept).flat().sort();
    assert.deepEqual(accepted, ['.avif', '.bmp', '.gif', '.heic', '.heif', '.jpeg', '.jpg', '.pdf', '.png', '.webp']);
  });

  it('is controlled by its service worker, which cached every file of the build', async () => {
    await browser.waitFor(() => !!navigator.serviceWorker.controller, { timeout: 60000 });
    const caches = await cachedFiles(browser);
    const keys = Object.keys(caches);
    assert.equal(keys.length, 1);
    const expected = siteFiles(site).filter((f) => f !== 'sw.js');
    assert.deepEqual(caches[keys[0]], expected);
    assert.ok(expected.some((f) => /pdf\.worker/.test(f)), 'the pdf.js worker is part of the build');
  });

  it('starts with the server stopped, and opens a PDF with the cached pdf.js worker', async (t) => {
    const port = server.port;
    await server.stop();
    server = null;
    const pdf = makePdf(join(fixtures, 'sin-red.pdf'));
    await browser.reload();
    assert.equal(await browser.exec(() => document.getElementById('version-app-line').textContent), `Versión ${projectVersion()}`);
    await browser.setFiles('#base-input', [pdf]);
    const shown = await browser.waitFor(
      () => {
        const thumb = document.querySelector('#base-drop .thumbnail');
        const error = document.querySelector('#base-drop .error-message').textContent;
        return error ? { error } : thumb?.complete && thumb.naturalWidth > 0 ? { alt: thumb.alt } : null;
      },
      { timeout: 60000 },
    );
    assert.deepEqual(shown, { alt: 'PDF cargado como imagen: sin-red.pdf' });

    // The HEIC decoder's worker and its WebAssembly come from the cache too.
    const heic = makeHeic(join(fixtures, 'sin-red.heic'));
    await browser.setFiles('#base-input', [heic]);
    await t.test('opens a HEIC photo with the cached decoder', async () => {
      const converted = await browser.waitFor(
        () => {
          const error = document.querySelector('#base-drop .error-message').textContent;
          return error ? { error } : document.getElementById('app-status')?.textContent === 'sin-red.heic cargado.' ? { ok: true } : null;
        },
        { timeout: 20000 },
      );
      assert.deepEqual(converted, { ok: true });
    });
    server = await serveStatic(site, port);
  });

  it('takes a new build on the next start and keeps only its cache', async () => {
    const before = Object.keys(await cachedFiles(browser));
    // A new build: the worker names another cache, and files keep their
    // names but not their bytes (the page and its style sheet).
    const sw = join(site, 'sw.js');
    writeFileSync(sw, readFileSync(sw, 'utf8').replace(/const CACHE = '[^']+'/, "const CACHE = 'rtv-web-nueva'"));
    const index = join(site, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('</head>', '<meta name="rtv-build" content="nueva">\n</head>'));
    const style = siteFiles(site).find((f) => /^assets\/index-.*\.css$/.test(f));
    writeFileSync(join(site, style), readFileSync(join(site, style), 'utf8') + '\n/* nueva */\n');
    const newStyle = createHash('sha256').update(readFileSync(join(site, style))).digest('hex');
    // The page's build mark and a digest of the style sheet's bytes as served.
    const served = () =>
      browser.exec(
        async (file) => {
          const bytes = await (await fetch(file)).arrayBuffer();
          const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))];
          return {
            build: document.querySelector('meta[name="rtv-build"]')?.content ?? null,
            style: digest.map((b) => b.toString(16).padStart(2, '0')).join(''),
          };
        },
        style,
      );
    await browser.reload();
    // The browser checks for the new worker after the navigation, on a
    // schedule of its own; asking again costs nothing when it already has.
    // When it finishes installing before the page has registered, the page
    // lets it take over at once; otherwise it waits for the next start.
    const state = await browser.waitFor(
      async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        if (!registration) return null;
        if (registration.waiting) return 'waiting';
        const keys = await caches.keys();
        if (keys.length === 1 && keys[0] === 'rtv-web-nueva') return 'taken-over';
        if (!registration.installing) await registration.update().catch(() => {});
        return null;
      },
      { timeout: 60000 },
    );
    if (state === 'waiting') {
      // Installed beside the old one, which still serves this page.
      assert.deepEqual(Object.keys(await cachedFiles(browser)).sort(), [...before, 'rtv-web-nueva'].sort());
      const old = await served();
      assert.equal(old.build, null);
      assert.notEqual(old.style, newStyle);
    }
    // The next start, as a reload: the page hands over to the new build and
    // reloads from it.
    await browser.reload();
    await browser.waitFor(
      async () => {
        const keys = await caches.keys();
        return (
          keys.length === 1 &&
          keys[0] === 'rtv-web-nueva' &&
          !!navigator.serviceWorker.controller &&
          document.querySelector('meta[name="rtv-build"]')?.content === 'nueva'
        );
      },
      { timeout: 60000 },
    );
    await browser.waitForPage();
    assert.deepEqual(await served(), { build: 'nueva', style: newStyle });
    assert.deepEqual(await browser.exec(() => window.__violations), []);

    // The new bytes come from the new cache: the same without the server.
    await server.stop();
    server = null;
    await browser.reload();
    assert.deepEqual(await served(), { build: 'nueva', style: newStyle });
  });
});
