import { defineConfig } from 'vitest/config';
import { projectVersion } from './values/project-version.mjs';

export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  test: {
    include: ['tests/page/**/*.test.ts'],
    environment: 'node',
    // Encoders and ImageMagick fixtures take seconds on a busy machine; the
    // default 5 s limit failed good tests there. A limit is no speed check.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
