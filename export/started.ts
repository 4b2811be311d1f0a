// Work whose input has been taken and whose result is still being made.

export interface Started<T> {
  result: Promise<T>;
}

/**
 * Marks a result as handled so that a failure nobody awaits yet (the batch
 * awaits results in order) is not reported as unhandled; awaiting the
 * returned promise still raises it.
 */
export function settledQuietly<T>(result: Promise<T>): Promise<T> {
  result.catch(() => undefined);
  return result;
}

/** Lets the event loop run other tasks (input, drawing) between two long steps. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
