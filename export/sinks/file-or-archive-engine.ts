// Results the program's engine writes: each item is composed here and its
// pixels lent to the engine, which encodes them on its threads into a file
// the main program staged in its own folder (an archive gets an entry per
// item, in the order they were handed over). The page never holds the result;
// on commit the main program moves the staged file onto the chosen path.
import { capabilities } from '../../bridge/capabilities';
import { encodeIntoOutput, openStagedNativeOutput, type NativePixels } from '../../bridge/media';
import { readPixelsInBands } from '../canvas-pixels';
import { nextTask, settledQuietly } from '../started';
import { IMAGE_FAILED, SHADOW_FAILED } from '../messages';
import { savesLightPdf } from '../light-page';
import { documentSettings, preparePage, writeOnePage } from '../pdf-ladder';
import type { SavePlan, SaveSink } from '../save-sink';
import { beginEnginePdf, commitStaged, enginePages, keepsVectors } from '../writers/engine-pdf-writer';

/** The strip for a PDF header, read once for the whole save. */
export function headerStrip(plan: SavePlan): NativePixels | null {
  if (plan.format !== 'pdf') return null;
  const { strip, header } = documentSettings(plan.state);
  return header ? strip : null;
}

/**
 * An archive or a single file. Two items may be in the engine at once (it
 * encodes them side by side; call-order tickets keep the entries in order)
 * while the page composes the next.
 */
export async function engineFileOrArchive(plan: SavePlan): Promise<SaveSink> {
  const output = await openStagedNativeOutput(plan.batch);
  try {
    const strip = headerStrip(plan);
    const edge = plan.state.logoPosition;
    return {
      depth: 2,
      async prepare(item) {
        // A PDF page as a PDF entry stays vectors, a light entry is layered: either is written whole before the next item.
        if (plan.batch && plan.format === 'pdf' && (keepsVectors(item.asset) || (savesLightPdf(plan.state) && capabilities().enginePdf))) {
          const settings = documentSettings(plan.state);
          const prepared = await preparePage(enginePages(settings.edge), plan.state, item);
          return {
            async handOver() {
              const writer = await beginEnginePdf(output, item.name, settings, true);
              try {
                await writeOnePage(writer, item, prepared);
              } finally {
                writer.drop();
              }
              return { result: Promise.resolve() };
            },
            release: () => undefined,
          };
        }
        const canvas = await item.canvas();
        await nextTask();
        const image = await readPixelsInBands(canvas, plan.format === 'pdf' ? SHADOW_FAILED : IMAGE_FAILED);
        item.releaseCanvas();
        return {
          async handOver() {
            const name = plan.batch ? item.name : undefined;
            return { result: settledQuietly(encodeIntoOutput(output, image, { format: plan.format, name, edge, strip })) };
          },
          release: () => undefined,
        };
      },
      finish: async () => undefined,
      commit: (target) => commitStaged(output, target),
      abandon: () => output.abandon(),
    };
  } catch (failure) {
    output.abandon();
    throw failure;
  }
}
