// Failures carry finished Spanish texts, except the native program's own
// details (ShellError) and anything thrown that is no Error: those get the
// caller's own text.
import { ShellError } from '../bridge/shell';

export function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error && !(failure instanceof ShellError) && failure.message ? failure.message : fallback;
}
