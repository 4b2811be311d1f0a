// Where a save's result goes. The pipeline (save-pipeline.ts) runs the items
// in order and hands each to a sink; what differs between the ways of saving
// (the engine's archive, one PDF or single file; the page's own archive or
// single file) is only the sink.
import type { CompositionState, DecodedImage, OutputFormat } from '../compose/state';
import type { SourceAsset } from '../compose/source-asset';
import type { Started } from './started';
import type { FaceZone } from '../compose/face-mosaic';

/** How a page of a PDF document went out: a source page kept as vectors, a light page, or the whole composition. */
export type PageKind = 'vector' | 'raster' | 'light';

/** One item of a save, as the pipeline offers it to the sink. */
export interface SaveItem {
  /** 0-based position in the save. */
  readonly index: number;
  readonly asset: SourceAsset;
  /** The date for the item's name and stamp. */
  readonly date: Date;
  /** The entry's name inside an archive; the whole output's name for a single result. */
  readonly name: string;
  /** The decoded photo (the first item's was decoded when it was loaded); released by the pipeline. */
  photo(): Promise<DecodedImage>;
  /** The item composed at full size; released by the pipeline once the item is handed over. */
  canvas(): Promise<HTMLCanvasElement>;
  /** Lets go of the canvas early, once its pixels are read. */
  releaseCanvas(): void;
  /** The faces hidden in the item, looked for first when needed; none while "Ocultar rostros" is off. */
  faces(): Promise<readonly FaceZone[]>;
}

/** What a sink made of an item on the page, ready to be handed over. */
export interface PreparedItem {
  /**
   * Hands the item to the writer. Resolves once the item's inputs are taken
   * (the next item may be handed over); `result` settles once it is written.
   * Called in item order.
   */
  handOver(): Promise<Started<void>>;
  /** Frees what `prepare` made; also after `handOver`. */
  release(): void;
}

/** The place the user chose: a path (the program's dialog), a browser file, or a browser download. */
export type SaveTarget =
  | { readonly kind: 'path'; readonly path: string }
  | { readonly kind: 'file'; readonly handle: FileSystemFileHandle }
  | { readonly kind: 'download' };

export interface SaveSink {
  /** Items handed over but not yet written, at most; more overlap costs an item's pixels each. */
  readonly depth: number;
  /** Page work for one item (decode, compose, read pixels); may run while earlier items are written. */
  prepare(item: SaveItem): Promise<PreparedItem>;
  /** Completes the output once every item is written (an archive's directory, a document's trailer). */
  finish(): Promise<void>;
  /** Puts the finished output at the chosen place. */
  commit(target: SaveTarget): Promise<void>;
  /**
   * Drops the output: nothing is left anywhere once this settles (a spool is
   * removed by then). Safe to call more than once and after a commit.
   */
  abandon(): Promise<void> | void;
}

/** What every sink reads of the save: fixed when the save starts. */
export interface SavePlan {
  readonly state: CompositionState;
  readonly base: DecodedImage;
  readonly assets: readonly SourceAsset[];
  readonly format: OutputFormat;
  /** A batch becomes an archive or one PDF; a single item is the whole output. */
  readonly batch: boolean;
  /** The suggested file name of the output. */
  readonly filename: string;
  /** A single item's date (the background's); batch items read their own. */
  readonly singleDate: Date;
}
