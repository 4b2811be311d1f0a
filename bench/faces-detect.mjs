#!/usr/bin/env node
// Measures face detector candidates on real group photos: how many faces the
// hiding zone (the box grown 20 % on every side) covers, how many zones fall on
// no face, and the time per photo on a scaled copy.
// Photos: the six group photos that ship inside the npm package
// @vladmandic/face-api (demo/sample1..6.jpg, 1920 px wide, 22 faces, some turned
// or looking down). sample5 and sample6 are held back from choosing the
// thresholds and reported on their own. "small" places four photos at half
// size in a 2 x 2 grid, so faces are 1/20 to 1/24 of the photo's width.
// Candidates: the package's TinyFaceDetector and SSD MobileNet v1 (TensorFlow.js
// CPU backend in Node, the same code the page runs), OpenCV's frontal Haar
// cascade from Debian's opencv-data (python3-opencv). @mediapipe/tasks-vision
// ships no model file in its package, so it is not a candidate.
// Truth: bench/faces-truth.json, face boxes checked by eye on the photos.
// Run: node bench/faces-detect.mjs [runs per photo for timing (3)]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const RUNS = Number(process.argv[2] ?? 3);
const here = dirname(fileURLToPath(import.meta.url));
const pkg = join(here, '..', 'node_modules', '@vladmandic', 'face-api');
const truth = JSON.parse(readFileSync(join(here, 'faces-truth.json'), 'utf8'));
const HELD_BACK = new Set(['sample5', 'sample6']);
const SCALED = 640; // longest side of the copy the detectors see
const GROW = 0.2;

// The browser bundle in Node: it asks for a window to pick its platform.
globalThis.window = globalThis;
globalThis.document = {};
const faceapi = await import(join(pkg, 'dist', 'face-api.esm.js'));
const tf = faceapi.tf;
await tf.setBackend('cpu');
await tf.ready();
for (const [net, name] of [[faceapi.nets.tinyFaceDetector, 'tiny_face_detector_model'], [faceapi.nets.ssdMobilenetv1, 'ssd_mobilenetv1_model']]) {
  const manifest = JSON.parse(readFileSync(join(pkg, 'model', `${name}-weights_manifest.json`), 'utf8'));
  const bin = readFileSync(join(pkg, 'model', manifest[0].paths[0]));
  net.loadFromWeightMap(tf.io.decodeWeights(new Uint8Array(bin).buffer.slice(bin.byteOffset, bin.byteOffset + bin.byteLength), manifest[0].weights));
}

function rgb(file, width) {
  const out = execFileSync('convert', [file, '-resize', `${width}x`, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 30 });
  return { width, height: out.length / 3 / width, data: new Uint8Array(out) };
}

// Photos as RGB at 1920 px wide, with their truth boxes in those pixels.
const photos = Object.entries(truth.photos).map(([name, faces]) => ({
  name, image: rgb(join(pkg, 'demo', `${name}.jpg`), 1920), faces,
}));
{
  const parts = ['sample1', 'sample2', 'sample3', 'sample4'].map((n) => ({ n, image: rgb(join(pkg, 'demo', `${n}.jpg`), 960) }));
  const rowH = [Math.max(parts[0].image.height, parts[1].image.height), Math.max(parts[2].image.height, parts[3].image.height)];
  const W = 1920, H = rowH[0] + rowH[1];
  const data = new Uint8Array(W * H * 3).fill(128);
  const faces = [];
  parts.forEach(({ n, image }, i) => {
    const ox = (i % 2) * 960, oy = i < 2 ? 0 : rowH[0];
    for (let y = 0; y < image.height; y++) data.set(image.data.subarray(y * 960 * 3, (y + 1) * 960 * 3), ((oy + y) * W + ox) * 3);
    for (const [x, y, w, h] of truth.photos[n]) faces.push([ox + x / 2, oy + y / 2, w / 2, h / 2]);
  });
  photos.push({ name: 'small', image: { width: W, height: H, data }, faces });
}

function scaled(image) {
  const k = SCALED / Math.max(image.width, image.height);
  const w = Math.round(image.width * k), h = Math.round(image.height * k);
  const out = new Uint8Array(w * h * 3);
  for (let y = 0; y < h; y++) {
    const sy = Math.min(image.height - 1, Math.floor(y / k));
    for (let x = 0; x < w; x++) {
      const sx = Math.min(image.width - 1, Math.floor(x / k));
      out.set(image.data.subarray((sy * image.width + sx) * 3, (sy * image.width + sx) * 3 + 3), (y * w + x) * 3);
    }
  }
  return { width: w, height: h, data: out, k };
}

const candidates = {
  'tiny 416, score 0.5': (t) => faceapi.detectAllFaces(t, new faceapi.TinyFaceDetectorOptions({ inputSize: 416, scoreThreshold: 0.5 })),
  'tiny 608, score 0.4': (t) => faceapi.detectAllFaces(t, new faceapi.TinyFaceDetectorOptions({ inputSize: 608, scoreThreshold: 0.4 })),
  'ssd, confidence 0.5': (t) => faceapi.detectAllFaces(t, new faceapi.SsdMobilenetv1Options({ minConfidence: 0.5 })),
  'ssd, confidence 0.3': (t) => faceapi.detectAllFaces(t, new faceapi.SsdMobilenetv1Options({ minConfidence: 0.3 })),
};

async function runFaceApi(detect, image) {
  const s = scaled(image);
  const times = [];
  let boxes = [];
  for (let r = 0; r < Math.max(1, RUNS); r++) {
    const t = tf.tensor3d(s.data, [s.height, s.width, 3], 'int32');
    const t0 = performance.now();
    const found = await detect(t);
    times.push(performance.now() - t0);
    t.dispose();
    boxes = found.map((d) => [d.box.x / s.k, d.box.y / s.k, d.box.width / s.k, d.box.height / s.k]);
  }
  return { boxes, times };
}

const HAAR = `
import sys, time, cv2, numpy as np
w, h, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
img = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(h, w, 3)
grey = cv2.cvtColor(img, cv2.COLOR_RGB2GRAY)
c = cv2.CascadeClassifier('/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml')
for r in range(runs):
    t0 = time.perf_counter(); faces = c.detectMultiScale(grey, 1.1, 5, minSize=(12, 12)); t = (time.perf_counter() - t0) * 1000
    print('T', t)
for (x, y, fw, fh) in faces: print('B', x, y, fw, fh)
`;
function runHaar(image) {
  const s = scaled(image);
  const out = execFileSync('/usr/bin/python3', ['-c', HAAR, String(s.width), String(s.height), String(Math.max(1, RUNS))], { input: s.data }).toString();
  const times = [], boxes = [];
  for (const line of out.trim().split('\n')) {
    const [k, ...v] = line.split(' ');
    if (k === 'T') times.push(Number(v[0]));
    if (k === 'B') boxes.push(v.map((n) => Number(n) / s.k));
  }
  return { boxes, times };
}

const grow = ([x, y, w, h]) => [x - w * GROW, y - h * GROW, w * (1 + 2 * GROW), h * (1 + 2 * GROW)];
function overlap(a, b) {
  const w = Math.min(a[0] + a[2], b[0] + b[2]) - Math.max(a[0], b[0]);
  const h = Math.min(a[1] + a[3], b[1] + b[3]) - Math.max(a[1], b[1]);
  return w > 0 && h > 0 ? w * h : 0;
}
// A face is hidden when the zones cover at least 90 % of its box; a zone is
// wrong when it covers under 10 % of every face.
function score(faces, boxes) {
  const zones = boxes.map(grow);
  const hidden = faces.filter((f) => zones.reduce((s, z) => s + overlap(f, z), 0) >= 0.9 * f[2] * f[3]).length;
  const wrong = zones.filter((z) => faces.every((f) => overlap(f, z) < 0.1 * f[2] * f[3])).length;
  return { hidden, wrong };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')} (2 cores)`);
console.log(`detector input: a copy scaled to ${SCALED} px on its longest side; zones grown ${GROW * 100} %`);
const groups = { tuning: (p) => !HELD_BACK.has(p.name) && p.name !== 'small', 'held back': (p) => HELD_BACK.has(p.name), 'small faces': (p) => p.name === 'small' };
const all = { ...Object.fromEntries(Object.entries(candidates).map(([k, f]) => [k, (img) => runFaceApi(f, img)])), 'opencv haar frontal default': async (img) => runHaar(img) };
for (const [name, run] of Object.entries(all)) {
  const per = [];
  for (const p of photos) {
    const { boxes, times } = await run(p.image);
    per.push({ p, ...score(p.faces, boxes), times });
  }
  const parts = Object.entries(groups).map(([g, pick]) => {
    const xs = per.filter((r) => pick(r.p));
    const faces = xs.reduce((s, r) => s + r.p.faces.length, 0);
    const hidden = xs.reduce((s, r) => s + r.hidden, 0);
    const wrong = xs.reduce((s, r) => s + r.wrong, 0);
    return `${g}: ${hidden}/${faces} hidden (${((100 * hidden) / faces).toFixed(0)} %), ${wrong} wrong in ${xs.length} photo(s)`;
  });
  const t = per.flatMap((r) => r.times.slice(RUNS > 1 ? 1 : 0));
  console.log(`${name.padEnd(28)} ${parts.join('; ')}; median ${median(t).toFixed(0)} ms per photo`);
}
