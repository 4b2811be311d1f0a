// Registers the offline copy of the web app. A newer build that finished
// installing during an earlier visit takes over as this visit starts, and
// the page reloads once from it, before anything has been done in it.
//
// The browser replaces the worker in use only once that worker has stopped
// with nothing left to do, and it tells the worker to stop early only when
// it looks at the waiting build while that worker is running: when the
// waiting build asks to skip waiting, and when a page or worker script is
// requested. At a start the old worker is often stopping or starting again
// (its last page has just gone), and a request that finds it so is only
// honoured minutes later, reloading the page under the person using it. A
// request that reaches the old worker while it stops starts it again, with
// the same effect. So the page asks in rounds: it holds the old worker busy
// (it is then surely running), has the new build ask to skip waiting and
// the browser look again (a worker script the old worker answers itself),
// and lets go; the old worker then stops and the new build takes over. If
// the old worker starts again before that, it says so, and the page asks
// again.
// The same strings as in the worker (service-worker.js).
const HOLD = 'rtv-hold';
const HELD = 'rtv-held';
const TAKE_OVER = 'rtv-take-over';
const SKIPPING = 'rtv-skipping';
const RELEASE = 'rtv-release';
const STARTED = 'rtv-started';
const LOOK_AGAIN = './rtv-look-again.js';

/** A worker script request, so the browser looks at the waiting build again; resolves once it was answered. */
function lookAgain(): Promise<void> {
  return new Promise((resolve) => {
    const probe = new Worker(LOOK_AGAIN);
    const done = (): void => {
      probe.terminate();
      resolve();
    };
    probe.onmessage = done;
    probe.onerror = done;
  });
}

async function register(): Promise<void> {
  const workers = navigator.serviceWorker;
  const current = workers.controller;
  const registration = await workers.register('./sw.js', { updateViaCache: 'none' });
  const waiting = registration.waiting;
  if (!current || !waiting) return;
  workers.addEventListener('controllerchange', () => window.location.reload(), { once: true });
  let step: 'holding' | 'asking' | 'released' | 'over' = 'holding';
  const release = (): void => {
    step = 'released';
    current.postMessage(RELEASE);
  };
  const round = (): void => {
    step = 'holding';
    current.postMessage(HOLD);
  };
  // A waiting build that is replaced or fails cannot take over: let go.
  waiting.addEventListener('statechange', () => {
    if (waiting.state !== 'redundant') return;
    release();
    step = 'over';
  });
  workers.addEventListener('message', (event: MessageEvent) => {
    if (event.source === current && event.data === HELD && step === 'holding') {
      step = 'asking';
      waiting.postMessage(TAKE_OVER);
    } else if (event.source === waiting && event.data === SKIPPING && step === 'asking') {
      // The answer follows the ask on the same channel: the browser has it.
      lookAgain().finally(release);
    } else if (event.source === current && event.data === STARTED && step === 'released') {
      round();
    }
  });
  workers.startMessages();
  round();
}

if ('serviceWorker' in navigator && window.isSecureContext) {
  register().catch((failure: unknown) => console.warn('Could not prepare offline use:', failure));
}
