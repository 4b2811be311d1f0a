// The brand mark editor: a modal dialog over the whole window showing the
// composition as it is (without the placed mark) with the mark as a movable,
// resizable overlay. It works on a copy; only Accept hands a mark back.
import { computeLayout, type CanvasLayout } from '../compose/layout';
import { markBackgroundRect, markRect, renderComposition } from '../compose/compositor';
import type { BrandMark, CompositionState, MarkBackground, MarkImage } from '../compose/state';
import { arrowStep, scaleKeyFactor } from './arrow-keys';
import { facesShown } from '../compose/face-mosaic';
import { buildEditorFrame, el, pct, showEditorFrame, stagePoint } from './editor-dialog';
import { MarkVariantCatalogue, loadMarkVariants, markVariantImage } from './mark-catalogue';
import {
  isMarkCorner,
  moveMark,
  newBrandMark,
  nudgeMarkCorner,
  resizeMarkFromCorner,
  scaleMarkAroundCentre,
  switchMarkVariant,
  type MarkCorner,
} from './mark-geometry';

export type AcceptMark = (mark: BrandMark, image: MarkImage) => void;

const BACKGROUND_BUTTONS: ReadonlyArray<{ value: MarkBackground; text: string }> = [
  { value: 'none', text: 'Sin fondo' },
  { value: 'rectangle', text: 'Rectángulo blanco' },
  { value: 'circle', text: 'Círculo blanco' },
];

const KEYS_HINT =
  'Con el teclado: las flechas mueven la marca, con Mayúsculas en pasos mayores; + y - cambian su tamaño; en una esquina, las flechas la escalan.';

const HANDLES: ReadonlyArray<{ corner: MarkCorner; label: string }> = [
  { corner: 'nw', label: 'Escalar desde arriba a la izquierda' },
  { corner: 'ne', label: 'Escalar desde arriba a la derecha' },
  { corner: 'sw', label: 'Escalar desde abajo a la izquierda' },
  { corner: 'se', label: 'Escalar desde abajo a la derecha' },
];

interface MarkDrag {
  pointerId: number;
  startX: number;
  startY: number;
  mark: BrandMark;
  corner: MarkCorner | null;
}

interface DialogParts {
  dialog: HTMLDialogElement;
  backgroundButtons: HTMLButtonElement[];
  variantsBox: HTMLElement;
  mask: HTMLElement;
  shape: HTMLElement;
  box: HTMLElement;
  boxImage: HTMLImageElement;
}

function buildDialog(): DialogParts & ReturnType<typeof buildEditorFrame> {
  const frame = buildEditorFrame({
    className: 'mark-dialog',
    label: 'Editar Marca TALVEA+',
    sidebarLabel: 'Variantes de Marca TALVEA+',
    hintId: 'mark-keys-hint',
    hint: KEYS_HINT,
  });
  const { sidebar, stage } = frame;
  sidebar.append(el('h2', undefined, {}, 'Marca TALVEA+'));
  sidebar.append(el('p', undefined, {}, 'Elige una variante y colócala sobre la foto.'));
  const bgGroup = el('div', 'mark-background-options', { role: 'group', 'aria-label': 'Fondo blanco de la marca' });
  bgGroup.append(el('h3', undefined, {}, 'Fondo de la marca'));
  const backgroundButtons = BACKGROUND_BUTTONS.map((b) => {
    const button = el('button', undefined, { type: 'button', 'data-background': b.value }, b.text);
    bgGroup.append(button);
    return button;
  });
  sidebar.append(bgGroup);
  const variantsBox = el('div', 'mark-variants');
  sidebar.append(variantsBox);

  const mask = el('div', 'mark-photo-mask');
  mask.hidden = true;
  const shape = el('div', 'mark-white-shape');
  mask.append(shape);
  // A group, not an image: its corner handles take the focus, and an image's content is not read.
  const box = el('div', 'mark-box', {
    role: 'group',
    'aria-label': 'Marca TALVEA+; arrastra para mover',
    'aria-describedby': 'mark-keys-hint',
    tabindex: '0',
  });
  const boxImage = el('img', undefined, { alt: '', draggable: 'false' });
  box.append(boxImage);
  for (const h of HANDLES) {
    box.append(
      el('span', `mark-handle ${h.corner}`, {
        'data-corner': h.corner,
        role: 'button',
        'aria-label': h.label,
        'aria-describedby': 'mark-keys-hint',
        tabindex: '0',
      }),
    );
  }
  stage.append(mask, box);
  return { ...frame, backgroundButtons, variantsBox, mask, shape, box, boxImage };
}

/**
 * Opens the editor over the current composition. Completes once the dialog is
 * shown; does nothing without a photo; fails when the variants cannot be loaded
 * or the backdrop cannot be drawn (then nothing is left in the page).
 */
export async function openMarkEditor(
  state: CompositionState,
  onAccept: AcceptMark,
  onClose: () => void = () => undefined,
): Promise<void> {
  const photo = state.baseImage;
  if (!photo) return;
  await loadMarkVariants();

  const layout: CanvasLayout = computeLayout(photo, state.logoImage, state);
  const W = layout.width;
  const H = layout.height;
  let copy: BrandMark | null = state.talveaMark ? { ...state.talveaMark } : null;
  let drag: MarkDrag | null = null;

  const parts = buildDialog();
  const { dialog, canvas, mask, shape, box, boxImage, accept } = parts;

  // Nothing reaches the page before the backdrop is drawn and the handlers are attached.
  renderComposition(canvas, photo, state.logoImage, state.baseDate, state, null, facesShown(state, state.baseAsset));

  mask.style.top = pct(layout.photoTop / H);
  mask.style.height = pct(layout.photoHeight / H);

  const variantButtons = MarkVariantCatalogue.map((v) => {
    const button = el('button', 'mark-variant', { type: 'button', 'data-variant': v.key, 'aria-label': v.label });
    button.append(el('img', undefined, { src: v.url, alt: '' }), document.createTextNode(v.label));
    parts.variantsBox.append(button);
    return button;
  });

  const updateView = (): void => {
    accept.disabled = !copy;
    box.hidden = !copy;
    mask.hidden = !copy || copy.background === 'none';
    for (const b of parts.backgroundButtons) {
      b.disabled = !copy;
      const on = !!copy && b.dataset.background === copy.background;
      b.classList.toggle('selected', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    for (const b of variantButtons) {
      const on = !!copy && b.dataset.variant === copy.variant;
      b.classList.toggle('selected', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    if (!copy) return;
    const image = markVariantImage(copy.variant);
    if (!image) return;
    if (boxImage.getAttribute('src') !== image.src) boxImage.src = image.src;
    const r = markRect(copy, image, layout);
    box.style.left = pct(r.x / W);
    box.style.top = pct(r.y / H);
    box.style.width = pct(r.width / W);
    box.style.height = pct(r.height / H);
    if (copy.background !== 'none') {
      const b = markBackgroundRect(r, copy.background);
      shape.classList.toggle('circle', copy.background === 'circle');
      shape.style.left = pct(b.x / W);
      shape.style.top = pct((b.y - layout.photoTop) / layout.photoHeight);
      shape.style.width = pct(b.width / W);
      shape.style.height = pct(b.height / layout.photoHeight);
    }
  };

  const toCanvas = (e: PointerEvent): { x: number; y: number } => stagePoint(parts, e);

  for (const b of parts.backgroundButtons) {
    b.addEventListener('click', () => {
      if (!copy) return;
      const value = b.dataset.background;
      if (value !== 'none' && value !== 'rectangle' && value !== 'circle') return;
      copy = { ...copy, background: value };
      updateView();
    });
  }

  for (const b of variantButtons) {
    b.addEventListener('click', () => {
      const key = b.dataset.variant ?? '';
      const image = markVariantImage(key);
      if (!copy) {
        copy = newBrandMark(key);
      } else if (image) {
        copy = switchMarkVariant(copy, key, image, layout);
      }
      updateView();
    });
  }

  box.addEventListener('pointerdown', (e) => {
    if (!copy) return;
    e.preventDefault();
    const p = toCanvas(e);
    const handle = (e.target as Element | null)?.closest?.('.mark-handle') as HTMLElement | null;
    const corner = handle && box.contains(handle) ? handle.dataset.corner : undefined;
    drag = {
      pointerId: e.pointerId,
      startX: p.x,
      startY: p.y,
      mark: { ...copy },
      corner: isMarkCorner(corner) ? corner : null,
    };
    box.focus({ preventScroll: true });
    try {
      box.setPointerCapture(e.pointerId);
    } catch {
      // The pointer may already be gone; the drag still ends at its release.
    }
  });
  box.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const image = markVariantImage(drag.mark.variant);
    if (!image) return;
    const p = toCanvas(e);
    copy = drag.corner
      ? resizeMarkFromCorner(drag.mark, image, layout, drag.corner, p.x, p.y)
      : moveMark(drag.mark, image, layout, p.x - drag.startX, p.y - drag.startY);
    updateView();
  });
  const endDrag = (e: PointerEvent): void => {
    if (drag && e.pointerId === drag.pointerId) drag = null;
  };
  box.addEventListener('pointerup', endDrag);
  box.addEventListener('pointercancel', endDrag);

  box.addEventListener('keydown', (e) => {
    if (!copy) return;
    const image = markVariantImage(copy.variant);
    if (!image) return;
    const corner = (e.target as HTMLElement | null)?.dataset?.corner;
    const step = arrowStep(e);
    const factor = scaleKeyFactor(e);
    if (step) {
      const dx = step.dx * W;
      const dy = step.dy * H;
      copy = isMarkCorner(corner)
        ? nudgeMarkCorner(copy, image, layout, corner, dx, dy)
        : moveMark(copy, image, layout, dx, dy);
    } else if (factor) {
      copy = scaleMarkAroundCentre(copy, image, layout, factor);
    } else {
      return;
    }
    e.preventDefault();
    updateView();
  });

  accept.addEventListener('click', () => {
    if (!copy) return;
    const image = markVariantImage(copy.variant);
    if (!image) return;
    const mark = { ...copy };
    try {
      onAccept(mark, image);
    } finally {
      dialog.close();
    }
  });

  showEditorFrame(parts, () => {
    drag = null;
    copy = null;
    onClose();
  });
  updateView();
}
