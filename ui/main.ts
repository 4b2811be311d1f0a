// Entry of the page's script; runs once, after the page has been parsed.
import { startController } from './controller';
import { testableBuild } from '../bridge/globals';

declare global {
  interface Window {
    /** The reason start-up stopped, kept for the testable program's checks. */
    __rtvStartError?: string;
  }
}

startController().catch((err: unknown) => {
  // A missing control stops start-up; the page says nothing, the developer log does.
  const message = err instanceof Error ? err.message : String(err);
  console.error(message);
  if (testableBuild()) window.__rtvStartError = message;
});
