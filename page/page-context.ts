// What the controller offers the handlers of every subsystem. It lives
// outside ui/ so that input/, export/ and edit/ never import the controller's
// folder. Handlers read and change `state` directly and report through these operations.
import type { CompositionState } from '../compose/state';

export interface PageContext {
  readonly state: CompositionState;
  /** Element by id; throws "Falta el control {id} en la interfaz." when missing. */
  requireControl<T extends HTMLElement = HTMLElement>(id: string): T;
  showStatus(text: string, error?: boolean): void;
  /** A neutral status, neither success nor error (a save the user cancelled). */
  showNotice(text: string): void;
  flashError(container: HTMLElement, text: string): void;
  selectInGroup(query: string, activeId: string): void;
  showThumbnail(zone: HTMLElement, url: string, label: string): void;
  clearThumbnail(zone: HTMLElement, label: string): void;
  /** Redraws the preview at full output size, then runs the enable pass. */
  redrawPreview(): void;
  refreshControls(): void;
  setBusy(busy: boolean, text?: string): void;
  openExternal(url: string): Promise<void>;
  /** The strip zone's aria-label as the page was loaded. */
  readonly logoZoneEmptyLabel: string;
}
