// Archives the page makes are written, as they are made, into a file of the
// browser's private storage instead of memory: a batch of photos is hundreds
// of megabytes. Where the browser's save dialog gave a file, the spool is
// streamed into it; elsewhere it is read back once. Each spool is held by a
// lock of its own name while in use, so a later save (in any tab) removes
// only spools that nothing holds: those a closed or crashed page left.
import { testableBuild } from '../bridge/globals';

const PREFIX = 'rtv-spool-';
// How long a spool a stopped worker still holds is waited for: 40 × 50 ms.
const SPOOL_REMOVE_TRIES = 40;
const SPOOL_REMOVE_PAUSE_MS = 50;

declare global {
  interface Window {
    __rtvNoSpool?: boolean;
  }
}

// Not in the DOM library types: the worker-only synchronous handle.
export interface SyncAccessHandle {
  write(data: Uint8Array, options: { at: number }): number;
  truncate(size: number): void;
  flush(): void;
  close(): void;
}
type SyncHandleFile = FileSystemFileHandle & { createSyncAccessHandle(): Promise<SyncAccessHandle> };

function storageRoot(): Promise<FileSystemDirectoryHandle> {
  return navigator.storage.getDirectory();
}

/**
 * Whether this page may try to spool: private storage and locks. Synchronous
 * writes exist in workers only; the worker that writes finds out whether it
 * has them, and keeps the archive in memory if not.
 */
export function spoolAvailable(): boolean {
  // Benchmarks compare against the archive kept in memory.
  if (testableBuild() && window.__rtvNoSpool === true) return false;
  return (
    typeof navigator !== 'undefined' &&
    typeof navigator.storage?.getDirectory === 'function' &&
    typeof navigator.locks?.request === 'function'
  );
}

/** In a worker: the spool file, empty, open for writing. */
export async function openSpoolForWriting(name: string): Promise<SyncAccessHandle> {
  const handle = (await (await storageRoot()).getFileHandle(name, { create: true })) as SyncHandleFile;
  const access = await handle.createSyncAccessHandle();
  access.truncate(0);
  return access;
}

/** In a worker: bytes appended to a spool file as they come. */
export class SpoolWriter {
  private written = 0;
  private handle: SyncAccessHandle | null;

  private constructor(handle: SyncAccessHandle) {
    this.handle = handle;
  }

  /** The spool `name`, emptied; rejects where this worker has no synchronous writes. */
  static async open(name: string): Promise<SpoolWriter> {
    return new SpoolWriter(await openSpoolForWriting(name));
  }

  write(chunk: Uint8Array): void {
    if (!this.handle) throw new Error('spool: closed');
    // A short write means the disk is full: the file cannot be whole.
    if (this.handle.write(chunk, { at: this.written }) !== chunk.length) throw new Error('spool: short write');
    this.written += chunk.length;
  }

  /** Flushes and closes; `flush` false only lets go of a spool that is being given up. */
  close(flush = true): void {
    const handle = this.handle;
    this.handle = null;
    if (!handle) return;
    try {
      if (flush) handle.flush();
    } finally {
      try {
        handle.close();
      } catch {
        // Closing is all that is left to do.
      }
    }
  }
}

/** A spool the page owns until `remove`; it is created by the archive worker. */
export class Spool {
  private releaseLock!: () => void;
  private removed = false;

  private constructor(readonly name: string) {}

  /** A new spool name, held by its lock from now on; spools nothing holds are removed first. */
  static async reserve(): Promise<Spool> {
    await removeAbandonedSpools();
    const spool = new Spool(PREFIX + crypto.randomUUID());
    await new Promise<void>((held) => {
      void navigator.locks.request(spool.name, () => {
        held();
        return new Promise<void>((release) => (spool.releaseLock = release));
      });
    });
    return spool;
  }

  /** The finished spool as a file (its bytes stay on disk). */
  async file(): Promise<File> {
    const handle = await (await storageRoot()).getFileHandle(this.name);
    return handle.getFile();
  }

  /**
   * Deletes the spool and lets its lock go; safe to call more than once. A
   * worker just stopped may still hold the file open for a moment, and the
   * browser refuses to delete it meanwhile: that is tried again for a while.
   */
  async remove(): Promise<void> {
    if (this.removed) return;
    this.removed = true;
    try {
      const root = await storageRoot();
      for (let tries = 0; ; tries++) {
        try {
          await root.removeEntry(this.name);
          return;
        } catch (failure) {
          // Never created or gone already; or still held after all the tries.
          const gone = failure instanceof DOMException && failure.name === 'NotFoundError';
          if (gone || tries >= SPOOL_REMOVE_TRIES) return;
          await new Promise((r) => setTimeout(r, SPOOL_REMOVE_PAUSE_MS));
        }
      }
    } catch {
      // No private storage to remove from.
    } finally {
      this.releaseLock?.();
    }
  }
}

/** Removes spool files whose lock nobody holds. */
async function removeAbandonedSpools(): Promise<void> {
  try {
    const held = new Set((await navigator.locks.query()).held?.map((l) => l.name) ?? []);
    const root = await storageRoot();
    const names: string[] = [];
    for await (const name of (root as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
    for (const name of names) {
      if (name.startsWith(PREFIX) && !held.has(name)) await root.removeEntry(name).catch(() => undefined);
    }
  } catch (failure) {
    console.warn('Could not remove abandoned temporary files:', failure);
  }
}
