// When a change of state hides, disables or removes the control that has the
// keyboard focus (a load hiding the zone's button, a save disabling the
// download button), the browser drops the focus to the top of the page. The
// keeper hands it to a stand-in close by instead.

/** Where the focus goes, by id, when the control of that id can no longer hold it; the first usable one wins. */
export const FOCUS_STAND_INS: Readonly<Record<string, readonly string[]>> = {
  'base-load-btn': ['base-drop'],
  'logo-load-btn': ['logo-drop'],
  'logo-remove-btn': ['logo-drop'],
  'download-btn': ['cancel-btn'],
  'cancel-btn': ['download-btn'],
  'btn-crop-toggle': ['canvas'],
  'btn-crop-ok': ['btn-crop-toggle'],
  canvas: ['btn-crop-toggle'],
  'mark-add': ['mark-edit'],
  'mark-edit': ['mark-add'],
  'mark-remove': ['mark-add'],
  'faces-edit-btn': ['faces-checkbox'],
};

/** Whether the element can hold the focus now. */
export function canHoldFocus(el: Element | null): boolean {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if ((el as HTMLButtonElement).disabled || el.getAttribute('aria-disabled') === 'true') return false;
  if (el.tabIndex < 0 || el.closest('[hidden], [inert]')) return false;
  return el.getClientRects().length > 0;
}

export function keepFocus(doc: Document, standIns: Readonly<Record<string, readonly string[]>> = FOCUS_STAND_INS): void {
  let last: HTMLElement | null = null;
  doc.addEventListener('focusin', (e) => {
    last = e.target instanceof HTMLElement ? e.target : null;
  });
  let queued = false;
  const settle = (): void => {
    queued = false;
    const lost = last;
    if (!lost || !standIns[lost.id] || canHoldFocus(lost)) return;
    // The focus went somewhere on purpose: leave it there.
    const active = doc.activeElement;
    if (active && active !== doc.body && active !== lost) return;
    for (const id of standIns[lost.id]) {
      const next = doc.getElementById(id);
      if (next && canHoldFocus(next)) {
        next.focus();
        return;
      }
    }
  };
  // Checked once after each burst of changes, when the handler that made them has finished.
  new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(settle);
  }).observe(doc.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['hidden', 'disabled', 'style', 'class', 'aria-disabled', 'tabindex'],
  });
}
