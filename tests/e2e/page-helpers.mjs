// Helpers shared by the main page's end-to-end tests.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { filePixels } from './lib/fixtures.mjs';

/** A snapshot of the states the controller and the page set on each control. */
export function controlStates(app, ids) {
  return app.exec((list) => {
    const out = {};
    for (const id of list) {
      const e = document.getElementById(id);
      if (!e) {
        out[id] = null;
        continue;
      }
      out[id] = {
        active: e.classList.contains('active-button'),
        ariaChecked: e.getAttribute('aria-checked'),
        ariaDisabled: e.getAttribute('aria-disabled'),
        disabled: 'disabled' in e ? e.disabled : null,
        hidden: e.hidden,
        shown: getComputedStyle(e).display !== 'none',
        text: e.textContent,
      };
    }
    return out;
  }, ids);
}

/** Picks the listed keys of each snapshot entry, so a table row states only what it means. */
export function pick(states, keys) {
  const out = {};
  for (const [id, s] of Object.entries(states)) {
    out[id] = s === null ? null : Object.fromEntries(keys.map((k) => [k, s[k]]));
  }
  return out;
}

/** The state fields that survive JSON (images become true/false). */
export function stateSummary(app) {
  return app.exec(() => {
    const s = window.__rtvTestState;
    const out = {};
    for (const [k, v] of Object.entries(s)) {
      if (v instanceof HTMLImageElement || v instanceof HTMLCanvasElement) out[k] = true;
      else if (Array.isArray(v)) out[k] = v.length;
      else out[k] = v;
    }
    return out;
  });
}

/** Waits until the page's state holds a photo (after a real load). */
export function waitForPhoto(app, timeout = 20000) {
  return app.waitFor(() => !!window.__rtvTestState?.baseImage && !window.__rtvTestState.busy, { timeout });
}

/** Presses `key` on the focused element through WebDriver actions, while `held` keys (modifiers) are down. */
function keyActions(app, key, held = []) {
  const down = held.map((value) => ({ type: 'keyDown', value }));
  const up = held.map((value) => ({ type: 'keyUp', value })).reverse();
  return app.actions([{ type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] }]);
}

/** Sends a key press to the focused element. */
export function pressKey(app, key) {
  return keyActions(app, key);
}

export const KEYS = { enter: '\uE007', space: ' ', tab: '\uE004' };
export const SHIFT = '\uE008';

/** A key pressed while a modifier is held. */
export function chord(app, modifier, key) {
  return keyActions(app, key, [modifier]);
}

/** The id (or class) of the focused element. */
export const focused = (app) =>
  app.exec(() => {
    const e = document.activeElement;
    return !e || e === document.body ? 'body' : e.id || e.className;
  });

/** Presses Tab until the element matching `css` has the focus, as a person would. */
export async function tabTo(app, css, { backwards = false, most = 80 } = {}) {
  for (let i = 0; i < most; i++) {
    if (await app.exec((sel) => document.activeElement?.matches(sel) ?? false, css)) return i;
    await (backwards ? chord(app, SHIFT, KEYS.tab) : pressKey(app, KEYS.tab));
  }
  throw new Error(`Tab never reached ${css}; the focus is on ${await focused(app)}`);
}

/**
 * RGB of viewport pixels as the X server shows them: the window, without a
 * window manager, sits at the screen's top left with the web view filling it.
 * Read from the screen rather than through WebDriver's screenshot, which at
 * times never answered after a run of redraws.
 */
export function screenPixels(app, points) {
  const dir = mkdtempSync(join(tmpdir(), 'rtv-screen-'));
  try {
    const file = join(dir, 'pantalla.png');
    execFileSync('import', ['-display', app.xvfb.display, '-window', 'root', file]);
    return filePixels(file, points);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
