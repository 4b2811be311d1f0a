import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import { projectVersion } from './values/project-version.mjs';

// The page is embedded into the native program: every file must be its own
// resource under /assets/<name>-<hash>.<ext>, nothing inlined as a data URL.
export default defineConfig({
  root: resolve(__dirname, 'ui'),
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  base: '/',
  publicDir: false,
  build: {
    outDir: process.env.RTV_DIST_DIR ?? resolve(__dirname, 'build/dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
  },
  worker: { format: 'es' },
  server: { fs: { allow: [resolve(__dirname)] } },
});
