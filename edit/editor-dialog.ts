// What the editing dialogs share: a modal over the whole window with a side
// panel, a stage that keeps the composition's aspect in the room left, and
// Cancelar and Aceptar; its sizing, the pointer's place on the stage, its
// opening and closing (Escape and Cancelar close it, the dialog is removed).

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  attrs: Record<string, string> = {},
  text?: string,
): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (className) e.className = className;
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

export function pct(v: number): string {
  return `${v * 100}%`;
}

export interface EditorFrameOptions {
  /** The dialog's own class. */
  className: string;
  label: string;
  sidebarLabel: string;
  /** The keys hint, kept out of sight and named by the controls it describes. */
  hintId: string;
  hint: string;
}

export interface EditorFrame {
  dialog: HTMLDialogElement;
  sidebar: HTMLElement;
  container: HTMLElement;
  /** Sized to the canvas's aspect; what lies over the canvas goes here, placed in percent. */
  stage: HTMLElement;
  canvas: HTMLCanvasElement;
  cancel: HTMLButtonElement;
  accept: HTMLButtonElement;
}

export function buildEditorFrame(o: EditorFrameOptions): EditorFrame {
  const dialog = el('dialog', `editor-dialog ${o.className}`, { 'aria-label': o.label, 'aria-modal': 'true' });
  const editor = el('div', 'mark-editor');
  const sidebar = el('aside', 'mark-sidebar', { 'aria-label': o.sidebarLabel });

  const workspace = el('div', 'mark-workspace');
  const container = el('div', 'mark-stage-container');
  const stage = el('div', 'mark-stage');
  const canvas = el('canvas', 'mark-background', { role: 'img', 'aria-label': 'Vista previa de la composición' });
  stage.append(canvas);
  container.append(stage);

  const actions = el('div', 'mark-actions');
  const cancel = el('button', 'mark-cancel', { type: 'button' }, 'Cancelar');
  const accept = el('button', 'mark-accept', { type: 'button' }, 'Aceptar');
  actions.append(cancel, accept);
  workspace.append(container, actions);

  const hint = el('p', undefined, { id: o.hintId }, o.hint);
  hint.hidden = true;
  editor.append(sidebar, workspace);
  dialog.append(editor, hint);
  return { dialog, sidebar, container, stage, canvas, cancel, accept };
}

function padding(style: CSSStyleDeclaration, a: 'Left' | 'Top', b: 'Right' | 'Bottom'): number {
  return (parseFloat(style[`padding${a}`]) || 0) + (parseFloat(style[`padding${b}`]) || 0);
}

/** Sizes the stage to the canvas's aspect, as large as its container allows. */
export function fitStage(frame: EditorFrame): void {
  const { container, stage, canvas } = frame;
  const W = Math.max(1, canvas.width);
  const H = Math.max(1, canvas.height);
  const cs = getComputedStyle(container);
  const availW = container.clientWidth - padding(cs, 'Left', 'Right');
  const availH = container.clientHeight - padding(cs, 'Top', 'Bottom');
  const w = Math.max(1, Math.min(availW, (availH * W) / H));
  stage.style.width = `${w}px`;
  stage.style.height = `${(w * H) / W}px`;
}

/** A pointer's place over the stage in canvas pixels. */
export function stagePoint(frame: EditorFrame, e: Pick<PointerEvent, 'clientX' | 'clientY'>): { x: number; y: number } {
  const s = frame.stage.getBoundingClientRect();
  return {
    x: s.width > 0 ? ((e.clientX - s.left) * frame.canvas.width) / s.width : 0,
    y: s.height > 0 ? ((e.clientY - s.top) * frame.canvas.height) / s.height : 0,
  };
}

/**
 * Puts the frame into the page and shows it as a modal dialog with its stage
 * fitted; `onClose` runs once it is closed (Cancelar, Escape or the caller's
 * `close()`) and removed.
 */
export function showEditorFrame(frame: EditorFrame, onClose: () => void): void {
  const { dialog } = frame;
  const observer = new ResizeObserver(() => fitStage(frame));
  frame.cancel.addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => {
    observer.disconnect();
    dialog.remove();
    onClose();
  });
  document.body.append(dialog);
  try {
    dialog.showModal();
  } catch (err) {
    dialog.remove();
    throw err;
  }
  observer.observe(frame.container);
  fitStage(frame);
}

/** Gives the focus to the first of `candidates` that can take it (a closed dialog hands it back). */
export function focusFirstUsable(candidates: ReadonlyArray<Element | null>): void {
  for (const e of candidates) {
    if (e instanceof HTMLButtonElement || e instanceof HTMLInputElement) {
      if (e.isConnected && !e.hidden && !e.disabled) {
        e.focus();
        return;
      }
    }
  }
}
