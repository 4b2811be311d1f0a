import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.ts'],
    environment: 'node',
    // Encoding tests compress real-size rasters; a shared, loaded machine must not fail them on time.
    testTimeout: 60_000,
  },
});
