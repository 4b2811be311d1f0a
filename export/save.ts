// The download button: the current work (one file, an archive or one PDF for
// a batch) is made through the save pipeline into the sink that fits where it
// runs, named after the capture date, and put where the user chooses. While it
// runs, Cancel stops it and a bar shows the items written.
import type { PageContext } from '../page/page-context';
import { beginBusy, endBusy, updateBusyText } from '../page/busy';
import { messageOf } from '../page/errors';
import { releaseEncoder } from '../codec/encode-client';
import { archiveName, fileDateText, singleFileName } from './names';
import { NO_BACKGROUND, PROCESSING, SAVE_FAILED, progressText, savedText } from './messages';
import { dateOrNow } from './save-items';
import { runSave, SaveCancelled, unlessCancelled } from './save-pipeline';
import type { SavePlan, SaveSink } from './save-sink';
import { askTarget, savedName } from './save-target';
import { capabilities } from '../bridge/capabilities';
import { pageFileOrArchive } from './sinks/file-or-archive-page';
import { engineFileOrArchive } from './sinks/file-or-archive-engine';
import { documentSinkFor, documentWriter, onePdfName } from './sinks/document';

/** What this save makes, fixed when it starts (later changes to the page do not reach it). */
function planSave(ctx: PageContext): SavePlan {
  const { state } = ctx;
  const base = state.baseImage;
  if (!base || !state.baseAsset) throw new Error(NO_BACKGROUND);
  const assets = [...state.batchAssets];
  const batch = assets.length > 1;
  const format = state.outputFormat;
  // A single result and a batch's output are named after the background's date.
  const singleDate = dateOrNow(state.baseDate);
  const dateText = fileDateText(singleDate);
  const filename = !batch
    ? singleFileName(dateText, format)
    : documentWriter(state, capabilities())
      ? onePdfName(dateText)
      : archiveName(dateText);
  return { state, base, assets: batch ? assets : [state.baseAsset], format, batch, filename, singleDate };
}

function openSink(plan: SavePlan): Promise<SaveSink> | SaveSink {
  const can = capabilities();
  const writer = documentWriter(plan.state, can);
  if (writer) return documentSinkFor(plan, writer);
  return can.engine ? engineFileOrArchive(plan) : pageFileOrArchive(plan);
}

/** The Cancel button and the progress bar beside the download button, for one save. */
function saveControls(ctx: PageContext, total: number, batch: boolean) {
  const cancel = ctx.requireControl<HTMLButtonElement>('cancel-btn');
  const bar = ctx.requireControl<HTMLProgressElement>('save-progress');
  const controller = new AbortController();
  const onCancel = () => controller.abort();
  cancel.addEventListener('click', onCancel);
  cancel.hidden = false;
  cancel.disabled = false;
  bar.max = total;
  bar.value = 0;
  bar.hidden = !batch;
  return {
    signal: controller.signal,
    progress(done: number) {
      bar.value = done;
    },
    /** The dialog is open: its own Cancel is the way out now. */
    asking() {
      cancel.hidden = true;
    },
    close() {
      cancel.removeEventListener('click', onCancel);
      cancel.hidden = true;
      bar.hidden = true;
    },
  };
}

export async function downloadResult(ctx: PageContext): Promise<void> {
  const button = ctx.requireControl<HTMLButtonElement>('download-btn');
  if (button.disabled) return;
  const token = Symbol('save');
  beginBusy(ctx, token, PROCESSING);
  let controls: ReturnType<typeof saveControls> | null = null;
  let sink: SaveSink | null = null;
  try {
    const plan = planSave(ctx);
    controls = saveControls(ctx, plan.assets.length, plan.batch);
    const { signal } = controls;
    const opening = Promise.resolve(openSink(plan));
    // A sink that opens after a cancel is let go at once.
    opening.then((opened) => signal.aborted && opened.abandon(), () => undefined);
    sink = await unlessCancelled(opening, signal);
    await runSave(plan, sink, signal, (done, total) => {
      const text = progressText(done, total);
      updateBusyText(token, text);
      button.textContent = text;
      controls?.progress(done);
    });
    controls.asking();
    const target = await askTarget(plan.filename);
    if (!target) {
      await sink.abandon();
      return;
    }
    await sink.commit(target);
    ctx.showStatus(savedText(savedName(target, plan.filename)));
  } catch (failure) {
    // The page is ready again only once nothing of the save is left.
    await Promise.resolve()
      .then(() => sink?.abandon())
      .catch(() => undefined);
    if (failure instanceof SaveCancelled) {
      ctx.showNotice(failure.message);
      return;
    }
    console.error('Save failed:', failure);
    ctx.showStatus(messageOf(failure, SAVE_FAILED), true);
  } finally {
    controls?.close();
    releaseEncoder();
    endBusy(ctx, token);
  }
}
