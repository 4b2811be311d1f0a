// Worker that turns a HEIC/HEIF file into a PNG of its primary image with
// libheif's WebAssembly build. The PNG carries the file's ICC profile (or one
// made from its nclx colour), so the web view's own colour management shows
// the colours the camera meant, as it does for a JPEG with that profile.
//
// The first worker compiles the decoder and sends it to the page, which hands
// it to the next worker (the page itself may not compile WebAssembly under
// the web app's security policy). Each file gets a fresh instance, so the
// memory a large photo needed is returned when it is done.
import createLibheif from 'libheif-js/libheif-wasm/libheif.js';
import wasmUrl from 'libheif-js/libheif-wasm/libheif.wasm?url';
import { encodePng } from '../codec/png-encode';
import { decodePrimary, type LibheifModule } from './heif-primary';
import type { HeicFromWorker, HeicToWorker } from './heic-protocol';

type Factory = (options: Record<string, unknown>) => unknown;

const scope = self as unknown as Worker;

let compiled: Promise<WebAssembly.Module> | null = null;

/** Compiles the decoder here and tells the page, passing it on when it can. */
function compile(): Promise<WebAssembly.Module> {
  if (!compiled) {
    compiled = fetch(wasmUrl)
      .then((r) => {
        if (!r.ok) throw new Error(`libheif.wasm: ${r.status}`);
        return r.arrayBuffer();
      })
      .then((b) => WebAssembly.compile(b));
    compiled.then(
      (module) => {
        try {
          scope.postMessage({ kind: 'decoder', module } satisfies HeicFromWorker);
        } catch {
          scope.postMessage({ kind: 'decoder', module: null } satisfies HeicFromWorker);
        }
      },
      () => {
        compiled = null;
        scope.postMessage({ kind: 'decoder', module: null } satisfies HeicFromWorker);
      },
    );
  }
  return compiled;
}

async function instantiate(): Promise<LibheifModule> {
  const module = await compile();
  return new Promise<LibheifModule>((resolve, reject) => {
    let m: LibheifModule | undefined;
    const options = {
      // This build expects its instance at once (it finishes setting up its
      // exports right after); instantiating a compiled module is quick.
      instantiateWasm(imports: WebAssembly.Imports, receive: (i: WebAssembly.Instance, m: WebAssembly.Module) => unknown) {
        return receive(new WebAssembly.Instance(module, imports), module);
      },
      onRuntimeInitialized: () => queueMicrotask(() => (m ? resolve(m) : reject(new Error('libheif sin iniciar')))),
      onAbort: (what: unknown) => reject(new Error(`libheif: ${String(what)}`)),
      print: () => {},
      printErr: () => {},
    };
    m = (createLibheif as unknown as Factory)(options) as LibheifModule;
  });
}

scope.onmessage = async (event: MessageEvent<HeicToWorker>) => {
  const message = event.data;
  if (message.kind === 'decoder') {
    compiled ??= Promise.resolve(message.module);
    return;
  }
  const { id, bytes } = message;
  let reply: HeicFromWorker;
  try {
    const m = await instantiate();
    const picture = decodePrimary(m, new Uint8Array(bytes));
    // Only the web view's decoder reads this PNG: stored, not compressed.
    const png = encodePng(picture.rgba, picture.width, picture.height, { iccProfile: picture.icc, stored: true });
    reply = { kind: 'reply', id, ok: true, png: png.buffer as ArrayBuffer, width: picture.width, height: picture.height, profiled: !!picture.icc };
    scope.postMessage(reply, [reply.png]);
    return;
  } catch (e) {
    reply = { kind: 'reply', id, ok: false, reason: e instanceof Error ? e.message : String(e) };
  }
  scope.postMessage(reply);
};
