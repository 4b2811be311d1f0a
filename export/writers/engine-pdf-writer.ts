// PDF documents the program's engine writes, into an output the main program
// staged: pages of PDFs the engine opened stay vectors, light pages carry the
// photo's pixels for the engine to make the JPEG, and raster pages the
// composition's. The engine lays each page out as its one-page PDF.
import type { SourceAsset } from '../../compose/source-asset';
import {
  beginNativePdf,
  type NativePdfDocument,
  type NativePdfPage,
  type NativePdfWriter,
  type NativeVectorPage,
  type StagedNativeOutput,
} from '../../bridge/media';
import { readPixelsInBands, type RasterPixels } from '../canvas-pixels';
import type { LightPageParts } from '../light-page';
import { SAVE_FAILED } from '../messages';
import type { DocumentSettings, Edge, PageMaker, PdfWriter, VectorSource } from '../pdf-ladder';
import type { SaveItem, SaveTarget } from '../save-sink';
import { capabilities } from '../../bridge/capabilities';

function nativeDocumentOf(asset: SourceAsset): NativePdfDocument | null {
  return asset.kind === 'pdf' && 'rasterise' in asset.document ? asset.document : null;
}

/** A page of a PDF the engine opened: as PDF output it can stay vectors. */
export function keepsVectors(asset: SourceAsset): boolean {
  return nativeDocumentOf(asset) !== null && capabilities().enginePdf;
}

/** Vector and light pages are layered: such a document is drawn by the engine's layered writer. */
export function engineLayered(assets: readonly SourceAsset[], light: boolean): boolean {
  return light || assets.some((a) => nativeDocumentOf(a) !== null);
}

/** Commits a staged output to the path the program's dialog answered. */
export function commitStaged(output: StagedNativeOutput, target: SaveTarget): Promise<void> {
  if (target.kind !== 'path') return Promise.reject(new Error(SAVE_FAILED));
  return output.commitTo(target.path);
}

/** The engine's forms of a vector and a light page. */
export type EngineVector = { page: NativeVectorPage; width: number; height: number; layers: ArrayBuffer | null };
export type EngineLight = NativePdfPage;

/** How the engine's pages are made on the page; no document is needed for that. */
export function enginePages(edge: Edge): PageMaker<EngineVector, EngineLight> {
  return {
    async vectorSource(item: SaveItem): Promise<VectorSource<EngineVector> | null> {
      const source = nativeDocumentOf(item.asset);
      if (!source || item.asset.kind !== 'pdf') return null;
      const page = item.asset.pageNumber;
      return {
        size: await source.rasterSize(page),
        page: (parts) => ({ page: { pdf: source.id, page, photo: parts.photo, strip: parts.strip }, width: parts.width, height: parts.height, layers: parts.layers }),
      };
    },
    async lightPage(parts: LightPageParts): Promise<EngineLight> {
      const photo = await readPixelsInBands(parts.photoLayer, SAVE_FAILED);
      const { width, height, strip, layers } = parts;
      return { composition: photo.data, width, height, edge, vector: null, light: { strip }, layers };
    },
  };
}

/**
 * A document in `output`: the whole output, or with `entry` an entry of an
 * archive output, added when finished. `commit` moves a whole output onto
 * the chosen path; an entry is committed with its archive.
 */
export async function beginEnginePdf(
  output: StagedNativeOutput,
  entry: string | null,
  settings: DocumentSettings,
  layered: boolean,
): Promise<PdfWriter<EngineVector, EngineLight>> {
  const { edge } = settings;
  const native: NativePdfWriter = await beginNativePdf(output.id, entry, settings.strip, settings.header, layered);
  const raster = (pixels: RasterPixels): NativePdfPage => ({
    composition: pixels.data,
    width: pixels.width,
    height: pixels.height,
    edge,
    vector: null,
    light: null,
    layers: null,
  });
  return {
    ...enginePages(edge),
    async addVector({ page, width, height, layers }) {
      const outcome = await native.addPage({ composition: null, width, height, edge, vector: page, light: null, layers });
      if (!outcome.written) return null;
      return outcome.vector ? 'vector' : 'raster';
    },
    addLight: async (page) => void (await native.addPage(page)),
    addRaster: async (pixels) => void (await native.addPage(raster(pixels))),
    finish: () => native.finish(),
    commit: (target) => commitStaged(output, target),
    drop() {
      native.drop();
      if (entry === null) output.abandon();
    },
  };
}
