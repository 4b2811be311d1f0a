// What the page may count on where it runs, found once: the program's shell
// (its dialog, files and drops) and what the program's media engine does.
// Every "which way" decision reads this one value.
import { runsInShell } from './shell';
import { nativeMedia, nativePdfDocuments } from './media';

export interface Capabilities {
  /** The desktop program: its save dialog, files and drops. */
  readonly shell: boolean;
  /** The program's engine decodes, encodes and writes outputs. */
  readonly engine: boolean;
  /** The program's engine writes PDF documents (pages kept as vectors, light pages, one PDF for a batch). */
  readonly enginePdf: boolean;
}

let found: Capabilities | null = null;

export function capabilities(): Capabilities {
  if (!found) {
    const shell = runsInShell();
    found = Object.freeze({ shell, engine: shell && nativeMedia(), enginePdf: shell && nativePdfDocuments() });
  }
  return found;
}
