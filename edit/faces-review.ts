// The review of hidden faces: a modal dialog in the brand mark editor's frame
// showing each item as the preview draws it, every zone outlined. A click (or
// Space) on a zone shows that face again, another hides it again; a drag on
// the picture hides one more zone, kept as drawn; "Añadir zona" puts one at
// the centre to be moved and sized by keys. It works on a copy of every
// item's zones; only Aceptar hands them back.
import { computeLayout, type CanvasLayout } from '../compose/layout';
import { renderComposition } from '../compose/compositor';
import { hiddenZones, type FaceZone } from '../compose/face-mosaic';
import { imageSize } from '../compose/image-size';
import type { SourceAsset } from '../compose/source-asset';
import type { CompositionState, DecodedImage } from '../compose/state';
import { messageOf } from '../page/errors';
import { arrowStep, scaleKeyFactor } from './arrow-keys';
import { buildEditorFrame, el, fitStage, pct, showEditorFrame, stagePoint } from './editor-dialog';
import { centredZone, dragRect, moveZone, scaleZone, zoneOfDrag, zoneOutline, type CanvasPoint } from './faces-review-geometry';

const KEYS_HINT =
  'Con el teclado: el tabulador lleva a cada rostro y Espacio lo muestra u oculta; «Añadir zona» pone una zona en el centro, las flechas la mueven, con Mayúsculas en pasos mayores, y + y - cambian su tamaño.';
const ITEM_FAILED = 'No se pudo abrir este elemento.';

export const positionText = (i: number, n: number): string => `Elemento ${i} de ${n}`;
export const zoneLabel = (i: number, zone: FaceZone): string => `Rostro ${i}, ${zone.revealed ? 'visible' : 'oculto'}`;

/** An item's photo and date, as the preview would draw it. */
export interface ReviewPicture {
  photo: DecodedImage;
  date: Date | null;
}

export interface ReviewItems {
  readonly assets: readonly SourceAsset[];
  /** Fails with a text for the user. */
  open(asset: SourceAsset): Promise<ReviewPicture>;
  /** Lets go of what `open` gave once the review no longer shows it. */
  release(picture: ReviewPicture): void;
}

export type AcceptZones = (zones: ReadonlyMap<SourceAsset, readonly FaceZone[]>) => void;

/** CSS pixels a press on the picture must travel before it draws a zone rather than nothing. */
const DRAW_START = 4;

interface Shown {
  asset: SourceAsset;
  picture: ReviewPicture;
  layout: CanvasLayout;
}

interface Draw {
  pointerId: number;
  clientX: number;
  clientY: number;
  from: CanvasPoint;
  drawing: boolean;
}

function buildDialog() {
  const frame = buildEditorFrame({
    className: 'faces-dialog',
    label: 'Revisar rostros ocultos',
    sidebarLabel: 'Rostros ocultos',
    hintId: 'faces-keys-hint',
    hint: KEYS_HINT,
  });
  const { sidebar, stage } = frame;
  sidebar.append(el('h2', undefined, {}, 'Rostros ocultos'));
  sidebar.append(el('p', undefined, {}, 'Pulsa un rostro para mostrarlo u ocultarlo. Arrastra sobre la foto para ocultar otra zona.'));
  const tools = el('div', 'faces-review-tools');
  const add = el('button', 'faces-add-zone', { type: 'button', 'aria-describedby': 'faces-keys-hint' }, 'Añadir zona');
  tools.append(add);
  const nav = el('div', 'faces-review-nav', { role: 'group', 'aria-label': 'Elementos del lote' });
  const prev = el('button', 'faces-prev', { type: 'button' }, 'Anterior');
  const position = el('p', 'faces-position', { 'aria-live': 'polite' });
  const next = el('button', 'faces-next', { type: 'button' }, 'Siguiente');
  nav.append(prev, position, next);
  tools.append(nav);
  const error = el('p', 'faces-review-error', { role: 'alert' });
  sidebar.append(tools, error);

  const layer = el('div', 'faces-zones');
  const draft = el('div', 'faces-draft');
  draft.hidden = true;
  stage.append(layer, draft);
  return { ...frame, add, nav, prev, position, next, error, layer, draft };
}

/**
 * Opens the review on the first item. Completes once the dialog is shown;
 * fails when the first item cannot be opened (then nothing is left in the page).
 */
export async function openFacesReview(
  state: CompositionState,
  items: ReviewItems,
  onAccept: AcceptZones,
  onClose: () => void = () => undefined,
): Promise<void> {
  const { assets } = items;
  if (assets.length === 0) return;
  const copy = new Map(assets.map((a) => [a, (state.faceZones.get(a) ?? []).map((z) => ({ ...z }))]));
  // Zones added in this review: the ones the keys move and size.
  const movable = new Set<FaceZone>();
  const first = await items.open(assets[0]);

  const parts = buildDialog();
  const { dialog, canvas, stage, layer, draft } = parts;
  let shown: Shown | null = null;
  let index = 0;
  let loads = 0;
  let draw: Draw | null = null;
  const buttons = new Map<number, HTMLButtonElement>();

  const placement = (s: Shown) => ({ photo: imageSize(s.picture.photo), layout: s.layout, state });
  const zonesOf = (s: Shown): FaceZone[] => copy.get(s.asset) ?? [];

  const place = (e: HTMLElement, r: { x: number; y: number; width: number; height: number }, s: Shown): void => {
    e.style.left = pct(r.x / s.layout.width);
    e.style.top = pct(r.y / s.layout.height);
    e.style.width = pct(r.width / s.layout.width);
    e.style.height = pct(r.height / s.layout.height);
  };

  /** One outline per zone the composition shows, in the zones' order, so Tab meets them in it. */
  const syncZones = (s: Shown): void => {
    const zones = zonesOf(s);
    const p = placement(s);
    zones.forEach((zone, i) => {
      const r = zoneOutline(zone, p);
      let b = buttons.get(i);
      if (!r) {
        b?.remove();
        buttons.delete(i);
        return;
      }
      if (!b) {
        b = el('button', 'face-zone', { type: 'button', 'data-index': String(i), 'aria-describedby': 'faces-keys-hint' });
        const after = [...buttons.keys()].filter((k) => k > i).sort((x, y) => x - y)[0];
        layer.insertBefore(b, after === undefined ? null : (buttons.get(after) ?? null));
        buttons.set(i, b);
      }
      place(b, r, s);
      b.setAttribute('aria-label', zoneLabel(i + 1, zone));
      b.classList.toggle('revealed', !!zone.revealed);
      b.classList.toggle('movable', movable.has(zone));
    });
    for (const [i, b] of buttons) {
      if (i >= zones.length) {
        b.remove();
        buttons.delete(i);
      }
    }
  };

  const paint = (): void => {
    if (!shown) return;
    const p = shown.picture;
    renderComposition(canvas, p.photo, state.logoImage, p.date, state, state.talveaMarkImage, hiddenZones(zonesOf(shown)));
    syncZones(shown);
  };

  const show = (asset: SourceAsset, picture: ReviewPicture): void => {
    if (shown) items.release(shown.picture);
    shown = { asset, picture, layout: computeLayout(picture.photo, state.logoImage, state) };
    for (const b of buttons.values()) b.remove();
    buttons.clear();
    paint();
    fitStage(parts);
  };

  const updateNav = (): void => {
    const n = assets.length;
    parts.nav.hidden = n < 2;
    parts.position.textContent = positionText(index + 1, n);
    const focused = document.activeElement;
    parts.prev.disabled = index === 0;
    parts.next.disabled = index === n - 1;
    // A step to either end disables the button that took it: the focus goes to the other one.
    if (focused === parts.prev && parts.prev.disabled) parts.next.focus();
    if (focused === parts.next && parts.next.disabled) parts.prev.focus();
  };

  const step = async (to: number): Promise<void> => {
    if (to < 0 || to >= assets.length || to === index) return;
    index = to;
    updateNav();
    parts.error.textContent = '';
    const token = ++loads;
    stage.setAttribute('aria-busy', 'true');
    let picture: ReviewPicture;
    try {
      picture = await items.open(assets[to]);
    } catch (failure) {
      if (token !== loads) return;
      stage.removeAttribute('aria-busy');
      index = shown ? assets.indexOf(shown.asset) : 0;
      updateNav();
      parts.error.textContent = messageOf(failure, ITEM_FAILED);
      return;
    }
    if (token !== loads || !dialog.open) {
      items.release(picture);
      return;
    }
    stage.removeAttribute('aria-busy');
    show(assets[to], picture);
  };

  const replace = (zones: FaceZone[], i: number, next: FaceZone): void => {
    if (movable.delete(zones[i])) movable.add(next);
    zones[i] = next;
  };

  const addZone = (zone: FaceZone): number => {
    if (!shown) return -1;
    const zones = zonesOf(shown);
    zones.push(zone);
    movable.add(zone);
    paint();
    return zones.length - 1;
  };

  parts.prev.addEventListener('click', () => void step(index - 1));
  parts.next.addEventListener('click', () => void step(index + 1));

  parts.add.addEventListener('click', () => {
    if (!shown) return;
    const zone = centredZone(placement(shown));
    if (!zone) return;
    buttons.get(addZone(zone))?.focus();
  });

  layer.addEventListener('click', (e) => {
    const b = (e.target as Element | null)?.closest?.('.face-zone') as HTMLElement | null;
    if (!b || !shown) return;
    const zones = zonesOf(shown);
    const i = Number(b.dataset.index);
    const zone = zones[i];
    if (!zone) return;
    const { revealed, ...rest } = zone;
    replace(zones, i, revealed ? rest : { ...rest, revealed: true });
    paint();
  });

  layer.addEventListener('keydown', (e) => {
    const b = (e.target as Element | null)?.closest?.('.face-zone') as HTMLElement | null;
    if (!b || !shown) return;
    const zones = zonesOf(shown);
    const i = Number(b.dataset.index);
    const zone = zones[i];
    if (!zone || !movable.has(zone)) return;
    const p = placement(shown);
    const delta = arrowStep(e);
    const factor = scaleKeyFactor(e);
    if (delta) replace(zones, i, moveZone(zone, delta.dx * shown.layout.width, delta.dy * shown.layout.height, p));
    else if (factor) replace(zones, i, scaleZone(zone, factor, p));
    else return;
    e.preventDefault();
    paint();
  });

  // A press on the picture (not on a zone) draws a new zone.
  layer.addEventListener('pointerdown', (e) => {
    if (!shown || e.button !== 0 || (e.target as Element | null)?.closest?.('.face-zone')) return;
    e.preventDefault();
    draw = { pointerId: e.pointerId, clientX: e.clientX, clientY: e.clientY, from: stagePoint(parts, e), drawing: false };
    try {
      layer.setPointerCapture(e.pointerId);
    } catch {
      // The pointer may already be gone; the drawing still ends at its release.
    }
  });
  layer.addEventListener('pointermove', (e) => {
    if (!draw || e.pointerId !== draw.pointerId || !shown) return;
    if (!draw.drawing && Math.hypot(e.clientX - draw.clientX, e.clientY - draw.clientY) < DRAW_START) return;
    draw.drawing = true;
    const r = dragRect(draw.from, stagePoint(parts, e), placement(shown));
    draft.hidden = !r;
    if (r) place(draft, r, shown);
  });
  const endDraw = (e: PointerEvent, keep: boolean): void => {
    if (!draw || e.pointerId !== draw.pointerId) return;
    const d = draw;
    draw = null;
    draft.hidden = true;
    if (!keep || !d.drawing || !shown) return;
    const zone = zoneOfDrag(d.from, stagePoint(parts, e), placement(shown));
    if (zone) addZone(zone);
  };
  layer.addEventListener('pointerup', (e) => endDraw(e, true));
  layer.addEventListener('pointercancel', (e) => endDraw(e, false));

  parts.accept.addEventListener('click', () => {
    try {
      onAccept(copy);
    } finally {
      dialog.close();
    }
  });

  try {
    show(assets[0], first);
  } catch (err) {
    items.release(first);
    throw err;
  }
  updateNav();
  showEditorFrame(parts, () => {
    loads++;
    draw = null;
    if (shown) items.release(shown.picture);
    shown = null;
    onClose();
  });
}
