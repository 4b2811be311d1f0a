// `busy` is one flag in the state, but loads and a save may overlap: the flag
// is cleared only when the last of them ends, and meanwhile the download
// button shows the text of the most recent one still running. Without this a
// load ending in the middle of a save re-enabled the download button.
import type { PageContext } from './page-context';

const holders = new Map<unknown, string>();

export function beginBusy(ctx: PageContext, token: unknown, text: string): void {
  holders.delete(token);
  holders.set(token, text);
  ctx.setBusy(true, text);
}

/** Keeps a running operation's text current, e.g. a save's progress. */
export function updateBusyText(token: unknown, text: string): void {
  if (holders.has(token)) holders.set(token, text);
}

export function endBusy(ctx: PageContext, token: unknown): void {
  if (!holders.delete(token)) return;
  const texts = [...holders.values()];
  if (texts.length === 0) ctx.setBusy(false);
  else ctx.setBusy(true, texts[texts.length - 1]);
}
