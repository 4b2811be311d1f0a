import { defineConfig } from 'vitest/config';

// The golden-pixel comparison of the engine's encoders with the page's: it
// needs the built golden_encode, so CTest runs it (golden.encoders), not page.unit.
export default defineConfig({
  test: {
    include: ['tests/golden/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
