// Worker that builds one ZIP archive: each entry is deflated as soon as the
// page hands it over, while the page composes the next item. The archive is
// written into its spool file as it grows, or kept in memory and handed back
// in one piece where the browser cannot spool.
import { Zip } from 'fflate';
import { DeflatedEntry } from './zip-entry';
import { SpoolWriter } from './spool';
import type { ZipReply, ZipRequest } from './zip-protocol';

const scope = self as unknown as Worker;
const chunks: Uint8Array[] = [];
let spool: SpoolWriter | null = null;
let failed = false;

function fail(message: string): void {
  if (failed) return;
  failed = true;
  chunks.length = 0;
  spool?.close(false);
  spool = null;
  const reply: ZipReply = { op: 'failed', message };
  scope.postMessage(reply);
}

function finished(): void {
  if (spool) {
    spool.close();
    spool = null;
    const reply: ZipReply = { op: 'done', bytes: null };
    scope.postMessage(reply);
    return;
  }
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const out = new Uint8Array(total);
  let o = 0;
  for (let i = 0; i < chunks.length; i++) {
    out.set(chunks[i], o);
    o += chunks[i].length;
  }
  chunks.length = 0;
  const reply: ZipReply = { op: 'done', bytes: out.buffer };
  scope.postMessage(reply, [out.buffer]);
}

const zip = new Zip((err, chunk, final) => {
  if (failed) return;
  try {
    if (err) throw err;
    if (spool) spool.write(chunk);
    else chunks.push(chunk);
    if (final) finished();
  } catch (e) {
    fail(e instanceof Error ? e.message : String(e));
  }
});

async function handle(req: ZipRequest): Promise<void> {
  if (req.op === 'begin') {
    if (req.spool === null) return;
    try {
      spool = await SpoolWriter.open(req.spool);
    } catch (e) {
      // No synchronous writes here: the archive stays in memory.
      console.warn('ZIP archive kept in memory:', e);
      spool = null;
    }
  } else if (req.op === 'add') {
    const entry = new DeflatedEntry(req.name, req.compressed);
    zip.add(entry);
    entry.push(new Uint8Array(req.data, req.offset, req.length), true);
  } else {
    zip.end();
  }
}

// Messages are handled strictly in order; opening the spool is asynchronous.
let queue: Promise<void> = Promise.resolve();
scope.onmessage = (event: MessageEvent<ZipRequest>) => {
  queue = queue.then(async () => {
    if (failed) return;
    try {
      await handle(event.data);
    } catch (e) {
      fail(e instanceof Error ? e.message : String(e));
    }
  });
};
