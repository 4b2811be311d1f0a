// Asking where a finished result goes, and putting the page's own bytes there.
// The dialog is asked once the result exists: choosing an existing file in a
// browser's dialog empties it at once, and a failed save must not cost the
// user that file.
import { chooseOutputPath, writeFile } from '../bridge/shell';
import { askSaveLocation, savePickerAvailable, writeToFile } from './save-picker';
import type { SaveTarget } from './save-sink';
import { SAVE_FAILED } from './messages';
import { capabilities } from '../bridge/capabilities';

/** How long a browser download keeps its temporary address. */
export const DOWNLOAD_URL_LIFETIME_MS = 30_000;

/** The program's save dialog, or the browser's (a download where there is none); null when cancelled. */
export async function askTarget(filename: string): Promise<SaveTarget | null> {
  if (capabilities().shell) {
    const path = await chooseOutputPath(filename);
    return path ? { kind: 'path', path } : null;
  }
  if (!savePickerAvailable()) return { kind: 'download' };
  const chosen = await askSaveLocation(filename);
  if (chosen === null) return null;
  return chosen === 'no-dialog' ? { kind: 'download' } : { kind: 'file', handle: chosen };
}

/** The name of the file a save wrote: as the dialog completed it, or as the browser named it. */
export function savedName(target: SaveTarget, suggested: string): string {
  switch (target.kind) {
    case 'path':
      return target.path.slice(Math.max(target.path.lastIndexOf('/'), target.path.lastIndexOf('\\')) + 1) || suggested;
    case 'file':
      return target.handle.name || suggested;
    case 'download':
      return suggested;
  }
}

/** Outside the shell: a download under the suggested name through a temporary link. */
export function downloadInBrowser(bytes: Uint8Array, type: string, filename: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}

/**
 * Puts a result the page made at the target: bytes in memory, or a spool
 * file, which only the browser's file is fed from as a stream; the others
 * read it once (a download must outlive the spool).
 */
export async function putBytes(target: SaveTarget, data: Uint8Array | Blob, type: string, filename: string): Promise<void> {
  if (target.kind === 'file') return writeToFile(target.handle, data);
  const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
  switch (target.kind) {
    case 'path':
      // The shell writes to a temporary file and renames it over the target, so a
      // failed write leaves neither a partial file nor a damaged old one.
      return writeFile(target.path, bytes);
    case 'download':
      return downloadInBrowser(bytes, type, filename);
  }
}

/**
 * A finished result the page holds (its bytes, or its spool file on disk)
 * until it is put at the chosen place; `release` then frees what held it.
 */
export class WholeResult {
  private data: Uint8Array | Blob | null = null;

  constructor(
    private type: string,
    private readonly filename: string,
    private readonly release: () => Promise<void> | void = () => undefined,
  ) {}

  hold(data: Uint8Array | Blob, type = this.type): void {
    this.data = data;
    this.type = type;
  }

  /** The held bytes, read once (an archive's entry); nothing is held afterwards. */
  async take(): Promise<Uint8Array> {
    const data = this.data;
    this.data = null;
    if (!data) throw new Error(SAVE_FAILED);
    return data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
  }

  async commit(target: SaveTarget): Promise<void> {
    const data = this.data;
    this.data = null;
    try {
      if (!data) throw new Error(SAVE_FAILED);
      await putBytes(target, data, this.type, this.filename);
    } finally {
      await this.release();
    }
  }

  /** Drops the result, settling once what held it is freed; safe to call more than once and after a commit. */
  async drop(): Promise<void> {
    this.data = null;
    await this.release();
  }
}
