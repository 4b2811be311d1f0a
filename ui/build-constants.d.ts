// Values Vite's define writes into the page (vite.config.ts).

/** CMake's project() version. */
declare const __APP_VERSION__: string;
