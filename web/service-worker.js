// The web app's offline copy. Every file of the build is cached when this
// worker installs; a newer build installs beside it into a cache of its own,
// waits, takes over on the next start and then deletes the older caches.
// The build writes the cache name and the file list below.
const CACHE = '__RTV_CACHE__';
const FILES = __RTV_FILES__;
const INDEX = 'index.html';
const PREFIX = 'rtv-web-';
const LOOK_AGAIN = 'rtv-look-again.js';

const scope = new URL('./', self.location.href).href;

self.addEventListener('install', (event) => {
  // Straight from the server: a stale HTTP cache entry must not slip in.
  event.waitUntil(
    caches.open(CACHE).then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' })))),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const key of await caches.keys()) {
        if (key.startsWith(PREFIX) && key !== CACHE) await caches.delete(key);
      }
      await self.clients.claim();
    })(),
  );
});

// A take-over as a page starts (see register.ts). The worker in use stays
// busy from 'rtv-hold' to 'rtv-release'; the waiting build asks to skip
// waiting, then answers, so the answer reaches the page after the ask has
// reached the browser; a started worker tells its pages, so one still
// waiting for the take-over asks again.
let release = null;
self.addEventListener('message', (event) => {
  if (event.data === 'rtv-hold') {
    release?.();
    event.waitUntil(new Promise((resolve) => (release = resolve)));
    event.source.postMessage('rtv-held');
  } else if (event.data === 'rtv-release') {
    release?.();
    release = null;
  } else if (event.data === 'rtv-take-over') {
    self.skipWaiting();
    event.source.postMessage('rtv-skipping');
  }
});
self.clients.matchAll({ type: 'window' }).then((pages) => pages.forEach((page) => page.postMessage('rtv-started')));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(scope)) return;
  const path = request.url.slice(scope.length).split(/[?#]/)[0];
  if (path === LOOK_AGAIN) {
    // Only its request matters (see register.ts): answered here, not cached.
    event.respondWith(new Response('postMessage(null);', { headers: { 'content-type': 'text/javascript' } }));
    return;
  }
  const page = request.mode === 'navigate' && (path === '' || path === INDEX);
  event.respondWith(
    (async () => {
      const cache = await caches.open(CACHE);
      const hit = await cache.match(page ? INDEX : request);
      return hit ?? fetch(request);
    })(),
  );
});
