// Failures carry finished Spanish texts; anything thrown that is not an
// Error (the shell rejects with plain strings) gets the caller's own text.

export function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
