// The site kept for use offline: a service worker keeps every file of it
// (velmora-sw.js), and once it does, the site's storage is asked to be kept
// too (a browser may otherwise clear a site not visited for a while).

/** @param {(kept: boolean) => void} [persisted] told whether the storage is kept */
export function keepOffline(persisted = () => {}) {
  if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
  const workers = navigator.serviceWorker;
  workers.register("velmora-sw.js").catch(
    (error) => console.info("velmora: no offline copy: " + error.message));
  const keep = () => {
    if (workers.controller && navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(persisted, () => {});
    }
  };
  if (workers.controller) keep();
  else workers.addEventListener("controllerchange", keep, { once: true });
}
