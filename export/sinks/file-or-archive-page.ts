// Results made by the page itself (the web app, and the program without its
// engine): each item is encoded in the page's worker (a light PDF entry in a
// document worker of its own); an archive is built in its own worker, into a
// spool file where the browser allows. A single result is held in memory
// until it is put at the chosen place.
import type { CompositionState, DecodedImage, OutputFormat } from '../../compose/state';
import { composeOutputCanvas, releaseCanvas } from '../compose-output';
import { encodeOutput, startEncoding } from '../encode';
import { ENCODE_WORKERS } from '../../codec/encode-client';
import { nextTask, settledQuietly } from '../started';
import { SAVE_FAILED } from '../messages';
import { ZipArchive } from '../zip';
import { WholeResult } from '../save-target';
import type { SavePlan, SaveSink, SaveTarget } from '../save-sink';
import { savesLightPdf } from '../light-page';
import { documentSettings, preparePage, writeOnePage } from '../pdf-ladder';
import { beginPagePdf, pageDocumentOf } from '../writers/page-pdf-writer';

/** One item as a single result: composed, then encoded in the next task. */
export async function composeAndEncode(photo: DecodedImage, state: CompositionState, date: Date, format: OutputFormat) {
  const canvas = composeOutputCanvas(photo, state, date);
  try {
    await nextTask();
    return await encodeOutput(canvas, format, state);
  } finally {
    releaseCanvas(canvas);
  }
}

/**
 * A single file, or a ZIP archive of one entry per item. An item per encoding
 * worker is handed over at a time, so that many read-back rasters, one canvas
 * and one decoded photo exist at once (and the next photos, when the page's
 * HEIC workers decode them ahead).
 */
export function pageFileOrArchive(plan: SavePlan): SaveSink {
  const archive = plan.batch ? new ZipArchive(SAVE_FAILED) : null;
  // Entries go into the archive in item order, whenever their encoding ends.
  let added: Promise<void> = Promise.resolve();
  const whole = new WholeResult('application/zip', plan.filename, () => archive?.dispose());
  let made = false;
  return {
    depth: ENCODE_WORKERS,
    async prepare(item) {
      // A PDF entry whose page stays vectors or is made light is a one-page document of its own, written before the next item.
      if (archive && plan.format === 'pdf' && (pageDocumentOf(item.asset) !== null || savesLightPdf(plan.state))) {
        return {
          async handOver() {
            const writer = await beginPagePdf(documentSettings(plan.state), item.name, null);
            let bytes: Uint8Array;
            try {
              await writeOnePage(writer, item, await preparePage(writer, plan.state, item));
              bytes = await writer.result.take();
            } finally {
              writer.drop();
            }
            added = settledQuietly(added.then(() => archive.add(item.name, bytes, true)));
            return { result: added };
          },
          release: () => undefined,
        };
      }
      const canvas = await item.canvas();
      // The composition took the event loop for a while: let input and drawing run.
      await nextTask();
      return {
        async handOver() {
          const started = await startEncoding(canvas, plan.format, plan.state);
          item.releaseCanvas();
          if (!archive) {
            return { result: started.result.then((output) => void (whole.hold(output.bytes, output.type), (made = true))) };
          }
          // PNG, JPEG and PDF are compressed already: stored as the engine stores them.
          added = settledQuietly(added.then(async () => archive.add(item.name, (await started.result).bytes, true)));
          return { result: added };
        },
        release: () => undefined,
      };
    },
    async finish() {
      if (archive) {
        const done = await archive.finish();
        whole.hold(done.bytes ?? (await done.spool.file()));
        made = true;
      }
      if (!made) throw new Error(SAVE_FAILED);
    },
    commit: (target: SaveTarget) => whole.commit(target),
    abandon: () => whole.drop(),
  };
}
