// Reframe mode: dragging the photo on the preview, or moving it with the arrow
// keys while the preview has the focus, chooses which part of it the crop shows. The result lives only in panX/panY; redraws are coalesced to one
// per display frame and always draw the latest pan.
import { computeCropGeometry, computeLayout } from '../compose/layout';
import { imageSize } from '../compose/image-size';
import type { PageContext } from '../page/page-context';
import { arrowStep } from './arrow-keys';
import { reframeNudge, reframePan, reframePress, type ReframeDrag } from './reframe-geometry';

const PREVIEW_LABEL = 'Vista previa';
const PREVIEW_LABEL_REFRAMING =
  'Vista previa en modo reencuadre: las flechas mueven la foto, con Mayúsculas en pasos mayores; Intro o Escape terminan';

let drag: ReframeDrag | null = null;
let redrawPending = false;

function controls(ctx: PageContext) {
  return {
    canvas: ctx.requireControl<HTMLCanvasElement>('canvas'),
    ok: ctx.requireControl<HTMLButtonElement>('btn-crop-ok'),
    toggle: ctx.requireControl<HTMLButtonElement>('btn-crop-toggle'),
  };
}

/** Turns the mode on when a photo is loaded and the format is not "original". */
export function enterReframeMode(ctx: PageContext): void {
  const { state } = ctx;
  if (!state.baseImage || state.format === 'original') return;
  const { canvas, ok, toggle } = controls(ctx);
  state.fitMode = 'crop';
  ctx.selectInGroup('.fit-button', 'fit-crop');
  state.cropMode = true;
  canvas.classList.add('crop-mode');
  // The preview takes the keys while the mode is on.
  canvas.tabIndex = 0;
  canvas.setAttribute('aria-label', PREVIEW_LABEL_REFRAMING);
  ok.style.display = '';
  toggle.setAttribute('aria-pressed', 'true');
  ctx.refreshControls();
  ctx.redrawPreview();
  canvas.focus({ preventScroll: true });
}

/** Turns the mode off, keeping the framing; safe when it is already off. */
export function leaveReframeMode(ctx: PageContext): void {
  const { canvas, ok, toggle } = controls(ctx);
  ctx.state.cropMode = false;
  canvas.classList.remove('crop-mode', 'dragging');
  canvas.removeAttribute('tabindex');
  canvas.setAttribute('aria-label', PREVIEW_LABEL);
  ok.style.display = 'none';
  toggle.setAttribute('aria-pressed', 'false');
  ctx.refreshControls();
}

function scheduleRedraw(ctx: PageContext): void {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(() => {
    redrawPending = false;
    ctx.redrawPreview();
  });
}

/** Double click and pointer handlers on the preview canvas, Escape on the window. */
export function wireReframe(ctx: PageContext): void {
  const { state } = ctx;
  const canvas = ctx.requireControl<HTMLCanvasElement>('canvas');

  canvas.addEventListener('dblclick', () => {
    if (state.cropMode) leaveReframeMode(ctx);
    else enterReframeMode(ctx);
  });

  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && state.cropMode) leaveReframeMode(ctx);
  });

  canvas.addEventListener('keydown', (e) => {
    const photo = state.baseImage;
    if (!state.cropMode || !photo) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      leaveReframeMode(ctx);
      return;
    }
    const step = arrowStep(e);
    if (!step) return;
    e.preventDefault();
    const crop = computeCropGeometry(photo, computeLayout(photo, state.logoImage, state));
    const { width, height } = imageSize(photo);
    const pan = reframeNudge(crop, width, height, state.panX, state.panY, step.dx, step.dy);
    state.panX = pan.panX;
    state.panY = pan.panY;
    scheduleRedraw(ctx);
  });

  canvas.addEventListener('pointerdown', (e) => {
    const photo = state.baseImage;
    if (!state.cropMode || !photo) return;
    const rect = canvas.getBoundingClientRect();
    const layout = computeLayout(photo, state.logoImage, state);
    const crop = computeCropGeometry(photo, layout);
    const next = reframePress(e.clientX, e.clientY, rect, layout, crop, state.panX, state.panY);
    if (!next) return;
    drag = next;
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // Capture can fail for a pointer that is already gone; the release still ends the drag.
    }
    canvas.classList.add('dragging');
  });

  canvas.addEventListener('pointermove', (e) => {
    const photo = state.baseImage;
    if (!drag || !state.cropMode || !photo) return;
    const rect = canvas.getBoundingClientRect();
    const layout = computeLayout(photo, state.logoImage, state);
    const crop = computeCropGeometry(photo, layout);
    const pan = reframePan(drag, e.clientX, e.clientY, rect, crop, canvas.height);
    state.panX = pan.panX;
    state.panY = pan.panY;
    scheduleRedraw(ctx);
  });

  const release = (): void => {
    drag = null;
    canvas.classList.remove('dragging');
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
}
