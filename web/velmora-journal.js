// The night's journal as the audio thread took it: its start-up's time and
// every key with its time, for a new context (or the stand-in) to carry the
// same night on at the clock's place.

export class Journal {
  constructor() {
    /** @type {number | null} */
    this.startedMs = null;
    /** @type {number[][]} [ms, key, chart shown] */
    this.keys = [];
  }

  // A new night: nothing to carry on.
  clear() {
    this.startedMs = null;
    this.keys = [];
  }

  /** What a state adds. @param {{startedMs: number, keys?: number[][]}} state */
  take(state) {
    this.startedMs = state.startedMs;
    if (state.keys) this.keys.push(...state.keys);
  }

  /** The night to carry on, or null before the audio thread said its start. */
  carried() {
    return this.startedMs === null ? null : { startedMs: this.startedMs, keys: this.keys };
  }
}
