// Browsers that may ask for a save location (Edge, Chrome) show a real save
// dialog: the suggested name and one file-type filter, as in the desktop
// program. The dialog is asked for once the result exists, because choosing
// an existing file empties it at once, and a failed composition must not cost
// the user that file.
import { PlatformError } from '../bridge/platform-error';

interface SavePickerOptions {
  suggestedName: string;
  types: Array<{ description: string; accept: Record<string, string[]> }>;
  excludeAcceptAllOption: boolean;
}

declare global {
  interface Window {
    showSaveFilePicker?: (options: SavePickerOptions) => Promise<FileSystemFileHandle>;
  }
}

const MEDIA_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  pdf: 'application/pdf',
  zip: 'application/zip',
};

export function savePickerAvailable(): boolean {
  return typeof window.showSaveFilePicker === 'function';
}

/** The dialog's options for a suggested name: that name, one filter named after its extension. */
export function savePickerOptions(filename: string): SavePickerOptions {
  const ext = filename.slice(filename.lastIndexOf('.') + 1);
  return {
    suggestedName: filename,
    types: [{ description: ext.toUpperCase(), accept: { [MEDIA_TYPES[ext] ?? 'application/octet-stream']: [`.${ext}`] } }],
    excludeAcceptAllOption: true,
  };
}

/**
 * Asks where to save. Gives the chosen file, null when the user cancelled, or
 * 'no-dialog' when the browser would not show it (the click that started the
 * save is too long ago after a long batch): the caller downloads instead.
 */
export async function askSaveLocation(filename: string): Promise<FileSystemFileHandle | null | 'no-dialog'> {
  try {
    return await window.showSaveFilePicker!(savePickerOptions(filename));
  } catch (failure) {
    if (failure instanceof DOMException && failure.name === 'AbortError') return null;
    if (failure instanceof DOMException && (failure.name === 'NotAllowedError' || failure.name === 'SecurityError')) {
      return 'no-dialog';
    }
    // Like the shell's refusals, a detail: the page shows its own message.
    throw new PlatformError(String(failure), { cause: failure });
  }
}

/**
 * Streams the bytes (a spool file is read as it is written) into the chosen
 * file. The browser writes a temporary copy and puts it in place only when
 * the stream closes; a failure aborts it.
 */
export async function writeToFile(handle: FileSystemFileHandle, data: Uint8Array | Blob): Promise<void> {
  try {
    const writable = await handle.createWritable();
    await (data instanceof Blob ? data : new Blob([data as BlobPart])).stream().pipeTo(writable);
  } catch (failure) {
    throw new PlatformError(String(failure), { cause: failure });
  }
}
