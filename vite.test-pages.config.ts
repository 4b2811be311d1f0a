import { defineConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import page from './vite.config';

// Pages that only the testable program carries, under /test/, built with the
// same rules as the page itself.
const root = resolve(__dirname, 'tests/harness-pages');
const pages = Object.fromEntries(
  readdirSync(root)
    .filter((f) => f.endsWith('.html'))
    .map((f) => [f.replace(/\.html$/, ''), resolve(root, f)]),
);

export default defineConfig({
  ...page,
  root,
  base: '/test/',
  build: {
    ...page.build,
    outDir: process.env.RTV_TEST_DIST_DIR ?? resolve(__dirname, 'build/dist-test/test'),
    rollupOptions: { input: pages },
  },
});
