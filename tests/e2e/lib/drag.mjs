// Real drags from another window: a small GTK drag source placed right of the
// main window, moved with xdotool on the test's own display.
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { buildDir } from './program.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SOURCE_TITLE = 'rtv-drag-source';
const SOURCE_WINDOW = { x: 1460, y: 20 };
export const SOURCE_POINT = [1500, 60];

export function xdotool(app, ...args) {
  // `search --sync` waits without end; a source that never shows must fail the test instead.
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8', timeout: 30000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.error ?? r.stderr}`);
  return r.stdout;
}

/** Starts a window offering `files` for dragging; resolves with its process once it is mapped where the drag starts. */
export async function startDragSource(app, files) {
  const proc = spawn(join(buildDir, 'drag_source'), [String(SOURCE_WINDOW.x), String(SOURCE_WINDOW.y), SOURCE_TITLE, ...files], {
    env: { ...process.env, DISPLAY: app.xvfb.display, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await new Promise((res, rej) => {
    proc.stdout.on('data', (d) => String(d).includes('ready') && res());
    proc.on('exit', () => rej(new Error('drag source exited')));
  });
  // The window that was just started, mapped, over the point the drag starts from.
  const ids = xdotool(app, 'search', '--sync', '--onlyvisible', '--pid', String(proc.pid), '--name', `^${SOURCE_TITLE}$`)
    .trim()
    .split('\n');
  const geometry = xdotool(app, 'getwindowgeometry', '--shell', ids[ids.length - 1]);
  const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  const [px, py] = SOURCE_POINT;
  if (!(px >= g.X && px < g.X + g.WIDTH && py >= g.Y && py < g.Y + g.HEIGHT)) {
    proc.kill();
    throw new Error(`the drag source is not under ${px},${py}: ${geometry}`);
  }
  return proc;
}

/**
 * Presses on the drag source, moves in steps to (toX, toY), waits until
 * `overTarget` (a page function, given `args`) answers something truthy with the pointer
 * resting on the target, and releases. Resolves with that answer; throws when
 * the target never shows the drag. `beforeRelease` (run here, not in the page)
 * may move the pointer elsewhere before the button goes up.
 */
export async function dragFromSource(app, toX, toY, overTarget, { args = [], timeout = 20000, beforeRelease } = {}) {
  const [fromX, fromY] = SOURCE_POINT;
  xdotool(app, 'mousemove', '--sync', String(fromX), String(fromY));
  xdotool(app, 'mousedown', '1');
  try {
    for (let i = 1; i <= 20; i++) {
      const x = Math.round(fromX + ((toX - fromX) * i) / 20);
      const y = Math.round(fromY + ((toY - fromY) * i) / 20);
      xdotool(app, 'mousemove', '--sync', String(x), String(y));
    }
    const end = Date.now() + timeout;
    for (;;) {
      const seen = await app.exec(overTarget, ...args);
      if (seen) {
        if (beforeRelease) await beforeRelease();
        return seen;
      }
      if (Date.now() > end) throw new Error(`the target never showed the drag: ${overTarget.toString().slice(0, 200)}`);
      await sleep(50);
    }
  } finally {
    xdotool(app, 'mouseup', '1');
  }
}
