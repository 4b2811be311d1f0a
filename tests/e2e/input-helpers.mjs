// Helpers of the input loading end-to-end tests: choose files through the
// real file inputs, wait until the page has finished with them, and read back
// what the page shows and holds (the testable program exposes the state).

/** Empties the status line and the error slots, so the next message is recognisable. */
export async function clearMessages(app) {
  await app.exec(() => {
    const status = document.getElementById('app-status');
    if (status) status.textContent = '';
    for (const slot of document.querySelectorAll('.error-message')) slot.textContent = '';
  });
}

/** Waits until no load runs, a message has appeared, and every thumbnail has loaded. */
export async function settle(app, timeout = 60000) {
  await app.waitFor(
    () => {
      const state = window.__rtvTestState;
      const status = document.getElementById('app-status')?.textContent;
      const errors = [...document.querySelectorAll('.error-message')].some((e) => e.textContent);
      const thumbsReady = [...document.querySelectorAll('.thumbnail')].every((t) => t.complete);
      return !!state && !state.busy && (!!status || errors) && thumbsReady;
    },
    { timeout },
  );
}

/** Everything the input tests look at, read in one call. */
export function snapshot(app) {
  return app.exec(() => {
    const s = window.__rtvTestState;
    const q = (sel) => document.querySelector(sel);
    const slot = (id) => document.querySelector(`#${id} .error-message`)?.textContent ?? '';
    const thumbOf = (zone) => {
      const t = q(`#${zone} .thumbnail`);
      if (!t) return null;
      return { width: t.naturalWidth, height: t.naturalHeight, alt: t.alt, shown: t.style.display !== 'none', jpeg: t.src.startsWith('data:image/jpeg') };
    };
    const d = s.baseDate;
    // An <img> from the web view's decoders, or a bitmap from the native engine.
    const size = (img) => (img ? [img.naturalWidth ?? img.width, img.naturalHeight ?? img.height] : null);
    const count = q('#imagenes-cargadas');
    const download = q('#download-btn');
    return {
      busy: s.busy,
      status: q('#app-status')?.textContent ?? '',
      statusClass: q('#app-status')?.className ?? '',
      baseError: slot('base-drop'),
      batchError: slot('batch-input-group'),
      logoError: slot('logo-drop'),
      image: size(s.baseImage),
      kind: s.baseAsset?.kind ?? null,
      fileName: s.baseAsset?.file.name ?? null,
      displayName: s.baseAsset?.displayName ?? null,
      pageNumber: s.baseAsset?.pageNumber ?? null,
      date: d ? [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()] : null,
      dateMs: d ? d.getTime() : null,
      pan: [s.panX, s.panY],
      batchCount: s.batchCount,
      batchNames: s.batchAssets.map((a) => a.displayName),
      countText: count.textContent,
      countAlert: count.classList.contains('alerta-exceso'),
      limitText: q('#mensaje-cantidad').textContent,
      baseThumb: thumbOf('base-drop'),
      logoThumb: thumbOf('logo-drop'),
      baseZoneLabel: q('#base-drop').getAttribute('aria-label'),
      baseZoneDisabled: q('#base-drop').classList.contains('disabled'),
      logoZoneLabel: q('#logo-drop').getAttribute('aria-label'),
      logo: size(s.logoImage),
      logoDataUrl: s.logoDataUrl ? s.logoDataUrl.slice(0, 22) : null,
      removeButtons: document.querySelectorAll('#logo-remove-btn').length,
      downloadText: download.textContent,
      downloadDisabled: download.disabled,
    };
  });
}

async function choose(app, input, paths) {
  await clearMessages(app);
  await app.setFiles(input, paths);
  await settle(app);
  return snapshot(app);
}

export const chooseBackground = (app, path) => choose(app, '#base-input', [path]);
export const chooseBatch = (app, paths) => choose(app, '#batch-input', paths);
export const chooseStrip = (app, path) => choose(app, '#logo-input', [path]);

/** RGBA of one pixel of the preview canvas. */
export function previewPixel(app, x, y) {
  return app.exec(
    (px, py) => [...document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data],
    x,
    y,
  );
}

/** RGBA of one pixel of the decoded background photo, drawn onto a scratch canvas. */
export function basePixel(app, x, y) {
  return app.exec(
    (px, py) => {
      const image = window.__rtvTestState.baseImage;
      const c = document.createElement('canvas');
      c.width = 1;
      c.height = 1;
      const g = c.getContext('2d');
      g.drawImage(image, px, py, 1, 1, 0, 0, 1, 1);
      return [...g.getImageData(0, 0, 1, 1).data];
    },
    x,
    y,
  );
}

/** True when two colours differ by at most `tolerance` in every channel. */
export function near(actual, expected, tolerance = 12) {
  return expected.every((v, i) => Math.abs(actual[i] - v) <= tolerance);
}
