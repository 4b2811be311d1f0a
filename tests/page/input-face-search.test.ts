// The zones a save and the preview hide, and the user's review kept against a late search.
import { describe, expect, it, vi } from 'vitest';
import type { FaceZone } from '../../compose/face-mosaic';
import { facesShown } from '../../compose/face-mosaic';
import type { SourceAsset } from '../../compose/source-asset';
import { createCompositionState, type DecodedImage } from '../../compose/state';

const detections: Array<{ resolve: (zones: FaceZone[]) => void; reject: (failure: Error) => void }> = [];
vi.mock('../../input/face-detect', () => ({
  findFaces: () => new Promise<FaceZone[]>((resolve, reject) => detections.push({ resolve, reject })),
}));
const { facesToSave, onFaceSearchFailure, searchFaces } = await import('../../input/face-search');

const asset = (name: string): SourceAsset => ({ kind: 'image', file: new File([], name), displayName: name });
const photo = {} as DecodedImage;
const a: FaceZone = { x: 0.1, y: 0.1, width: 0.1, height: 0.1 };
const b: FaceZone = { x: 0.5, y: 0.1, width: 0.1, height: 0.1 };
const added: FaceZone = { x: 0.3, y: 0.6, width: 0.05, height: 0.05 };

describe('zones hidden in the preview and in saves', () => {
  it('skip the zones shown again, keep the added ones, and are none while the option is off', async () => {
    const state = createCompositionState();
    const item = asset('foto.jpg');
    state.faceZones.set(item, [a, { ...b, revealed: true }, added]);
    const rows: Array<[boolean, FaceZone[]]> = [
      [true, [a, added]],
      [false, []],
    ];
    for (const [on, want] of rows) {
      state.hideFaces = on;
      expect(facesShown(state, item)).toEqual(want);
      expect(await facesToSave(state, item, async () => photo)).toEqual(want);
    }
  });

  it('a search that ends after the user reviewed the item leaves the review as it is', async () => {
    const state = createCompositionState();
    state.hideFaces = true;
    const item = asset('grupo.jpg');
    const search = searchFaces(state, item, photo);
    const reviewed = [{ ...a, revealed: true }, added];
    state.faceZones.set(item, reviewed);
    detections.shift()!.resolve([a, b]);
    expect(await search).toBe(reviewed);
    expect(state.faceZones.get(item)).toBe(reviewed);
    expect(await facesToSave(state, item, async () => photo)).toEqual([added]);
  });

  it('a search a save started that fails is told to the option, and the save is refused with its text', async () => {
    const state = createCompositionState();
    state.hideFaces = true;
    let told = 0;
    const stop = onFaceSearchFailure(() => told++);
    const save = facesToSave(state, asset('lote-3.jpg'), async () => photo);
    await Promise.resolve();
    detections.shift()!.reject(new Error('weights missing'));
    await expect(save).rejects.toThrow('No se pudo activar la detección de rostros.');
    expect(told).toBe(1);
    stop();
  });
});
