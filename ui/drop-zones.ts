// Drop zones: drag and drop, keyboard opening of the picker, and thumbnails.
import { takeDroppedFiles } from '../bridge/shell';
import { capabilities } from '../bridge/capabilities';

export type FileHandler = (file: File) => unknown;

function runHandler(handler: FileHandler, file: File): void {
  // Handlers report their own failures; anything that still escapes is a bug.
  void Promise.resolve()
    .then(() => handler(file))
    .catch((err) => console.error('Unhandled error on a dropped file:', err));
}

/**
 * Drag and drop on a zone: the first dropped file goes to `handler`; a dropped
 * entry the shell would not read (no regular file, or too large) calls
 * `refused`, which shows the zone's usual message.
 */
export function wireDropZone(zone: HTMLElement, handler: FileHandler, refused: () => void): void {
  // Entering a child of the zone fires dragenter on the child before dragleave
  // on what was left, so the zone is left only when every enter has its leave.
  let depth = 0;
  zone.addEventListener('dragenter', (e) => {
    e.preventDefault();
    depth++;
    zone.classList.add('dragover');
  });
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
  });
  zone.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) zone.classList.remove('dragover');
  });
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    zone.classList.remove('dragover');
    const files = e.dataTransfer?.files;
    if (files && files.length > 0) {
      runHandler(handler, files[0]);
      return;
    }
    // WebKitGTK gives page drops an empty file list; the shell keeps the
    // dropped files and hands them over once, right after the drop.
    if (capabilities().shell) {
      takeDroppedFiles().then(
        (dropped) => {
          if (dropped.files.length > 0) runHandler(handler, dropped.files[0]);
          else if (dropped.refused.length > 0) refused();
        },
        (err) => console.error('Could not collect the dropped files:', err),
      );
    }
  });
}

/**
 * Enter or Space on the zone, or on its own load button, opens the input's
 * picker. Any other control inside the zone (the strip's remove button) keeps
 * its keys for its own job.
 */
export function wireZoneKeys(zone: HTMLElement, input: HTMLInputElement, loadButton: HTMLElement): void {
  zone.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'Spacebar') return;
    if (e.target !== zone && e.target !== loadButton) return;
    e.preventDefault();
    if (!input.disabled) input.click();
  });
}

/** The zone's prompt: pictogram, paragraphs other than the error slot, the file wrapper. */
function promptParts(zone: HTMLElement): HTMLElement[] {
  return Array.from(
    zone.querySelectorAll<HTMLElement>(':scope > svg, :scope > p:not(.error-message), :scope > .file-wrapper'),
  );
}

export function showThumbnail(zone: HTMLElement, url: string, label: string): void {
  for (const t of zone.querySelectorAll('.thumbnail')) t.remove();
  const img = zone.ownerDocument.createElement('img');
  img.className = 'thumbnail';
  img.src = url;
  img.alt = label;
  // The strip's remove button stays the zone's last child.
  const removeBtn = zone.querySelector(':scope > #logo-remove-btn');
  zone.insertBefore(img, removeBtn);
  for (const el of promptParts(zone)) el.style.display = 'none';
  const slot = zone.querySelector<HTMLElement>('.error-message');
  if (slot) slot.style.display = 'none';
  zone.classList.add('preview-active');
  zone.setAttribute('aria-label', label);
}

export function clearThumbnail(zone: HTMLElement, label: string): void {
  for (const t of zone.querySelectorAll('.thumbnail')) t.remove();
  for (const el of promptParts(zone)) el.style.display = '';
  zone.classList.remove('preview-active');
  zone.setAttribute('aria-label', label);
}
