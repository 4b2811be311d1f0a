// After a crash of the web process the program brings the page back; the
// fresh page then says why it started over: in the background zone, which is
// in view at start (the status line is below the fold), and in the status line.
import { takeRecoveryNotice } from '../bridge/shell';
import type { PageContext } from '../page/page-context';
import { capabilities } from '../bridge/capabilities';

export async function showRecoveryNotice(ctx: PageContext): Promise<void> {
  if (!capabilities().shell) return;
  const notice = await takeRecoveryNotice();
  if (!notice) return;
  ctx.showStatus(notice, true);
  ctx.flashError(ctx.requireControl('base-drop'), notice);
}
