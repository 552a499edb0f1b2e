// The messages between Velmora's page (velmora-page.js) and its audio thread
// (velmora-worklet.js), and the bits the audio thread's instance answers
// with (WebDue in src/platform/web/web_due.h). Both scripts follow this one
// table; the page loads it as a script, the worklet as a module before its
// own. Nothing grows while either side sleeps: a state is sent only once the
// last was taken, the plan only when it changed, the page's asking only once
// the last was answered.
"use strict";
globalThis.VelmoraBridge = Object.freeze({
  due: Object.freeze({ generator: 1, state: 2, catchingUp: 4, caughtUp: 8 }),
  // type: [direction, fields, how often]
  messages: Object.freeze({
    key: ["page → audio", "key (virtual-key code)", "each key or button"],
    taken: ["page → audio", "", "once per state, when applied"],
    clock: ["page → audio", "", "each second, once the last state came"],
    mute: ["page → audio", "on", "when the system's controls pause or play"],
    hidden: ["page → audio", "on", "when the page is hidden or shown (states every 2 s while hidden)"],
    state: ["audio → page", "snapshot (StateSnapshot bytes), plan (PlanSnapshot bytes, only " +
            "when it changed), handedAt (the device's time of the last frames handed over: the " +
            "page's watchdog), sentAt (the device's time of sending), startedMs " +
            "(the night's start-up), keys ([ms, key, chart shown] taken since the last state: " +
            "the night's journal, for a new context to carry it on)",
            "at each change and every 500 ms, once the last was taken"],
    line: ["audio → page", "text (a line of stderr)", "as written"],
    box: ["audio → page", "caption, text, icon", "as shown"],
    quit: ["audio → page", "code", "once, at the close path"],
    error: ["audio → page", "text", "once, when the instance cannot start"],
    // Only when the page is opened for a test (?test): the processor's own
    // record of its samples, and where keys and absences fell.
    record: ["page → audio", "on", "test: start or stop the record"],
    stall: ["page → audio", "", "test: the processor stops handing frames over"],
    samples: ["audio → page", "frame, bytes", "test: each half-second recorded"],
    keyAt: ["audio → page", "key, frame", "test: each key, where it fell"],
    away: ["audio → page", "ms, frames, frame", "test: each absence caught up"],
  }),
});
if (typeof module !== "undefined") module.exports = globalThis.VelmoraBridge;
