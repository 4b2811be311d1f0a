// The status line, the per-zone error flash and what the save's progress bar says.

/** How long an error slot stays displayed after a flash. */
export const FLASH_MS = 5000;

export function createStatusLine(doc: Document): HTMLParagraphElement {
  const line = doc.createElement('p');
  line.id = 'app-status';
  line.setAttribute('role', 'status');
  line.setAttribute('aria-live', 'polite');
  // Without the resources block the line exists but is not shown.
  const anchor = doc.querySelector('.resources-buttons');
  anchor?.parentNode?.insertBefore(line, anchor);
  return line;
}

export type StatusTone = 'success' | 'error' | 'neutral';

const TONE_CLASS: Record<StatusTone, string> = { success: 'app-success', error: 'app-error', neutral: 'app-notice' };

export function writeStatus(line: HTMLElement, text: string, tone: StatusTone): void {
  line.textContent = text;
  line.className = TONE_CLASS[tone];
}

/**
 * Shows the text in the container's error slot. The timer only hides the slot
 * if it still shows its own text, so a newer message gets its full time.
 */
export function flashError(container: HTMLElement, text: string): void {
  const slot = container.querySelector<HTMLElement>('.error-message');
  if (!slot) return;
  slot.textContent = text;
  slot.style.display = 'block';
  setTimeout(() => {
    if (slot.textContent === text) slot.style.display = 'none';
  }, FLASH_MS);
}

/** The spoken value of the save's progress bar: "{i} de {n}". */
export function progressValueText(done: number, total: number): string {
  return `${done} de ${total}`;
}

/**
 * Keeps the bar's aria-valuetext in step with its value and maximum, whoever
 * writes them: screen readers would otherwise say a percentage.
 */
export function wireProgressText(bar: HTMLProgressElement): void {
  const speak = (): void => bar.setAttribute('aria-valuetext', progressValueText(bar.value, bar.max));
  new MutationObserver(speak).observe(bar, { attributes: true, attributeFilter: ['value', 'max'] });
  speak();
}
