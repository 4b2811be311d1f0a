// Real drags from another window: a small GTK drag source placed right of the
// main window, moved with xdotool on the test's own display.
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { buildDir } from './program.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const SOURCE_POINT = [1500, 60];

export function xdotool(app, ...args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** Starts a window offering `files` for dragging; resolves with its process once it shows. */
export async function startDragSource(app, files) {
  const proc = spawn(join(buildDir, 'drag_source'), ['1460', '20', ...files], {
    env: { ...process.env, DISPLAY: app.xvfb.display, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await new Promise((res, rej) => {
    proc.stdout.on('data', (d) => String(d).includes('ready') && res());
    proc.on('exit', () => rej(new Error('drag source exited')));
  });
  await sleep(500);
  return proc;
}

/**
 * Presses on the drag source, moves in steps to (toX, toY) and releases.
 * `whileOver` runs before the release, with the pointer resting on the target.
 */
export async function dragFromSource(app, toX, toY, whileOver = async () => undefined) {
  const [fromX, fromY] = SOURCE_POINT;
  xdotool(app, 'mousemove', String(fromX), String(fromY));
  await sleep(100);
  xdotool(app, 'mousedown', '1');
  for (let i = 1; i <= 20; i++) {
    const x = Math.round(fromX + ((toX - fromX) * i) / 20);
    const y = Math.round(fromY + ((toY - fromY) * i) / 20);
    xdotool(app, 'mousemove', String(x), String(y));
    await sleep(30);
  }
  await sleep(300);
  const seen = await whileOver();
  xdotool(app, 'mouseup', '1');
  return seen;
}
