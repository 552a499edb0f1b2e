// Tonight's night kept in the browser's storage as it changes (the start-up's
// time, the option words and choices, every key with its time), so that a
// page opened again while that night would still run (a reload, a tab the
// browser discarded, the app opened again from the home screen) comes back
// to the same night at the clock's place. A night that finished, was stopped
// with Enter or ended with Escape, or began more than a day ago, is not taken
// up again.
import { Channel } from "./velmora-bridge.js";
import { StandIn } from "./velmora-stand-in.js";

const KEY = "velmora-night";
const DAY_MS = 24 * 3600 * 1000;

/** @typedef {import("./velmora-audio-instance.js").NightChoice} NightChoice */
/** @typedef {{choice: Omit<NightChoice, "carried">, startedMs: number, keys: number[][]}} Kept */

export class Keep {
  /** @param {(text: string) => void} tell  a line for the page, said once */
  constructor(tell) {
    this.tell = tell;
    this.refused = false;
  }

  /** The night kept, if one is there and began within a day. @returns {Kept | null} */
  load() {
    try {
      const text = localStorage.getItem(KEY);
      const kept = text ? JSON.parse(text) : null;
      if (kept && typeof kept.startedMs === "number" && Array.isArray(kept.keys) &&
          kept.choice && Date.now() - kept.startedMs < DAY_MS) {
        return kept;
      }
    } catch (error) {
      // Storage refused, or not ours: nothing to take up.
    }
    this.forget();
    return null;
  }

  /** @param {Omit<NightChoice, "carried">} choice @param {{startedMs: number | null, keys: number[][]}} journal */
  save(choice, journal) {
    if (journal.startedMs === null) return;
    try {
      localStorage.setItem(KEY, JSON.stringify({ choice, startedMs: journal.startedMs,
                                                 keys: journal.keys }));
    } catch (error) {
      if (this.refused) return;
      this.refused = true;
      this.tell("This browser's storage did not keep tonight's night (" +
                (error instanceof Error ? error.name : String(error)) +
                "): it plays on, but a reload starts afresh.");
    }
  }

  forget() {
    try {
      localStorage.removeItem(KEY);
    } catch (error) {
      // Nothing kept, or nothing to keep it in.
    }
  }
}

/**
 * The kept night brought to the clock's place on the page's own thread, in
 * slices (the page stays answerable), each state it sends given to `apply`.
 * @param {WebAssembly.Module} module  velmora-audio.wasm
 * @param {Kept} kept
 * @param {(state: import("./velmora-bridge.js").Message) => void} apply
 * @param {(text: string) => void} problem
 */
export async function replayKept(module, kept, apply, problem) {
  /** @type {StandIn | null} */
  let night = null;
  const page = new Channel("page", (message) => night && night.receive(message), problem);
  page.on("state", (message) => {
    apply(message);
    page.send("taken");
  });
  for (const type of /** @type {const} */ (["line", "box", "quit", "error", "problem"])) {
    page.on(type, () => {});
  }
  night = new StandIn(module, { ...kept.choice, carried: { startedMs: kept.startedMs,
                                                            keys: kept.keys } }, page);
  do {
    night.night.keepTime();
    await new Promise((next) => setTimeout(next, 0));
  } while (night.night.catchingUp);
  night.night.keepTime();
}
