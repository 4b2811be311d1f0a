// Overlapping loads: the latest one chosen wins. Decoding may run for several
// loads at once, but each load writes the page's state in one "commit" step,
// commits never interleave (they contain awaits), and a load that is no longer
// the latest when its turn comes writes nothing at all. So the state always
// ends with everything from one load, whatever the order the work finishes in.
import type { PageContext } from '../ui/page-context';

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

// The busy flag is one boolean in the state; several loads may run at once,
// so it is cleared only when the last of them ends, and while some still run
// the download button shows the text of the most recent one.
const busyTexts = new Map<number, string>();

export function beginBusy(ctx: PageContext, token: number, text: string): void {
  busyTexts.set(token, text);
  ctx.setBusy(true, text);
}

export function endBusy(ctx: PageContext, token: number): void {
  busyTexts.delete(token);
  const texts = [...busyTexts.values()];
  if (texts.length === 0) ctx.setBusy(false);
  else ctx.setBusy(true, texts[texts.length - 1]);
}

export function loadsRunning(): number {
  return busyTexts.size;
}
