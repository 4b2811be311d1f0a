import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import page from './vite.config';
import { webAppPlugin } from './web/vite-plugin';

// The page as a static, installable web app (its browser branches), with
// relative addresses so the site works from any folder of a server.
export default defineConfig({
  ...page,
  base: './',
  plugins: [webAppPlugin(resolve(__dirname, 'resources/web-icons'))],
  build: {
    ...page.build,
    outDir: process.env.RTV_WEB_DIR ?? resolve(__dirname, 'build/web'),
  },
});
