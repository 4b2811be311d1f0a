#!/usr/bin/env node
// Where the page's event loop stalls while a 12 MP HEIC photo or a PDF page
// holding a 12 MP photo is decoded through the native engine: each step of
// the load is run on its own in the real program, with a 4 ms interval probe
// measuring the longest gap while it runs. Then the whole load through the
// file input, as the user does it.
// Run after building: node bench/decode-stalls.mjs [runs]
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/lib/program.mjs';
import { makeHeic, makeJpeg, makePdf } from '../tests/e2e/lib/fixtures.mjs';
import { clearMessages, settle } from '../tests/e2e/input-helpers.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const dir = mkdtempSync(join(tmpdir(), 'rtv-bench-stalls-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

console.log('making fixtures...');
const jpeg = makeJpeg(join(dir, 'foto-4032x3024.jpg'), { width: 4032, height: 3024, photo: true });
const heic = makeHeic(join(dir, 'foto-4032x3024.heic'), { width: 4032, height: 3024, photo: true });
const pdf = makePdf(join(dir, 'foto-a4.pdf'), { pages: [{ jpeg: readFileSync(jpeg) }] });

// Runs every step of a native decode by hand, each with its own stall probe.
async function steps(app, file, kind) {
  await app.exec(() => {
    if (document.getElementById('probe-input')) return;
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'probe-input';
    document.body.append(input);
  });
  await app.setFiles('#probe-input', [file]);
  return app.exec(async (kind) => {
    const m = window.__rtvMedia;
    const file = document.getElementById('probe-input').files[0];
    const out = {};
    const call = (start) => new Promise((res, rej) => start((e, r) => (e === null ? res(r) : rej(new Error(e)))));
    async function step(name, fn) {
      let last = performance.now();
      let max = 0;
      const timer = setInterval(() => {
        const now = performance.now();
        max = Math.max(max, now - last);
        last = now;
      }, 4);
      const t0 = performance.now();
      const value = await fn();
      const sync = performance.now() - t0;
      // One more tick so a stall at the very end is seen.
      await new Promise((r) => setTimeout(r, 0));
      max = Math.max(max, performance.now() - last);
      clearInterval(timer);
      out[name] = { ms: Math.round(sync), stall: Math.round(max) };
      return value;
    }
    await step('file.arrayBuffer', () => file.arrayBuffer());
    // What the bridge does: the file's stream copied chunk by chunk into one buffer.
    const bytes = await step('file.stream into a buffer', async () => {
      const all = new Uint8Array(file.size);
      const reader = file.stream().getReader();
      let at = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        all.set(value, at);
        at += value.length;
      }
      return all.buffer;
    });
    let width, height, pixels;
    if (kind === 'heic') {
      const info = await step('heicOpen', () => call((d) => m.heicOpen({ bytes, name: file.name }, d)));
      ({ width, height } = info);
      pixels = await step('new ArrayBuffer', () => new ArrayBuffer(width * height * 4));
      await step('heicDecode', () => call((d) => m.heicDecode({ heic: info.id, pixels }, d)));
    } else {
      const doc = await step('pdfOpen', () => call((d) => m.pdfOpen({ bytes }, d)));
      ({ width, height } = await step('pdfPageSize', () => call((d) => m.pdfPageSize({ pdf: doc.id, page: 1 }, d))));
      pixels = await step('new ArrayBuffer', () => new ArrayBuffer(width * height * 4));
      await step('pdfRender', () => call((d) => m.pdfRender({ pdf: doc.id, page: 1, pixels }, d)));
      m.release({ id: doc.id });
    }
    // What the bridge does: the raster onto a canvas in bands of about 2 MB, yielding between them.
    const canvas = await step('canvas in bands (the bridge)', async () => {
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      const ctx = c.getContext('2d');
      const rows = Math.max(1, Math.floor((1 << 19) / width));
      for (let y = 0; y < height; y += rows) {
        const h = Math.min(rows, height - y);
        ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels, y * width * 4, h * width * 4), width, h), 0, y);
        await new Promise((r) => setTimeout(r, 0));
      }
      return c;
    });
    await step('thumbnail from that canvas', () => {
      const c = document.createElement('canvas');
      c.width = Math.max(1, Math.round(width * Math.min(1, 420 / Math.max(width, height))));
      c.height = Math.max(1, Math.round(height * Math.min(1, 420 / Math.max(width, height))));
      const ctx = c.getContext('2d');
      ctx.drawImage(canvas, 0, 0, c.width, c.height);
      return c.toDataURL('image/jpeg', 0.86).length;
    });
    await step('draw that canvas to 1440x1080', () => {
      const c = document.createElement('canvas');
      c.width = 1440;
      c.height = 1080;
      c.getContext('2d').drawImage(canvas, 0, 0, 1440, 1080);
      c.width = 0;
    });
    // The old way: one bitmap made on the event loop.
    const data = await step('new ImageData', () => new ImageData(new Uint8ClampedArray(pixels), width, height));
    const bitmap = await step('createImageBitmap', () => createImageBitmap(data));
    const f = Math.min(1, 420 / Math.max(width, height));
    const small = await step('createImageBitmap resize', () =>
      createImageBitmap(bitmap, { resizeWidth: Math.max(1, Math.round(width * f)), resizeHeight: Math.max(1, Math.round(height * f)), resizeQuality: 'medium' }),
    );
    for (const [name, source] of [['thumbnail from the bitmap', bitmap], ['thumbnail from a resized bitmap', small]]) {
      await step(name, () => {
        const c = document.createElement('canvas');
        c.width = Math.max(1, Math.round(width * f));
        c.height = Math.max(1, Math.round(height * f));
        const ctx = c.getContext('2d');
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, c.width, c.height);
        ctx.drawImage(source, 0, 0, c.width, c.height);
        return c.toDataURL('image/jpeg', 0.86).length;
      });
    }
    for (const [name, w, h] of [['draw bitmap full size', width, height], ['draw bitmap to 1440x1080', 1440, 1080]]) {
      await step(name, () => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        c.getContext('2d').drawImage(bitmap, 0, 0, w, h);
        c.width = 0;
      });
    }
    return out;
  }, kind);
}

// The whole load through the file input: time to "… cargado." and the longest gap.
async function wholeLoad(app, file) {
  await clearMessages(app);
  await app.exec(() => {
    const probe = { start: performance.now(), last: performance.now(), max: 0, end: 0 };
    window.__stallProbe = probe;
    probe.timer = setInterval(() => {
      const now = performance.now();
      probe.max = Math.max(probe.max, now - probe.last);
      probe.last = now;
      if (!probe.end && document.getElementById('app-status').textContent.endsWith(' cargado.')) probe.end = now;
    }, 4);
  });
  await app.setFiles('#base-input', [file]);
  await settle(app, 120000);
  return app.exec(() => {
    const p = window.__stallProbe;
    clearInterval(p.timer);
    return { ms: Math.round(p.end - p.start), stall: Math.round(p.max), error: document.querySelector('#base-drop .error-message').textContent };
  });
}

const app = await launch();
try {
  for (const [label, file, kind] of [['12 MP HEIC', heic, 'heic'], ['PDF page with a 12 MP photo', pdf, 'pdf']]) {
    const byStep = {};
    for (let i = 0; i < RUNS; i++) {
      const r = await steps(app, file, kind);
      for (const [k, v] of Object.entries(r)) (byStep[k] ??= []).push(v);
    }
    console.log(`\n${label}: each step alone, median of ${RUNS} (time of the step, longest event-loop stall during it)`);
    for (const [k, vs] of Object.entries(byStep)) {
      console.log(`  ${k.padEnd(30)}${String(median(vs.map((v) => v.ms))).padStart(6)} ms  stall ${String(median(vs.map((v) => v.stall))).padStart(5)} ms`);
    }
    const loads = [];
    for (let i = 0; i <= RUNS; i++) {
      const copy = join(dir, `${i}-${file.split('/').pop()}`);
      copyFileSync(file, copy);
      loads.push(await wholeLoad(app, copy));
    }
    if (loads.some((l) => l.error)) throw new Error(loads.find((l) => l.error).error);
    const [first, ...rest] = loads;
    console.log(
      `  whole load through the input: first ${first.ms} ms (stall ${first.stall} ms); ` +
        `then median ${median(rest.map((l) => l.ms))} ms, stall median ${median(rest.map((l) => l.stall))} ms, worst ${Math.max(...rest.map((l) => l.stall))} ms`,
    );
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
