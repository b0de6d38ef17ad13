// Service worker of the Fairwind web app. It keeps a small offline kit (the
// offline notice and the pictures it needs), answers page loads that fail for
// want of a network with that notice, and shows the platform's push messages.
"use strict";

const CACHE_NAME = "fairwind-offline-v3";
const OFFLINE_PAGE = "/offline.html";
const OFFLINE_KIT = [
  OFFLINE_PAGE,
  "/logo/logowhite.svg",
  "/logo/logoblack.svg",
  "/icons/icon-192x192.png",
  "/icons/icon-512x512.png",
  "/avatars/default-avatar.svg",
  "/banners/default-banner.svg",
  "/images/tournaments/default.svg",
];

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE_NAME)
      .then((cache) => cache.addAll(OFFLINE_KIT))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

function isSameOrigin(url) {
  return url.origin === self.location.origin;
}

// Pages always come from the network so that results and brackets are never
// stale; only a failed load falls back to the offline notice.
async function loadPage(request) {
  try {
    return await fetch(request);
  } catch (error) {
    const cache = await caches.open(CACHE_NAME);
    const offline = await cache.match(OFFLINE_PAGE);
    return offline || Response.error();
  }
}

// Pictures of the offline kit are served from the cache first; everything
// else goes to the network untouched.
async function loadKitFile(request) {
  const cache = await caches.open(CACHE_NAME);
  const cached = await cache.match(request);
  if (cached) return cached;
  const response = await fetch(request);
  if (response.ok) cache.put(request, response.clone());
  return response;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (!isSameOrigin(url)) return;
  if (url.pathname.startsWith("/api/")) return;

  if (request.mode === "navigate") {
    event.respondWith(loadPage(request));
  } else if (OFFLINE_KIT.includes(url.pathname)) {
    event.respondWith(loadKitFile(request));
  }
});

function readPush(event) {
  if (!event.data) return {};
  try {
    return event.data.json();
  } catch (error) {
    return { body: event.data.text() };
  }
}

self.addEventListener("push", (event) => {
  const message = readPush(event);
  const title = typeof message.title === "string" && message.title ? message.title : "Fairwind";
  const link = typeof message.url === "string" && message.url.startsWith("/") ? message.url : "/notifications";
  event.waitUntil(
    self.registration.showNotification(title, {
      body: typeof message.body === "string" ? message.body : "",
      icon: "/icons/icon-192x192.png",
      badge: "/icons/icon-192x192.png",
      tag: typeof message.tag === "string" ? message.tag : undefined,
      data: { url: link },
    }),
  );
});

// A click on a message focuses an open window of the platform, moving it to
// the message's page, or opens a new one.
self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  const link = (event.notification.data && event.notification.data.url) || "/";
  event.waitUntil(
    self.clients.matchAll({ type: "window", includeUncontrolled: true }).then((windows) => {
      for (const client of windows) {
        if (isSameOrigin(new URL(client.url)) && "focus" in client) {
          return client.navigate(link).then((moved) => (moved || client).focus());
        }
      }
      return self.clients.openWindow(link);
    }),
  );
});
