// The names the program defines on the page's window before the page runs
// (its engine, its command channel, and the flags saying it is the program
// and a testable build), read from the table the program is built from.
import shared from '../values/shared.json';

export type ProgramGlobal = keyof typeof shared.globals;

/** The value the program put on the window under `name`'s table entry, if any. */
export function programGlobal<T>(name: ProgramGlobal): T | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as Record<string, T | undefined>)[shared.globals[name]];
}

/** A testable build of the program, or a test page that says it is one. */
export function testableBuild(): boolean {
  return programGlobal<boolean>('testable') === true;
}
