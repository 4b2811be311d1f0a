// The page's three brand mark buttons. Which of them shows and which is enabled
// is the enable pass's business; these handlers only act.
import type { PageContext } from '../page/page-context';
import { openMarkEditor } from './mark-editor';
import { focusFirstUsable } from './editor-dialog';
import { messageOf } from '../page/errors';

const OPEN_FALLBACK = 'No se pudo abrir la Marca TALVEA+.';

/** True from a click on add or edit until the dialog it opens is shown (or fails). */
let opening = false;

/** Gives the focus back to the button that opened the editor, or to its sibling when that one is now hidden. */
function returnFocus(ctx: PageContext, opener: Element | null): void {
  focusFirstUsable([opener, ctx.requireControl('mark-edit'), ctx.requireControl('mark-add')]);
}

async function openEditor(ctx: PageContext): Promise<void> {
  const { state } = ctx;
  const opener = document.activeElement;
  // The first opening waits for the variant images; a second click meanwhile
  // would stack a second dialog on the first.
  if (!state.baseImage || state.busy || opening || document.querySelector('dialog.mark-dialog')) return;
  opening = true;
  try {
    await openMarkEditor(state, (mark, image) => {
      state.talveaMark = mark;
      state.talveaMarkImage = image;
      ctx.redrawPreview();
      ctx.showStatus('Marca TALVEA+ añadida.');
    }, () => returnFocus(ctx, opener));
  } catch (err) {
    const message = messageOf(err, OPEN_FALLBACK);
    ctx.showStatus(message, true);
  } finally {
    opening = false;
  }
}

/** Attaches mark-add, mark-edit and mark-remove. */
export function wireMarkButtons(ctx: PageContext): void {
  const add = ctx.requireControl<HTMLButtonElement>('mark-add');
  const edit = ctx.requireControl<HTMLButtonElement>('mark-edit');
  const remove = ctx.requireControl<HTMLButtonElement>('mark-remove');
  add.addEventListener('click', () => void openEditor(ctx));
  edit.addEventListener('click', () => void openEditor(ctx));
  remove.addEventListener('click', () => {
    ctx.state.talveaMark = null;
    ctx.state.talveaMarkImage = null;
    ctx.redrawPreview();
    ctx.showStatus('Marca TALVEA+ quitada.');
  });
}
