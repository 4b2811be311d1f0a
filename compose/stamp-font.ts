// The stamp face must be loaded before any stamp is measured or drawn, so the
// preview and the saved files show the same text metrics.
import './stamp-font.css';

export const STAMP_FACE_QUERY = '700 16px Inter';

let ready: Promise<void> | null = null;

async function loadStampFace(): Promise<boolean> {
  const faces = await document.fonts.load(STAMP_FACE_QUERY);
  return faces.some((f) => f.status === 'loaded');
}

function documentLoaded(): Promise<void> {
  if (document.readyState === 'complete') return Promise.resolve();
  return new Promise((resolve) => window.addEventListener('load', () => resolve(), { once: true }));
}

async function waitForStampFace(): Promise<void> {
  try {
    if (await loadStampFace()) return;
    // The face is declared by a stylesheet that may still be on its way.
    await documentLoaded();
    if (await loadStampFace()) return;
    console.warn('Inter 700 is not available; the date stamp uses a fallback font.');
  } catch (err) {
    console.warn('Could not load Inter 700; the date stamp uses a fallback font.', err);
  }
}

/** Resolves once the Inter 700 face is loaded; also when it cannot be (fallback fonts), after a warning. */
export function stampFontReady(): Promise<void> {
  ready ??= waitForStampFace();
  return ready;
}
