// The keys of the editing modes: one arrow step is 1 % of the size concerned,
// ten times that with Shift; "+" and "-" grow or shrink by 5 % around the centre.

export const ARROW_STEP = 0.01;
export const ARROW_STEP_SHIFT = 0.1;
export const KEY_SCALE_STEP = 0.05;

/** The step of an arrow key as fractions across and down, or null for any other key. */
export function arrowStep(e: Pick<KeyboardEvent, 'key' | 'shiftKey'>): { dx: number; dy: number } | null {
  const step = e.shiftKey ? ARROW_STEP_SHIFT : ARROW_STEP;
  switch (e.key) {
    case 'ArrowLeft':
      return { dx: -step, dy: 0 };
    case 'ArrowRight':
      return { dx: step, dy: 0 };
    case 'ArrowUp':
      return { dx: 0, dy: -step };
    case 'ArrowDown':
      return { dx: 0, dy: step };
    default:
      return null;
  }
}

/** The factor of "+" or "-", or null for any other key. */
export function scaleKeyFactor(e: Pick<KeyboardEvent, 'key'>): number | null {
  if (e.key === '+') return 1 + KEY_SCALE_STEP;
  if (e.key === '-') return 1 - KEY_SCALE_STEP;
  return null;
}
