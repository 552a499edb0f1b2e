// The browser tests' view of the page (loaded only with ?test): what the
// audio thread said and the samples its processor handed over, where keys
// and absences fell, errors as the page met them, and a few hands on the
// sound. The processor of such a page is velmora-worklet-test.js's.

/**
 * @param {{picture: import("./velmora-picture.js").Picture,
 *          controls: import("./velmora-controls.js").Controls,
 *          sound: import("./velmora-sound.js").Sound,
 *          media: import("./velmora-media.js").Media,
 *          watchdog: import("./velmora-watchdog.js").Watchdog,
 *          keepOffline: (persisted?: (kept: boolean) => void) => void}} page
 */
export function installTestHooks({ picture, controls, sound, media, keepOffline }) {
  const test = {
    ready: true, lines: /** @type {string[]} */ ([]), boxes: /** @type {object[]} */ ([]),
    samples: /** @type {object[]} */ ([]), keys: /** @type {object[]} */ ([]),
    errors: /** @type {string[]} */ ([]), away: /** @type {object[]} */ ([]),
    silentTicks: 0, renewals: 0, recording: false, state: 0, startedAt: 0, renewedAt: 0,
  };
  // Errors as the page met them, in every engine (not every driver reads
  // the console).
  window.addEventListener("error", (event) => test.errors.push(String(event.message)));
  const error = console.error.bind(console);
  console.error = (...args) => {
    test.errors.push(args.map(String).join(" "));
    error(...args);
  };
  keepOffline();
  sound.on("state", () => { test.state = performance.now(); });
  sound.on("line", (text) => test.lines.push(text));
  sound.on("box", (box) => test.boxes.push(box));
  sound.on("started", () => { test.startedAt = Date.now() / 1000; });
  sound.on("connected", () => { if (test.recording) sound.channel.send("record", { on: true }); });
  sound.on("renewing", () => { test.renewals++; });
  // The wall clock's time of the new context's frame 0.
  sound.on("renewed", (context) => { test.renewedAt = Date.now() / 1000 - context.currentTime; });
  sound.channel.on("samples", (m) => test.samples.push({ frame: m.frame, bytes: m.bytes,
                                                         context: test.renewals }))
    .on("away", (m) => test.away.push({ ms: m.ms, frame: m.frame, frames: m.frames,
                                        context: test.renewals }))
    .on("keyAt", (m) => test.keys.push({ key: m.key, frame: m.frame, at: performance.now() }));
  media.on("element", (element) => element.addEventListener("timeupdate", () => {
    if (document.hidden) test.silentTicks++;
  }));
  const context = () => sound.context;
  /** @type {any} */ (window).velmoraTest = Object.assign(test, {
    playedMs: () => picture.playedMs(),
    stateText: () => picture.stateText(),
    silentPlaying: () => !!media.element && !media.element.paused,
    screenKeptOn: () => !!controls.wakeLock,
    mediaArtist: () => navigator.mediaSession.metadata && navigator.mediaSession.metadata.artist,
    offline: () => !!navigator.serviceWorker.controller,
    pixels: () => {
      const { width, height } = picture.constants.window;
      return Array.from(picture.context2d.getImageData(0, 0, width, height).data);
    },
    bitmap: () => Array.from(picture.bitmap()),
    record: (/** @type {boolean} */ on) => {
      test.recording = on;
      if (sound.node) sound.channel.send("record", { on });
    },
    stall: () => sound.channel.send("stall"),
    running: () => { const c = context(); return c ? c.state : false; },
    // The wall clock's time of the context's frame 0, as its clock says now.
    frameZeroAt: () => { const c = context(); return c ? Date.now() / 1000 - c.currentTime : 0; },
    suspend: () => context()?.suspend(),
    resume: () => context()?.resume(),
  });
}
