// "Ocultar rostros": while ticked, the background and every item of a batch
// are searched for faces (one item at a time, after loading), the preview
// shows what was found, and `faces-count` says what will be hidden. Once all
// are searched, "Revisar rostros ocultos" opens the review of every item.
import type { SourceAsset } from '../compose/source-asset';
import { faceItems, facesShown } from '../compose/face-mosaic';
import type { PageContext } from '../page/page-context';
import { messageOf } from '../page/errors';
import { decodeSource } from '../input/decode';
import { readCaptureDate } from '../input/capture-date';
import { facesSearched, onFaceSearchFailure, searchFaces } from '../input/face-search';
import { FACE_WORKERS } from '../input/face-detect';
import { FACES_FAILED, FACES_SEARCHING, batchFacesCountText, batchFacesProgressText, facesCountText } from '../input/face-messages';
import { dateOrNow, releaseImage } from '../export/save-items';
import { openFacesReview, type ReviewItems } from '../edit/faces-review';
import { focusFirstUsable } from '../edit/editor-dialog';
import { testableBuild } from '../bridge/globals';

const REVIEW_FALLBACK = 'No se pudo abrir la revisión de rostros.';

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

  const items = (): readonly SourceAsset[] => faceItems(state);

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
    const faces = done.reduce((n, a) => n + facesShown(state, a).length, 0);
    if (list.length === 1) return show(done.length === 1 ? facesCountText(faces) : FACES_SEARCHING);
    show(done.length === list.length ? batchFacesCountText(faces, list.length) : batchFacesProgressText(done.length, list.length));
  };

  // A search a save started fails too: the option says so at once, not only the save's status.
  onFaceSearchFailure(() => {
    if (!state.hideFaces) return;
    failed = true;
    updateCount();
  });

  /** Searches the items in order, as many at once as there are detectors; the background first, with the photo the preview shows. */
  const search = async (list: readonly SourceAsset[]): Promise<void> => {
    let next = 0;
    const lane = async (): Promise<void> => {
      while (next < list.length) {
        const asset = list[next++];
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
    await Promise.all(Array.from({ length: Math.min(FACE_WORKERS, list.length) }, lane));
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
        // The review waits for every item's search.
        ctx.refreshControls();
      });
    if (testableBuild()) win.__rtvFaceSearch = work;
  };

  const review = ctx.requireControl<HTMLButtonElement>('faces-edit-btn');
  let opening = false;
  /** The items as the preview draws them: the background as shown, the others decoded one at a time. */
  const reviewItems = (assets: readonly SourceAsset[]): ReviewItems => ({
    assets,
    open: async (asset) => {
      if (asset === state.baseAsset && state.baseImage) return { photo: state.baseImage, date: state.baseDate };
      const [photo, date] = await Promise.all([decodeSource(asset), readCaptureDate(asset.file)]);
      return { photo, date: dateOrNow(date) };
    },
    release: ({ photo }) => {
      if (photo !== state.baseImage) releaseImage(photo);
    },
  });
  review.addEventListener('click', () => {
    const list = items();
    // A second click while the first item opens would stack a second dialog.
    if (opening || state.busy || list.length === 0 || !list.every((a) => facesSearched(state, a))) return;
    opening = true;
    openFacesReview(
      state,
      reviewItems(list),
      (zones) => {
        for (const [asset, z] of zones) state.faceZones.set(asset, z);
        ctx.redrawPreview();
      },
      () => focusFirstUsable([review, box]),
    )
      .catch((err: unknown) => ctx.showStatus(messageOf(err, REVIEW_FALLBACK), true))
      .finally(() => {
        opening = false;
      });
  });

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
