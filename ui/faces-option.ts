// "Ocultar rostros": while ticked, the background and every item of a batch
// are searched for faces (one item at a time, after loading), the preview
// shows what was found, and `faces-count` says what will be hidden.
import type { SourceAsset } from '../compose/source-asset';
import type { PageContext } from '../page/page-context';
import { decodeSource } from '../input/decode';
import { facesSearched, searchFaces } from '../input/face-search';
import { FACES_FAILED, FACES_SEARCHING, batchFacesCountText, batchFacesProgressText, facesCountText } from '../input/face-messages';
import { releaseImage } from '../export/save-items';
import { testableBuild } from '../bridge/globals';

declare global {
  interface Window {
    /** Testable builds: the search the option started last, for tests to await. */
    __rtvFaceSearch?: Promise<void>;
  }
}

export interface FacesOption {
  /** Starts whatever search the loaded items still need and updates the count. */
  refresh(): void;
}

export function wireFacesOption(ctx: PageContext, win: Window): FacesOption {
  const { state } = ctx;
  const box = ctx.requireControl<HTMLInputElement>('faces-checkbox');
  const count = ctx.requireControl('faces-count');
  let failed = false;
  /** The items the running search walks; a new load makes it stale. */
  let running: readonly SourceAsset[] | null = null;

  const items = (): readonly SourceAsset[] =>
    state.batchAssets.length > 1 ? state.batchAssets : state.baseAsset ? [state.baseAsset] : [];

  const show = (text: string, error = false): void => {
    count.textContent = text;
    count.classList.toggle('faces-error', error);
  };

  const updateCount = (): void => {
    if (!state.hideFaces) return show('');
    if (failed) return show(FACES_FAILED, true);
    const list = items();
    if (list.length === 0) return show('');
    const done = list.filter((a) => facesSearched(state, a));
    const faces = done.reduce((n, a) => n + (state.faceZones.get(a)?.length ?? 0), 0);
    if (list.length === 1) return show(done.length === 1 ? facesCountText(faces) : FACES_SEARCHING);
    show(done.length === list.length ? batchFacesCountText(faces, list.length) : batchFacesProgressText(done.length, list.length));
  };

  /** Searches the items one after another; the background first, with the photo the preview shows. */
  const search = async (list: readonly SourceAsset[]): Promise<void> => {
    for (const asset of list) {
      if (running !== list || !state.hideFaces) return;
      if (facesSearched(state, asset)) continue;
      const shown = asset === state.baseAsset ? state.baseImage : null;
      const photo = shown ?? (await decodeSource(asset));
      try {
        await searchFaces(state, asset, photo);
      } finally {
        if (!shown) releaseImage(photo);
      }
      if (asset === state.baseAsset) ctx.redrawPreview();
      else updateCount();
    }
  };

  const refresh = (): void => {
    updateCount();
    const list = items();
    if (!state.hideFaces || failed || list === running || list.every((a) => facesSearched(state, a))) return;
    running = list;
    const work = search(list)
      .catch((failure: unknown) => {
        if (running !== list) return;
        console.error('Face search stopped:', failure);
        failed = true;
      })
      .finally(() => {
        if (running === list) running = null;
        updateCount();
      });
    if (testableBuild()) win.__rtvFaceSearch = work;
  };

  box.checked = false;
  box.addEventListener('change', () => {
    state.hideFaces = box.checked;
    // Ticking again tries a detector that failed once more.
    failed = false;
    running = null;
    ctx.redrawPreview();
  });
  // Enter ticks the box as Space does, like every other box of the page.
  box.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    box.click();
  });
  return { refresh };
}
