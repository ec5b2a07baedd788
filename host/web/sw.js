// sw.js -- the page's service worker: keeps the page and every file it loads, so that once loaded it runs again without the network.
//
// Each request goes to the network first (a rebuilt page is what the next load gets,
// and the copy kept is renewed); when the network does not answer, the copy kept
// answers. The page's address may carry a query (?ticks=N&shot=T): the page is kept
// once, whatever the query.
'use strict';

const CACHE = 'grotto-page';
const FILES = ['./', 'page.js', 'audio-worklet.js', 'grotto.js', 'grotto.wasm', 'manifest.webmanifest', 'icon-192.png',
               'icon-512.png', 'data/scene1.rgb', 'data/scene1.shd', 'data/scene1.ft', 'data/scene1.f3d',
               'data/scene1.ct', 'data/scene1.c3d', 'data/little.fnt', 'data/gtheme01.dm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The page itself is kept under the scope's address, whatever its name or query.
function keyOf(request) {
  const url = new URL(request.url);
  if (request.mode === 'navigate' || url.pathname.endsWith('/index.html')) return new URL('./', self.registration.scope).href;
  return url.origin + url.pathname;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const key = keyOf(request);
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(key, copy)));
    }
    return response;
  }, async () => (await caches.match(key)) || Response.error()));
});
