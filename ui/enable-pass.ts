// The enable pass: which controls are enabled, shown, and how the download
// button reads, derived from the composition state alone.
import type { CompositionState } from '../compose/state';
import { faceItems } from '../compose/face-mosaic';
import { BATCH_LIMIT } from '../input/batch';
import { facesSearched } from '../input/face-search';

export const DOWNLOAD_SINGLE = 'Descargar imagen resultante';
export const DOWNLOAD_BATCH = 'Descargar el lote en formato ZIP';
export const DOWNLOAD_BATCH_PDF = 'Descargar el lote en un solo PDF';

const STAMP_OPTION_BUTTONS =
  '#timestamp-color-group button, #timestamp-background-group button, #timestamp-position-group button';

export interface EnablePassControls {
  doc: Document;
  require<T extends HTMLElement = HTMLElement>(id: string): T;
  download: HTMLButtonElement;
  pdfOption: HTMLElement;
  pdfCheckbox: HTMLInputElement;
  singlePdfOption: HTMLElement;
  singlePdfCheckbox: HTMLInputElement;
  compactPdfOption: HTMLElement;
  compactPdfCheckbox: HTMLInputElement;
  cropToggle: HTMLButtonElement;
  baseInput: HTMLInputElement;
  baseDrop: HTMLElement;
}

function setDisabledAria(el: Element, disabled: boolean): void {
  (el as HTMLButtonElement).disabled = disabled;
  el.setAttribute('aria-disabled', disabled ? 'true' : 'false');
}

export function runEnablePass(state: CompositionState, c: EnablePassControls): void {
  const hasPhoto = state.baseImage !== null;
  const batch = state.batchCount > 1;
  const overLimit = state.batchCount > BATCH_LIMIT;
  const blocked = state.busy || state.cropMode || overLimit || !hasPhoto;

  // One PDF for the batch: offered only while a batch would be saved as PDF; hidden, it is off.
  const showSinglePdf = state.outputFormat === 'pdf' && batch;
  c.singlePdfOption.style.display = showSinglePdf ? 'flex' : 'none';
  c.singlePdfOption.setAttribute('aria-hidden', showSinglePdf ? 'false' : 'true');
  c.singlePdfCheckbox.disabled = state.busy || overLimit;
  if (!showSinglePdf) {
    state.batchAsOnePdf = false;
    c.singlePdfCheckbox.checked = false;
  }

  // A lighter PDF: offered whenever PDF is the output; hidden, it is off.
  const showCompact = state.outputFormat === 'pdf';
  c.compactPdfOption.style.display = showCompact ? 'flex' : 'none';
  c.compactPdfOption.setAttribute('aria-hidden', showCompact ? 'false' : 'true');
  c.compactPdfCheckbox.disabled = state.busy;
  if (!showCompact) {
    state.pdfCompact = false;
    c.compactPdfCheckbox.checked = false;
  }

  c.download.disabled = blocked;
  c.download.setAttribute('aria-busy', state.busy ? 'true' : 'false');
  if (!state.busy) {
    c.download.textContent = !batch || overLimit ? DOWNLOAD_SINGLE : state.batchAsOnePdf ? DOWNLOAD_BATCH_PDF : DOWNLOAD_BATCH;
  }

  const showPdfOption = state.outputFormat === 'pdf' && state.logoImage !== null;
  c.pdfOption.style.display = showPdfOption ? 'flex' : 'none';
  c.pdfOption.setAttribute('aria-hidden', showPdfOption ? 'false' : 'true');
  if (!showPdfOption) {
    state.includePdfHeader = false;
    c.pdfCheckbox.checked = false;
  }

  const original = state.format === 'original';
  for (const b of c.doc.querySelectorAll('.fit-button')) setDisabledAria(b, original);

  c.cropToggle.disabled = original || state.cropMode || !hasPhoto;
  c.require<HTMLInputElement>('faces-checkbox').disabled = state.busy;
  // The review: offered while faces are hidden in something loaded, usable once every item was searched.
  const faced = state.hideFaces ? faceItems(state) : [];
  const review = c.require<HTMLButtonElement>('faces-edit-btn');
  review.hidden = faced.length === 0;
  review.disabled = blocked || faced.length === 0 || !faced.every((a) => facesSearched(state, a));

  const hasMark = state.talveaMark !== null;
  const add = c.require<HTMLButtonElement>('mark-add');
  const edit = c.require<HTMLButtonElement>('mark-edit');
  const remove = c.require<HTMLButtonElement>('mark-remove');
  add.hidden = hasMark;
  add.disabled = blocked;
  edit.hidden = !hasMark;
  edit.disabled = blocked;
  remove.hidden = !hasMark;
  remove.disabled = state.busy;

  for (const b of c.doc.querySelectorAll(STAMP_OPTION_BUTTONS)) setDisabledAria(b, !state.timestampEnabled);

  const baseLoad = c.require<HTMLButtonElement>('base-load-btn');
  baseLoad.disabled = batch;
  c.baseInput.disabled = batch;

  // The zone is a button for assistive technology too: disabled, it says so and leaves the tab order.
  c.baseDrop.setAttribute('aria-disabled', batch ? 'true' : 'false');
  c.baseDrop.tabIndex = batch ? -1 : 0;
  if (batch) {
    c.baseDrop.classList.add('disabled');
    c.baseDrop.style.pointerEvents = 'none';
    c.baseDrop.style.opacity = '0.5';
  } else {
    c.baseDrop.classList.remove('disabled');
    c.baseDrop.style.pointerEvents = '';
    c.baseDrop.style.opacity = '';
  }
}
