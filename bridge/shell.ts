// The one way the page talks to the native program. Every operation that
// needs the desktop shell goes through here; outside the shell (an ordinary
// browser during development) `runsInShell()` is false and callers take their
// browser branch instead.

import { PlatformError } from './platform-error';
import shared from '../values/shared.json';
import type {
  ChannelAnswers,
  ChannelArguments,
  ChannelHeaders,
  ChannelOperation,
  DroppedFile,
  FileOptions,
  OpenedFileEntry,
  OpenedFiles,
} from './generated/channel';

export type { FileOptions, OpenedFileEntry, OpenedFiles };
import { programGlobal } from './globals';

/**
 * A refusal or failure the native program answered. Its message is the
 * program's own detail, for the log and for the one place that shows it as
 * it stands (a refused external page); elsewhere callers show their own text.
 */
export class ShellError extends PlatformError {
  constructor(detail: string, options?: ErrorOptions) {
    super(detail, options);
    this.name = 'ShellError';
  }
}

/** Shape of the request function the native program injects before the page runs. */
interface ShellChannel {
  /**
   * Sends one request. `args` travels as a JSON body unless `body` is given,
   * in which case the raw bytes are the body and `headers` carry the rest.
   * Resolves with parsed JSON, or a Uint8Array for binary answers; rejects
   * with an Error carrying the text the shell answered.
   */
  request(operation: ChannelOperation, args?: unknown, body?: Uint8Array, headers?: Record<string, string>): Promise<unknown>;
}

/** The page's local data directory in the shell's numbering of base directories. */
export const APP_LOCAL_DATA_DIR = shared.page.appLocalDataDir;

export function runsInShell(): boolean {
  return programGlobal<boolean>('shell') === true && !!programGlobal<ShellChannel>('channel');
}

/** Every request goes through here: whatever fails reaches callers as a ShellError. */
async function request(operation: ChannelOperation, args?: unknown, body?: Uint8Array, headers?: Record<string, string>): Promise<unknown> {
  const c = programGlobal<ShellChannel>('channel');
  if (!c) throw new ShellError('El programa de escritorio no está disponible.');
  try {
    return await c.request(operation, args, body, headers);
  } catch (failure) {
    throw new ShellError(failure instanceof Error ? failure.message : String(failure), { cause: failure });
  }
}

/** An operation whose arguments are its JSON body. */
type JsonOperation = keyof ChannelArguments;

/** Sends an operation with JSON arguments. Failures reject with a ShellError. */
export function invoke<O extends JsonOperation>(operation: O, args: ChannelArguments[O]): Promise<ChannelAnswers[O]> {
  return request(operation, args) as Promise<ChannelAnswers[O]>;
}

/** Sends bytes as the body of `write_file`, the rest as its headers. */
function sendBytes(bytes: Uint8Array, headers: ChannelHeaders['write_file']): Promise<ChannelAnswers['write_file']> {
  return request('write_file', undefined, bytes, headers as Record<string, string>) as Promise<ChannelAnswers['write_file']>;
}

/** Native save dialog; resolves with the chosen absolute path or null when cancelled. */
export function chooseOutputPath(filename: string): Promise<string | null> {
  return invoke('choose_output_path', { filename });
}

/**
 * The most bytes one request carries: a request's body is copied on the
 * page's thread (about 6 ms per MB here), so a larger file goes in pieces.
 */
export const WRITE_PIECE_BYTES = 4 << 20;

/**
 * Writes a whole file: the program puts it at `path` in one step, or leaves
 * the old file as it was. A large file is sent in pieces staged in the
 * program's folder; the last one commits it.
 */
export async function writeFile(path: string, bytes: Uint8Array, options?: FileOptions): Promise<void> {
  const headers: ChannelHeaders['write_file'] = { path: encodeURIComponent(path) };
  if (options) headers.options = JSON.stringify(options);
  if (bytes.length <= WRITE_PIECE_BYTES) {
    await sendBytes(bytes, headers);
    return;
  }
  let staged: string | null = null;
  try {
    let at = 0;
    for (; bytes.length - at > WRITE_PIECE_BYTES; at += WRITE_PIECE_BYTES) {
      // The first piece names the file; the others the file it started.
      const piece: ChannelHeaders['write_file'] = staged ? { piece: 'more', staged } : { ...headers, piece: 'more' };
      const answer = await sendBytes(bytes.subarray(at, at + WRITE_PIECE_BYTES), piece);
      if (typeof answer?.staged !== 'string') throw new ShellError('Respuesta inesperada del programa.');
      staged = answer.staged;
    }
    const last: ChannelHeaders['write_file'] = { ...headers, staged: staged ?? '' };
    staged = null;
    await sendBytes(bytes.subarray(at), last);
  } finally {
    // A failed piece: what was sent is let go.
    if (staged) await sendBytes(new Uint8Array(0), { piece: 'drop', staged }).catch(() => undefined);
  }
}

export async function readFile(path: string, options?: FileOptions): Promise<Uint8Array> {
  const answer = await invoke('read_file', { path, options: options ?? {} });
  if (!(answer instanceof Uint8Array)) throw new ShellError('Respuesta inesperada del programa.');
  return answer;
}

export function exists(path: string, options?: FileOptions): Promise<boolean> {
  return invoke('exists', { path, options: options ?? {} });
}

export async function remove(path: string, options?: FileOptions): Promise<void> {
  await invoke('remove', { path, options: options ?? {} });
}

export async function openUrl(url: string): Promise<void> {
  await invoke('open_url', { url });
}

/** What a drop on the window delivered: its first file, or the name of one the shell refused to read. */
export interface DroppedFiles {
  files: File[];
  /** Names of dropped entries that are no regular file or are too large; they were not read. */
  refused: string[];
}

/**
 * Files dropped on the window. WebKitGTK hands the page drop events without
 * the files' contents, so the shell keeps the last drop's first file and
 * gives it to the page once. Empty when nothing is waiting.
 */
export async function takeDroppedFiles(): Promise<DroppedFiles> {
  const answer = await invoke('take_dropped_files', {});
  const result: DroppedFiles = { files: [], refused: [] };
  if (!(answer instanceof Uint8Array) || answer.byteLength < 4) return result;
  const view = new DataView(answer.buffer, answer.byteOffset, answer.byteLength);
  const metaLength = view.getUint32(0, true);
  const meta = JSON.parse(new TextDecoder().decode(answer.subarray(4, 4 + metaLength))) as DroppedFile[];
  let offset = 4 + metaLength;
  for (const m of meta) {
    if (m.refused) {
      result.refused.push(m.name);
      continue;
    }
    const size = m.size ?? 0;
    // A view, not a copy: the File takes the bytes itself.
    const bytes = answer.subarray(offset, offset + size) as Uint8Array<ArrayBuffer>;
    result.files.push(new File([bytes], m.name, { type: m.type ?? '', lastModified: m.lastModified }));
    offset += size;
  }
  return result;
}

/**
 * Files given to the program on its command line, or by a later start of it
 * while this window runs. Handed out once; an empty list when none wait.
 */
export async function takeOpenedFiles(): Promise<OpenedFiles> {
  const answer = await invoke('take_opened_files', {});
  return { group: answer?.group ?? 0, files: Array.isArray(answer?.files) ? answer.files : [] };
}

/** The bytes of one listed file, as a File named like it. */
export async function readOpenedFile(group: number, index: number, entry: OpenedFileEntry): Promise<File> {
  const answer = await invoke('read_opened_file', { group, index });
  if (!(answer instanceof Uint8Array)) throw new ShellError('Respuesta inesperada del programa.');
  // The channel answers with bytes over an ordinary ArrayBuffer.
  return new File([answer as Uint8Array<ArrayBuffer>], entry.name, { lastModified: entry.lastModified });
}

/**
 * After the program reloaded the page because its web process died, the
 * text that says so, handed out once; null otherwise.
 */
export async function takeRecoveryNotice(): Promise<string | null> {
  const answer = await invoke('take_recovery_notice', {});
  return typeof answer?.notice === 'string' ? answer.notice : null;
}
