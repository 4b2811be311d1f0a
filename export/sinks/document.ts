// One PDF document for the whole save: one PDF for a batch ("Guardar el lote
// como un solo PDF", a page per item in batch order, each laid out as that
// item's one-page PDF), a single PDF page saved as PDF, and, with "Reducir el
// tamaño del PDF", a single photo saved as PDF. The program's engine writes
// it where it can; elsewhere the page writes it itself.
import type { CompositionState } from '../../compose/state';
import type { Capabilities } from '../../bridge/capabilities';
import { openStagedNativeOutput } from '../../bridge/media';
import { ENCODE_WORKERS } from '../../codec/encode-client';
import { savesLightPdf } from '../light-page';
import { documentSettings, documentSink } from '../pdf-ladder';
import { Spool, spoolAvailable } from '../spool';
import type { SavePlan, SaveSink } from '../save-sink';
import { beginEnginePdf, engineLayered, keepsVectors } from '../writers/engine-pdf-writer';
import { beginPagePdf, pageDocumentOf } from '../writers/page-pdf-writer';

export function onePdfName(dateText: string): string {
  return `${dateText} (lote de archivos).pdf`;
}

/** Whose writer makes this save's PDF document; null when the save makes no document. */
export function documentWriter(state: CompositionState, can: Capabilities): 'engine' | 'page' | null {
  if (state.outputFormat !== 'pdf') return null;
  if (state.batchAssets.length > 1) return state.batchAsOnePdf ? (can.enginePdf ? 'engine' : 'page') : null;
  const asset = state.baseAsset;
  if (asset === null) return null;
  const light = savesLightPdf(state);
  if (can.shell && (keepsVectors(asset) || (light && can.enginePdf))) return 'engine';
  return pageDocumentOf(asset) !== null || light ? 'page' : null;
}

/** The engine's document is staged in the program's folder; up to two pages are in the engine at once. */
async function engineDocument(plan: SavePlan): Promise<SaveSink> {
  const output = await openStagedNativeOutput(false);
  try {
    const layered = engineLayered(plan.assets, savesLightPdf(plan.state));
    return documentSink(await beginEnginePdf(output, null, documentSettings(plan.state), layered), plan.state, 2);
  } catch (failure) {
    output.abandon();
    throw failure;
  }
}

/** The page's document is spooled where the browser allows; a page per encoding worker is in flight. */
async function pageDocument(plan: SavePlan): Promise<SaveSink> {
  const spool = spoolAvailable() ? await Spool.reserve().catch(() => null) : null;
  return documentSink(await beginPagePdf(documentSettings(plan.state), plan.filename, spool), plan.state, ENCODE_WORKERS);
}

export function documentSinkFor(plan: SavePlan, writer: 'engine' | 'page'): Promise<SaveSink> {
  return writer === 'engine' ? engineDocument(plan) : pageDocument(plan);
}
