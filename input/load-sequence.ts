// Overlapping loads: the latest one chosen wins. Decoding may run for several
// loads at once, but each load writes the page's state in one "commit" step,
// commits never interleave (they contain awaits), and a load that is no longer
// the latest when its turn comes writes nothing at all. So the state always
// ends with everything from one load, whatever the order the work finishes in.
import type { PageContext } from '../page/page-context';
import { beginBusy as holdBusy, endBusy as releaseBusy } from '../page/busy';

export class LatestWins {
  private latest = 0;
  private chain: Promise<void> = Promise.resolve();

  /** Registers a new load; every earlier one stops being the latest. */
  next(): number {
    return ++this.latest;
  }

  isLatest(token: number): boolean {
    return token === this.latest;
  }

  /** Runs `step` after every earlier commit, only if `token` is still the latest. Says whether it ran. */
  async commit(token: number, step: () => Promise<void> | void): Promise<boolean> {
    let ran = false;
    await this.exclusive(async () => {
      if (!this.isLatest(token)) return;
      ran = true;
      await step();
    });
    return ran;
  }

  /** Runs `step` after every earlier commit, with no check: for changes that are not loads. */
  async exclusive<T>(step: () => Promise<T> | T): Promise<T> {
    const previous = this.chain;
    let release!: () => void;
    this.chain = new Promise<void>((resolve) => (release = resolve));
    try {
      await previous;
      return await step();
    } finally {
      release();
    }
  }
}

/** Background and batch loads: both install the base item, so one sequence serves both. */
export const baseLoads = new LatestWins();

// Loads share the page's busy holders with saving; this counts the loads.
const loadTokens = new Set<number>();

export function beginBusy(ctx: PageContext, token: number, text: string): void {
  loadTokens.add(token);
  holdBusy(ctx, token, text);
}

export function endBusy(ctx: PageContext, token: number): void {
  loadTokens.delete(token);
  releaseBusy(ctx, token);
}

export function loadsRunning(): number {
  return loadTokens.size;
}
