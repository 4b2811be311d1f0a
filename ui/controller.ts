// The main page's controller: owns the composition state, wires every control
// and keeps the preview and the enable pass up to date.
import { openUrl } from '../bridge/shell';
import { renderComposition } from '../compose/compositor';
import { computeCanvasSize } from '../compose/layout';
import { stampFontReady } from '../compose/stamp-font';
import { createCompositionState, type CompositionState } from '../compose/state';
import { enterReframeMode, leaveReframeMode, wireReframe } from '../edit/reframe';
import { wireMarkButtons } from '../edit/mark-buttons';
import { downloadResult } from '../export/save';
import { BACKGROUND_UNSUPPORTED, loadBackgroundFile } from '../input/background';
import { loadBatchFiles } from '../input/batch';
import { wireLaunchedFiles } from '../input/launched-files';
import { STRIP_UNSUPPORTED, loadLogoStripFile, restoreLogoStrip, showLogoStrip } from '../input/logo-strip';
import { clearThumbnail, showThumbnail, wireDropZone, wireZoneKeys } from './drop-zones';
import { runEnablePass, type EnablePassControls } from './enable-pass';
import { wireOpenedFiles } from './opened-files';
import { showRecoveryNotice } from './recovery-notice';
import { APP_VERSION, FOOTER_LINKS, RESOURCE_LINKS } from './links';
import type { PageContext } from '../page/page-context';
import { createStatusLine, flashError, wireProgressText, writeStatus } from './status';
import { keepFocus } from './focus-keeper';
import { wireFacesOption, type FacesOption } from './faces-option';
import { facesShown } from '../compose/face-mosaic';
import { FORMAT_BY_BUTTON, fitModeOf, logoPositionOf, outputFormatOf, selectInGroup } from './toggle-groups';
import { capabilities } from '../bridge/capabilities';
import { testableBuild } from '../bridge/globals';

declare global {
  interface Window {
    __rtvTestState?: CompositionState;
    __rtvTestContext?: PageContext;
    /** The strip's restore and loads, for tests to await. */
    __rtvTestStripWork?: Array<Promise<unknown>>;
  }
}

const STRIP_ZONE_FALLBACK_LABEL = 'Faldón de logos';

export function missingControlMessage(id: string): string {
  return `Falta el control ${id} en la interfaz.`;
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

/** Runs an async handler from an event listener; handlers report their own failures. */
function fire(task: () => unknown): void {
  void Promise.resolve()
    .then(task)
    .catch((err) => console.error('Unhandled error in a page control:', err));
}

/**
 * Brings the page to life. Throws (and leaves the page half-wired, with no
 * preview) when a required control is missing.
 */
export async function startController(doc: Document = document): Promise<PageContext> {
  const win = doc.defaultView ?? window;

  // 1. The state.
  const state = createCompositionState();

  const requireControl = <T extends HTMLElement = HTMLElement>(id: string): T => {
    const el = doc.getElementById(id);
    if (!el) throw new Error(missingControlMessage(id));
    return el as T;
  };

  // 2. Controls the controller keeps.
  const canvas = requireControl<HTMLCanvasElement>('canvas');
  const baseDrop = requireControl('base-drop');
  const logoDrop = requireControl('logo-drop');
  const baseInput = requireControl<HTMLInputElement>('base-input');
  const logoInput = requireControl<HTMLInputElement>('logo-input');
  const batchInput = requireControl<HTMLInputElement>('batch-input');
  const download = requireControl<HTMLButtonElement>('download-btn');
  requireControl('cancel-btn');
  wireProgressText(requireControl<HTMLProgressElement>('save-progress'));
  const cropToggle = requireControl<HTMLButtonElement>('btn-crop-toggle');
  const cropOk = requireControl<HTMLButtonElement>('btn-crop-ok');
  const pdfOption = requireControl('pdf-header-option');
  const pdfCheckbox = requireControl<HTMLInputElement>('pdf-header-checkbox');
  const singlePdfOption = requireControl('pdf-single-option');
  const singlePdfCheckbox = requireControl<HTMLInputElement>('pdf-single-checkbox');
  const compactPdfOption = requireControl('pdf-compact-option');
  const compactPdfCheckbox = requireControl<HTMLInputElement>('pdf-compact-checkbox');
  requireControl('imagenes-cargadas');
  requireControl('mensaje-cantidad');

  // 3. The strip zone's label for when no strip is shown.
  const logoZoneEmptyLabel = logoDrop.getAttribute('aria-label') || STRIP_ZONE_FALLBACK_LABEL;

  // 4. The status line, just before the resource buttons.
  const statusLine = createStatusLine(doc);

  const passControls: EnablePassControls = {
    doc,
    require: requireControl,
    download,
    pdfOption,
    pdfCheckbox,
    singlePdfOption,
    singlePdfCheckbox,
    compactPdfOption,
    compactPdfCheckbox,
    cropToggle,
    baseInput,
    baseDrop,
  };

  const refreshControls = (): void => runEnablePass(state, passControls);
  // Wired once the context exists; every redraw lets it search what was loaded since.
  let facesOption: FacesOption | null = null;

  const redrawPreview = (): void => {
    try {
      const { width, height } = computeCanvasSize(state.baseImage, state.logoImage, state);
      doc.documentElement.style.setProperty('--canvas-ar', `${width} / ${height}`);
      const faces = facesShown(state, state.baseAsset);
      renderComposition(canvas, state.baseImage, state.logoImage, state.baseDate, state, state.talveaMarkImage, faces);
    } catch (err) {
      // A preview that cannot be drawn must not pass silently for a good one.
      console.error('Could not draw the preview:', err);
      writeStatus(statusLine, messageOf(err), 'error');
    }
    refreshControls();
    facesOption?.refresh();
  };

  const openExternal = async (url: string): Promise<void> => {
    if (capabilities().shell) {
      await openUrl(url);
      return;
    }
    win.open(url, '_blank', 'noopener');
  };

  const ctx: PageContext = {
    state,
    requireControl,
    showStatus: (text, error = false) => writeStatus(statusLine, text, error ? 'error' : 'success'),
    showNotice: (text) => writeStatus(statusLine, text, 'neutral'),
    flashError,
    selectInGroup: (query, activeId) => selectInGroup(doc, query, activeId),
    showThumbnail,
    clearThumbnail,
    redrawPreview,
    refreshControls,
    setBusy: (busy, text) => {
      state.busy = busy;
      if (busy && text !== undefined) download.textContent = text;
      refreshControls();
    },
    openExternal,
    logoZoneEmptyLabel,
  };

  if (testableBuild()) {
    win.__rtvTestState = state;
    win.__rtvTestContext = ctx;
    win.__rtvTestStripWork = [];
  }
  // Strip work ends silently when it changes nothing; tests await it instead of a clock.
  const stripWork = (task: Promise<unknown>): Promise<unknown> => {
    win.__rtvTestStripWork?.push(task);
    return task;
  };

  // 5. Load buttons open their pickers (keyboard activation; pointer clicks
  // land on the transparent input lying over the button).
  const pickers: Array<[string, HTMLInputElement]> = [
    ['base-load-btn', baseInput],
    ['logo-load-btn', logoInput],
    ['batch-load-btn', batchInput],
  ];
  for (const [id, input] of pickers) {
    const button = requireControl(id);
    button.addEventListener('click', () => input.click());
  }

  // 6. File inputs. The value is cleared once the files are taken, so choosing
  // the same file again (after a failure, for instance) is a change again.
  baseInput.addEventListener('change', () => {
    const file = baseInput.files?.[0];
    baseInput.value = '';
    if (file) fire(() => loadBackgroundFile(ctx, file));
  });
  logoInput.addEventListener('change', () => {
    const file = logoInput.files?.[0];
    logoInput.value = '';
    if (file) fire(() => stripWork(loadLogoStripFile(ctx, file)));
  });
  batchInput.addEventListener('change', () => {
    const files = Array.from(batchInput.files ?? []);
    batchInput.value = '';
    fire(() => loadBatchFiles(ctx, files));
  });

  // 7, 8. Drop zones and their keys.
  wireDropZone(
    baseDrop,
    (file) => loadBackgroundFile(ctx, file),
    () => ctx.flashError(baseDrop, BACKGROUND_UNSUPPORTED),
  );
  wireDropZone(
    logoDrop,
    (file) => stripWork(loadLogoStripFile(ctx, file)),
    () => ctx.flashError(logoDrop, STRIP_UNSUPPORTED),
  );
  wireZoneKeys(baseDrop, baseInput, requireControl('base-load-btn'));
  wireZoneKeys(logoDrop, logoInput, requireControl('logo-load-btn'));

  // 9. Option buttons.
  const recentre = (): void => {
    state.panX = 0.5;
    state.panY = 0.5;
  };
  for (const b of doc.querySelectorAll<HTMLElement>('.format-button')) {
    b.addEventListener('click', () => {
      const key = FORMAT_BY_BUTTON[b.id];
      if (!key) return;
      state.format = key;
      recentre();
      if (key === 'original' && state.cropMode) leaveReframeMode(ctx);
      ctx.selectInGroup('.format-button', b.id);
      redrawPreview();
    });
  }
  for (const b of doc.querySelectorAll<HTMLElement>('.fit-button')) {
    b.addEventListener('click', () => {
      state.fitMode = fitModeOf(b);
      recentre();
      ctx.selectInGroup('.fit-button', b.id);
      redrawPreview();
    });
  }
  for (const b of doc.querySelectorAll<HTMLElement>('.position-button')) {
    b.addEventListener('click', () => {
      state.logoPosition = logoPositionOf(b);
      ctx.selectInGroup('.position-button', b.id);
      redrawPreview();
    });
  }
  const placements: Array<[string, 'inside' | 'outside']> = [
    ['logo-inside', 'inside'],
    ['logo-outside', 'outside'],
  ];
  for (const [id, value] of placements) {
    requireControl(id).addEventListener('click', () => {
      state.logoPlacement = value;
      recentre();
      ctx.selectInGroup('.logo-placement-button', id);
      redrawPreview();
    });
  }
  for (const b of doc.querySelectorAll<HTMLElement>('.output-format-button')) {
    b.addEventListener('click', () => {
      state.outputFormat = outputFormatOf(b);
      ctx.selectInGroup('.output-format-button', b.id);
      refreshControls();
    });
  }
  const tsYes = requireControl('ts-yes');
  const tsNo = requireControl('ts-no');
  const setStamp = (on: boolean): void => {
    state.timestampEnabled = on;
    tsYes.classList.toggle('active-button', on);
    tsNo.classList.toggle('active-button', !on);
    redrawPreview();
  };
  tsYes.addEventListener('click', () => setStamp(true));
  tsNo.addEventListener('click', () => setStamp(false));

  const stampGroups: Array<[string, Array<[string, () => void]>]> = [
    [
      '#timestamp-color-group button',
      [
        ['ts-white', () => (state.timestampColor = 'white')],
        ['ts-black', () => (state.timestampColor = 'black')],
      ],
    ],
    [
      '#timestamp-background-group button',
      [
        ['ts-bg-none', () => (state.timestampBackground = 'none')],
        ['ts-bg-white', () => (state.timestampBackground = 'white')],
        ['ts-bg-black', () => (state.timestampBackground = 'black')],
      ],
    ],
    [
      '#timestamp-position-group button',
      [
        ['ts-pos-tl', () => (state.timestampPosition = 'tl')],
        ['ts-pos-tr', () => (state.timestampPosition = 'tr')],
        ['ts-pos-bl', () => (state.timestampPosition = 'bl')],
        ['ts-pos-br', () => (state.timestampPosition = 'br')],
      ],
    ],
  ];
  for (const [query, buttons] of stampGroups) {
    for (const [id, apply] of buttons) {
      requireControl(id).addEventListener('click', () => {
        apply();
        ctx.selectInGroup(query, id);
        redrawPreview();
      });
    }
  }
  pdfCheckbox.addEventListener('change', () => {
    state.includePdfHeader = pdfCheckbox.checked;
  });
  singlePdfCheckbox.addEventListener('change', () => {
    state.batchAsOnePdf = singlePdfCheckbox.checked;
    refreshControls();
  });
  compactPdfCheckbox.addEventListener('change', () => {
    state.pdfCompact = compactPdfCheckbox.checked;
  });
  // Enter ticks a box as Space does, like every other control of the page.
  for (const box of [pdfCheckbox, singlePdfCheckbox, compactPdfCheckbox]) {
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      box.click();
    });
  }

  facesOption = wireFacesOption(ctx, win);

  // 10. Reframe mode on and off.
  cropToggle.addEventListener('click', () => enterReframeMode(ctx));
  cropOk.addEventListener('click', () => leaveReframeMode(ctx));

  // 11. Brand mark buttons; the preview's reframe handlers.
  wireMarkButtons(ctx);
  wireReframe(ctx);

  // 12. Saving.
  download.addEventListener('click', () => fire(() => downloadResult(ctx)));

  // 13. Pages opened in the system browser.
  const openAndReport = (url: string): void => {
    openExternal(url).catch((err: unknown) => ctx.showStatus(messageOf(err), true));
  };
  for (const { id, url } of RESOURCE_LINKS) {
    requireControl(id).addEventListener('click', () => openAndReport(url));
  }
  for (const a of doc.querySelectorAll<HTMLAnchorElement>('a.external-link')) {
    const configured = a.dataset.link ? FOOTER_LINKS[a.dataset.link] : undefined;
    if (configured) a.href = configured;
    a.addEventListener('click', (e) => {
      e.preventDefault();
      openAndReport(a.href);
    });
  }

  // 14. Reset: a fresh page, with only the remembered strip coming back.
  requireControl('boton-reiniciar').addEventListener('click', () => win.location.reload());

  // 15. Version line.
  requireControl('version-app-line').textContent = `Versión ${APP_VERSION}`;

  // 16. The remembered strip arrives whenever it is ready, with its own redraw.
  const fontReady = stampFontReady();
  stripWork(
    restoreLogoStrip()
      .then(async (restored) => {
        if (!restored) return;
        await fontReady;
        showLogoStrip(ctx, restored.image, restored.dataUrl);
      })
      .catch((err) => console.error('Could not restore the saved logo strip:', err)),
  );

  // Files opened with the installed web app arrive like a chosen file or batch.
  wireLaunchedFiles(
    (file) => fire(() => loadBackgroundFile(ctx, file)),
    (files) => fire(() => loadBatchFiles(ctx, files)),
  );

  // 17. First enable pass and first draw (stamp metrics need the face loaded).
  refreshControls();
  await fontReady;
  redrawPreview();

  // A control that a change of state hides or disables hands the keyboard focus on.
  keepFocus(doc);

  // 18. Files the desktop gave the program, now and whenever more arrive.
  wireOpenedFiles(ctx, win);
  // A page brought back after a crash says so.
  showRecoveryNotice(ctx).catch((err) => console.error('Could not ask for the recovery notice:', err));
  return ctx;
}
