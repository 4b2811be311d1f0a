// Turns the page's build into an installable, offline web app: the security
// policy, the manifest and its icons, the registration script, and a service
// worker whose file list is read from the finished build, so every chunk,
// worker and decoder the build makes is cached without a list kept by hand.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import type { HtmlTagDescriptor, Plugin } from 'vite';
import { ICON_DIR, THEME_COLOR, WEB_ICONS, webManifest } from './manifest';

export const SERVICE_WORKER_FILE = 'sw.js';
export const MANIFEST_FILE = 'manifest.webmanifest';

/**
 * No inline script; scripts, workers, styles, fonts and fetches from the site
 * only. Pictures may also be the page's own data and object addresses (the
 * strip's picture, thumbnails, files being decoded). Inline style attributes stay allowed: the
 * page's markup uses them.
 */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "worker-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self'",
  "connect-src 'self'",
  "manifest-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'none'",
].join('; ');

/** Every file under a folder, as site paths with forward slashes, sorted. */
export function listFiles(dir: string): string[] {
  const out: string[] = [];
  const walk = (d: string): void => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const full = join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(relative(dir, full).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

/** The service worker for a finished build in `dir`: its cache name and file list. */
export function serviceWorkerSource(dir: string, template: string): { source: string; cache: string; files: string[] } {
  const files = listFiles(dir).filter((f) => f !== SERVICE_WORKER_FILE);
  const hash = createHash('sha256');
  for (const file of files) {
    hash.update(file + '\0');
    hash.update(readFileSync(join(dir, file)));
  }
  const cache = `rtv-web-${hash.digest('hex').slice(0, 16)}`;
  const source = template.replace('__RTV_CACHE__', cache).replace('__RTV_FILES__', JSON.stringify(files, null, 2));
  return { source, cache, files };
}

export function webAppPlugin(iconSourceDir: string): Plugin {
  let outDir = '';
  const here = resolve(__dirname);
  return {
    name: 'rtv-web-app',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    transformIndexHtml: {
      // Before Vite reads the page's scripts, so the registration is bundled.
      order: 'pre',
      handler(html) {
        const tags: HtmlTagDescriptor[] = [
          {
            tag: 'meta',
            attrs: { 'http-equiv': 'Content-Security-Policy', content: CONTENT_SECURITY_POLICY },
            injectTo: 'head-prepend',
          },
          { tag: 'meta', attrs: { name: 'theme-color', content: THEME_COLOR }, injectTo: 'head' },
          { tag: 'link', attrs: { rel: 'manifest', href: MANIFEST_FILE }, injectTo: 'head' },
          { tag: 'link', attrs: { rel: 'icon', href: `${ICON_DIR}/icon-192.png`, sizes: '192x192' }, injectTo: 'head' },
          { tag: 'link', attrs: { rel: 'apple-touch-icon', href: `${ICON_DIR}/icon-192.png` }, injectTo: 'head' },
          { tag: 'script', attrs: { type: 'module', src: '../web/register.ts' }, injectTo: 'head' },
        ];
        return { html, tags };
      },
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: MANIFEST_FILE, source: JSON.stringify(webManifest(), null, 2) + '\n' });
      for (const icon of WEB_ICONS) {
        this.emitFile({
          type: 'asset',
          fileName: `${ICON_DIR}/${icon.file}`,
          source: readFileSync(join(iconSourceDir, icon.file)),
        });
      }
    },
    closeBundle() {
      const template = readFileSync(join(here, 'service-worker.js'), 'utf8');
      const { source } = serviceWorkerSource(outDir, template);
      writeFileSync(join(outDir, SERVICE_WORKER_FILE), source);
    },
  };
}
