// The watchdog, four times a second: a context that says it runs but hands
// no frame over (or sends no state) for the pacing's stall, or one left
// "interrupted", is asked to resume; if it is not back within the renewal's
// wait, a new context and worklet carry the night on from its journal, at
// the clock's place.

export class Watchdog {
  /** @param {import("./velmora-sound.js").Sound} sound */
  constructor(sound) {
    this.sound = sound;
    this.trying = 0;  // performance.now() of the asking to resume, or 0
    this.timer = setInterval(() => this.watch(), 250);
  }

  stalled() {
    const sound = this.sound;
    const context = /** @type {AudioContext} */ (sound.context);
    const { stateEveryMs, hiddenStateEveryMs, stallMs } = sound.options.constants.pacing;
    // The last state says no frame went for the stall's time, or no state
    // came for that long past when the next was due (the audio thread
    // stopped outright).
    const due = (sound.hidden ? hiddenStateEveryMs : stateEveryMs) + 1000;
    return /** @type {string} */ (context.state) === "interrupted" ||
           (context.state === "running" && (sound.sentAt - sound.framesAt > stallMs ||
                                            Date.now() - sound.sentAt > due + stallMs));
  }

  watch() {
    const sound = this.sound;
    if (!sound.context || sound.paused || sound.failed || sound.standIn || sound.renewing) return;
    if (!this.stalled()) {
      this.trying = 0;
      return;
    }
    if (!this.trying) {
      this.trying = performance.now();
      sound.context.resume().catch(() => {});
      return;
    }
    if (performance.now() - this.trying >= sound.options.constants.pacing.renewAfterMs) {
      this.trying = 0;
      sound.renew();
    }
  }
}
