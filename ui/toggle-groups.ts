// Option buttons: which field each group writes and how a button maps to a value.
import type { FitMode, FormatKey, LogoPosition, OutputFormat } from '../compose/state';

/** Format key of each format button, by id. */
export const FORMAT_BY_BUTTON: Readonly<Record<string, FormatKey>> = {
  'format-horizontal': 'horizontal',
  'format-square': 'square',
  'format-vertical': 'vertical',
  'format-4by3': 'four-three',
  'format-instagram': 'instagram',
  'format-facebook': 'facebook',
  'format-facebook-vertical': 'facebook-vertical',
  'format-original': 'original',
};

export const fitModeOf = (el: Element): FitMode => (el.getAttribute('data-mode') === 'stretch' ? 'stretch' : 'crop');
export const logoPositionOf = (el: Element): LogoPosition => (el.getAttribute('data-pos') === 'top' ? 'top' : 'bottom');
export function outputFormatOf(el: Element): OutputFormat {
  const f = el.getAttribute('data-format');
  return f === 'jpg' ? 'jpg' : f === 'pdf' ? 'pdf' : 'png';
}

/**
 * Marks exactly the button with `activeId` as chosen among those the query
 * selects; radio buttons also carry the matching aria-checked.
 */
export function selectInGroup(root: ParentNode, query: string, activeId: string): void {
  for (const el of root.querySelectorAll(query)) {
    const on = el.id === activeId;
    el.classList.toggle('active-button', on);
    if (el.getAttribute('role') === 'radio') el.setAttribute('aria-checked', on ? 'true' : 'false');
  }
}
