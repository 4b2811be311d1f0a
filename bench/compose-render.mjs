#!/usr/bin/env node
// Prints how long one full composition takes in the real web view at each
// format, and the frame rate of a simulated reframe drag at 1920 x 1080.
// Run after building the testable program: node bench/compose-render.mjs [runs]
import { loadavg } from 'node:os';
import { launch } from '../tests/e2e/lib/program.mjs';

const RUNS = Number(process.argv[2] ?? 7);
const DRAG_SECONDS = 4;
const FRAME_BUDGET_MS = 16.7;

const app = await launch({ page: '/test/compose.html', ...launchOptions() });
try {
  await app.exec(() => window.composeTestReady);
  await app.exec(async () => {
    const t = window.composeTest;
    await t.makeImage('photo', { width: 4032, height: 3024, fill: '#406080', noise: true, kind: 'jpeg' });
    await t.makeImage('strip', { width: 1600, height: 200, fill: '#ffffff', patches: [[0, 0, 800, 200, '#c00000']] });
    await t.makeImage('mark', { width: 1186, height: 384, fill: '#00a000' });
  });
  const info = await app.exec(() => ({
    ua: navigator.userAgent,
    photo: window.composeTest.imageSize(window.composeTest.image('photo')),
  }));
  console.log(`web view: ${info.ua}`);
  console.log(`photo: ${info.photo.width} x ${info.photo.height} <img> (JPEG), strip 1600 x 200, mark 1186 x 384 with circle backdrop, stamp on`);
  console.log(`median of ${RUNS} runs; "+ readback" adds a 1-pixel getImageData that forces pending drawing to finish`);
  console.log(`machine load average at start: ${loadavg().map((x) => x.toFixed(1)).join(' ')} (2 cores, shared: figures are noisy)\n`);

  const cases = [
    ...['horizontal', 'square', 'vertical', 'four-three', 'instagram', 'facebook', 'facebook-vertical'].map((format) => ({
      label: format,
      state: { format, logoPlacement: 'inside' },
    })),
    { label: 'original (outside strip)', state: { format: 'original', logoPlacement: 'outside' } },
  ];
  console.log('format                     canvas        render ms   + readback ms   vs 16.7 ms budget   photo layer alone ms');
  for (const c of cases) {
    const r = await app.exec(
      (state, runs) => {
        const t = window.composeTest;
        const full = {
          ...state,
          timestampEnabled: true,
          talveaMark: { variant: 'x', background: 'circle', centerX: 0.7, centerY: 0.3, widthRatio: 0.1 },
        };
        const args = { photo: 'photo', strip: 'strip', mark: 'mark', date: [2024, 3, 5], state: full };
        const canvas = document.createElement('canvas');
        const bareCanvas = document.createElement('canvas');
        const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
        const plain = [];
        const flushed = [];
        const photoOnly = [];
        const bare = { photo: 'photo', state };
        // Warm-up: the first use decodes the photo.
        t.render(args, canvas);
        canvas.getContext('2d').getImageData(0, 0, 1, 1);
        t.render(bare, bareCanvas);
        bareCanvas.getContext('2d').getImageData(0, 0, 1, 1);
        for (let i = 0; i < runs; i++) {
          let t0 = performance.now();
          t.render(args, canvas);
          plain.push(performance.now() - t0);
          canvas.getContext('2d').getImageData(0, 0, 1, 1);
          t0 = performance.now();
          t.render(args, canvas);
          canvas.getContext('2d').getImageData(0, 0, 1, 1);
          flushed.push(performance.now() - t0);
          t0 = performance.now();
          t.render(bare, bareCanvas);
          bareCanvas.getContext('2d').getImageData(0, 0, 1, 1);
          photoOnly.push(performance.now() - t0);
        }
        return {
          width: canvas.width,
          height: canvas.height,
          plain: median(plain),
          flushed: median(flushed),
          photoOnly: median(photoOnly),
        };
      },
      c.state,
      RUNS,
    );
    const ratio = r.flushed / FRAME_BUDGET_MS;
    console.log(
      `${c.label.padEnd(26)} ${`${r.width} x ${r.height}`.padEnd(13)} ${r.plain.toFixed(1).padStart(9)} ${r.flushed
        .toFixed(1)
        .padStart(15)}   ${ratio.toFixed(2)} x budget ${r.photoOnly.toFixed(1).padStart(17)}`,
    );
  }

  // The preview shows the full-size canvas scaled down to the page's preview width (at most about 889 px).
  for (const [shown, full] of [[true, true], [true, false], [false, true]]) {
    const drag = await app.exec(
      async (seconds, shown, full) => {
        const t = window.composeTest;
        const canvas = t.stage;
        canvas.style.display = shown ? '' : 'none';
        canvas.style.width = '888px';
        canvas.style.height = '500px';
        const state = {
          format: 'horizontal',
          timestampEnabled: true,
          talveaMark: { variant: 'x', background: 'circle', centerX: 0.7, centerY: 0.3, widthRatio: 0.1 },
        };
        const args = (panY) =>
          full
            ? { photo: 'photo', strip: 'strip', mark: 'mark', date: [2024, 3, 5], state: { ...state, panY } }
            : { photo: 'photo', state: { format: 'horizontal', panY } };
        t.render(args(0.5));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const drawTimes = [];
        let frames = 0;
        const start = performance.now();
        await new Promise((resolve) => {
          const frame = (now) => {
            const elapsed = now - start;
            if (elapsed >= seconds * 1000) return resolve();
            const t0 = performance.now();
            t.render(args(0.5 + 0.5 * Math.sin(elapsed / 300)));
            drawTimes.push(performance.now() - t0);
            frames++;
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
        const total = performance.now() - start;
        drawTimes.sort((a, b) => a - b);
        return {
          fps: (frames * 1000) / total,
          frames,
          medianDraw: drawTimes[drawTimes.length >> 1],
          p90: drawTimes[Math.floor(drawTimes.length * 0.9)],
        };
      },
      DRAG_SECONDS,
      shown,
      full,
    );
    const label = !shown
      ? 'full composition, canvas hidden (drawing only)'
      : full
        ? '\nreframe drag, full composition (photo, strip, stamp, mark), shown at 888 x 500'
        : 'reference: photo layer alone, shown at 888 x 500';
    console.log(
      `${label}, 1920 x 1080, redraw on every animation frame for ${DRAG_SECONDS} s: ${drag.fps.toFixed(1)} fps ` +
        `(${drag.frames} frames; draw median ${drag.medianDraw.toFixed(1)} ms, p90 ${drag.p90.toFixed(1)} ms)${shown && full ? '; goal >= 40 fps' : ''}`,
    );
  }
  console.log(`machine load average at end: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} finally {
  await app.close();
}

/** Extra program arguments from RTV_BENCH_ARGS, e.g. a canvas backend switch when the program offers one. */
function launchOptions() {
  const extra = process.env.RTV_BENCH_ARGS?.split(' ').filter(Boolean);
  return extra?.length ? { extraArgs: extra } : {};
}
