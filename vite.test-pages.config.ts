import { defineConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';

// Pages that only the testable program carries, under /test/.
const root = resolve(__dirname, 'tests/harness-pages');
const pages = Object.fromEntries(
  readdirSync(root)
    .filter((f) => f.endsWith('.html'))
    .map((f) => [f.replace(/\.html$/, ''), resolve(root, f)]),
);

export default defineConfig({
  root,
  base: '/test/',
  publicDir: false,
  build: {
    outDir: process.env.RTV_TEST_DIST_DIR ?? resolve(__dirname, 'build/dist-test/test'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: pages },
  },
  worker: { format: 'es' },
});
