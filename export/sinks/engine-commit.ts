// The last step of every engine sink: the staged output moved onto the chosen path.
import type { StagedNativeOutput } from '../../bridge/media';
import { SAVE_FAILED } from '../messages';
import type { SaveTarget } from '../save-sink';

/** Commits a staged output to the path the program's dialog answered. */
export function commitStaged(output: StagedNativeOutput, target: SaveTarget): Promise<void> {
  if (target.kind !== 'path') return Promise.reject(new Error(SAVE_FAILED));
  return output.commitTo(target.path);
}
