// Files the desktop gave the program ("Abrir con", the command line, or a
// later start while this window runs) open as if the user had chosen them:
// one file as the background, several as a batch.
import { readOpenedFile, takeOpenedFiles } from '../bridge/shell';
import { loadBackgroundFile } from '../input/background';
import { loadBatchFiles } from '../input/batch';
import { beginBusy, endBusy } from '../page/busy';
import type { PageContext } from '../page/page-context';
import shared from '../values/shared.json';
import { withName } from '../values/with-name';
import { capabilities } from '../bridge/capabilities';

/** Sent by the shell when files arrive for a page that has already started. */
export const FILES_OPENED_EVENT = shared.page.filesOpenedEvent;

export function wireOpenedFiles(ctx: PageContext, win: Window): void {
  if (!capabilities().shell) return;
  const pull = (): void => {
    openGivenFiles(ctx).catch((err) => console.error('Could not open the files handed over:', err));
  };
  win.addEventListener(FILES_OPENED_EVENT, pull);
  // Files given at start are already waiting.
  pull();
}

export async function openGivenFiles(ctx: PageContext): Promise<void> {
  const { group, files: entries } = await takeOpenedFiles();
  if (entries.length === 0) return;
  const single = entries.length === 1;
  const target = ctx.requireControl(single ? 'base-drop' : 'batch-input-group');
  const token = {};
  const files: File[] = [];
  let failure: string | null = null;
  beginBusy(ctx, token, 'Abriendo archivos...');
  try {
    for (const [index, entry] of entries.entries()) {
      if (entry.error) {
        failure ??= entry.error;
        continue;
      }
      try {
        files.push(await readOpenedFile(group, index, entry));
      } catch {
        failure ??= withName(shared.messages.fileUnreadable, entry.name);
      }
    }
  } finally {
    endBusy(ctx, token);
  }
  if (failure) ctx.flashError(target, failure);
  if (files.length === 0) return;
  if (single) await loadBackgroundFile(ctx, files[0]);
  else await loadBatchFiles(ctx, files);
}
