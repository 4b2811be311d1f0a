// Worker that builds one ZIP archive: each entry is deflated as soon as the
// page hands it over, while the page composes the next item; the finished
// archive goes back in one piece.
import { Zip } from 'fflate';
import { DeflatedEntry } from './zip-entry';
import type { ZipReply, ZipRequest } from './zip-protocol';

const scope = self as unknown as Worker;
const chunks: Uint8Array[] = [];
let failed = false;

function fail(message: string): void {
  if (failed) return;
  failed = true;
  chunks.length = 0;
  const reply: ZipReply = { op: 'failed', message };
  scope.postMessage(reply);
}

const zip = new Zip((err, chunk, final) => {
  if (err) {
    fail(err.message);
    return;
  }
  chunks.push(chunk);
  if (!final || failed) return;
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
});

scope.onmessage = (event: MessageEvent<ZipRequest>) => {
  if (failed) return;
  const req = event.data;
  try {
    if (req.op === 'add') {
      const entry = new DeflatedEntry(req.name);
      zip.add(entry);
      entry.push(new Uint8Array(req.data, req.offset, req.length), true);
    } else {
      zip.end();
    }
  } catch (e) {
    fail(e instanceof Error ? e.message : String(e));
  }
};
