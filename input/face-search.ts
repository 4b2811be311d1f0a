// The faces of each item, searched once per item while "Ocultar rostros" is
// ticked and kept in the state in the item's own relative coordinates. The
// preview shows what was found so far; a save waits for its items' search.
import { facesShown, type FaceZone } from '../compose/face-mosaic';
import type { SourceAsset } from '../compose/source-asset';
import type { CompositionState, DecodedImage } from '../compose/state';
import { findFaces } from './face-detect';
import { FACES_FAILED } from './face-messages';

const searches = new WeakMap<SourceAsset, Promise<readonly FaceZone[]>>();
const failureListeners = new Set<() => void>();

/** Calls `listener` whenever a search fails, whoever started it (the option, or a save that could not wait). */
export function onFaceSearchFailure(listener: () => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

/** Whether `asset`'s faces were looked for (found or not). */
export function facesSearched(state: CompositionState, asset: SourceAsset): boolean {
  return state.faceZones.has(asset);
}

/**
 * The zones of `asset`, searched in `photo` on first call. Rejects with the
 * option's failure text when the detector cannot run; the next call tries again.
 */
export function searchFaces(state: CompositionState, asset: SourceAsset, photo: DecodedImage): Promise<readonly FaceZone[]> {
  const known = state.faceZones.get(asset);
  if (known) return Promise.resolve(known);
  let search = searches.get(asset);
  if (!search) {
    search = findFaces(photo).then(
      (zones) => {
        // Zones the user reviewed meanwhile are theirs: a late search does not replace them.
        if (!state.faceZones.has(asset)) state.faceZones.set(asset, zones);
        return state.faceZones.get(asset) ?? zones;
      },
      (failure: unknown) => {
        searches.delete(asset);
        console.error('Face detection failed:', failure);
        for (const listener of failureListeners) listener();
        throw new Error(FACES_FAILED);
      },
    );
    searches.set(asset, search);
  }
  return search;
}

/**
 * The zones a save hides in one of its items, as the preview hides them:
 * searched first when needed, none while the option is off.
 */
export async function facesToSave(state: CompositionState, asset: SourceAsset, photo: () => Promise<DecodedImage>): Promise<readonly FaceZone[]> {
  if (!state.hideFaces) return [];
  await searchFaces(state, asset, await photo());
  return facesShown(state, asset);
}
