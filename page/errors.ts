// Failures carry finished Spanish texts, except the platform's own details
// (PlatformError: the native program, the browser's files) and anything
// thrown that is no Error: those get the caller's own text.
import { PlatformError } from '../bridge/platform-error';

export function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error && !(failure instanceof PlatformError) && failure.message ? failure.message : fallback;
}
