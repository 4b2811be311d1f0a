// Registers the offline copy of the web app. A newer build that finished
// installing during an earlier visit takes over as this visit starts, and
// the page reloads once from it, before anything has been done in it.
const TAKE_OVER = 'rtv-take-over';

async function register(): Promise<void> {
  const workers = navigator.serviceWorker;
  const controlled = !!workers.controller;
  const registration = await workers.register('./sw.js', { updateViaCache: 'none' });
  const waiting = registration.waiting;
  if (!controlled || !waiting) return;
  workers.addEventListener('controllerchange', () => window.location.reload(), { once: true });
  waiting.postMessage(TAKE_OVER);
}

if ('serviceWorker' in navigator && window.isSecureContext) {
  register().catch((failure: unknown) => console.warn('No se pudo preparar el uso sin conexión:', failure));
}
