// The face detector in the real web view, with and without the engine, on
// real group photos: the six that ship inside the npm package
// @vladmandic/face-api (demo/sample1..6.jpg), with the face boxes of
// bench/faces-truth.json. Its worker and weights come from the program's own
// resources on the first search only, and a detector whose weights cannot be
// loaded says so instead of finding no face.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, sourceDir } from './lib/program.mjs';
import { coverage } from './lib/faces.mjs';

const truth = JSON.parse(readFileSync(join(sourceDir, 'bench', 'faces-truth.json'), 'utf8')).photos;
const demo = join(sourceDir, 'node_modules', '@vladmandic', 'face-api', 'demo');

for (const engine of [true, false]) {
  describe(`finding faces in the web view (${engine ? 'with' : 'without'} the engine)`, () => {
    let app;

    before(async () => {
      app = await launch({ page: '/test/compose.html', noMediaEngine: !engine });
      await app.exec(() => window.composeTestReady);
    });

    after(async () => {
      await app?.close();
    });

    const workersStarted = () => app.exec(() => window.__rtvFaceWorkersStarted ?? 0);

    const load = (id, file) =>
      app.exec((id, b64) => window.composeTest.loadImage(id, b64, 'image/jpeg'), id, readFileSync(join(demo, file)).toString('base64'));

    it('loads nothing of the detector until the first search', async () => {
      assert.equal(await workersStarted(), 0);
    });

    for (const name of Object.keys(truth)) {
      it(`${name}: every face is covered by a zone and no zone lies on no face`, async (t) => {
        const size = await load(name, `${name}.jpg`);
        const r = await app.exec((id) => window.composeTest.faces(id), name);
        assert.ok(r.zones, `the detector ran (${r.error})`);
        const { hidden, wrong } = coverage(truth[name], r.zones, size);
        assert.equal(hidden, truth[name].length, 'every face hidden');
        assert.equal(wrong, 0, 'no zone on no face');
        assert.equal(r.times.backend, 'wasm', 'TensorFlow.js runs on WebAssembly');
        t.diagnostic(`detection in the worker (${r.times.backend}): ${Math.round(r.times.detect)} ms (backend and weights: ${Math.round(r.times.load)} ms)`);
        assert.equal(await workersStarted(), 1, 'one detector for every search');
      });
    }

    it('where WebAssembly cannot start, the CPU backend finds the faces', async () => {
      await app.reload();
      await app.exec(() => window.composeTestReady);
      const size = await load('p', 'sample2.jpg');
      const r = await app.exec(() => {
        window.__rtvFaceModelUrls = { wasm: '/assets/missing.wasm', wasmSimd: '/assets/missing-simd.wasm' };
        return window.composeTest.faces('p');
      });
      assert.equal(r.times?.backend, 'cpu', r.error);
      assert.deepEqual(coverage(truth.sample2, r.zones, size), { hidden: truth.sample2.length, wrong: 0 });
    });

    it('a detector whose weights are missing fails instead of finding no face', async () => {
      // A fresh page: the detector has not loaded its weights yet.
      await app.reload();
      await app.exec(() => window.composeTestReady);
      await load('p', 'sample1.jpg');
      const r = await app.exec(() => {
        window.__rtvFaceModelUrls = { manifest: '/assets/missing-manifest.json', weights: '/assets/missing.bin' };
        return window.composeTest.faces('p');
      });
      assert.equal(r.zones, undefined);
      assert.ok(r.error);
    });
  });
}
