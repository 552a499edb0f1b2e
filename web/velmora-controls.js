// The page's controls: the keys and the buttons (the window's keys), the form
// of option words and what follows the night, the rows for screen readers,
// the status line and the notices, the night look and the keeping of the
// screen on.
import { Events } from "./velmora-events.js";

/** The DOM's names of the window's keys, to the C++'s. */
const KEY_NAMES = /** @type {const} */ ({ Enter: "Return", Escape: "Escape", " ": "Space",
                                          ArrowLeft: "Left", ArrowUp: "Up",
                                          ArrowRight: "Right", ArrowDown: "Down" });

/** @typedef {{key: {code: number, repeat: boolean}, gesture: null, awake: boolean}} ControlEvents */

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/** @extends {Events<ControlEvents>} */
export class Controls extends Events {
  /** @param {Record<string, number>} keys  the window's key codes, by the C++'s names */
  constructor(keys) {
    super();
    this.keys = keys;
    this.line = element("line");
    this.notice = element("notice");
    this.rows = element("rows");
    this.nightButton = element("night");
    this.planButtons = Array.from(document.querySelectorAll("#buttons .plan"));
    this.awake = /** @type {HTMLInputElement} */ (element("awake"));
    this.inNight = false;
    /** @type {WakeLockSentinel | null} */
    this.wakeLock = null;
    window.addEventListener("keydown", (event) => this.keyDown(event));
    for (const button of document.querySelectorAll("#buttons button")) {
      const code = keys[/** @type {HTMLElement} */ (button).dataset.key || ""];
      button.addEventListener("click", () => this.emit("key", { code, repeat: false }));
    }
    const picture = element("picture");
    picture.addEventListener("click", () => this.emit("gesture", null));
    picture.addEventListener("touchend", () => this.emit("gesture", null));
    const look = /** @type {HTMLInputElement} */ (element("night-look"));
    look.addEventListener("change", () => picture.classList.toggle("night", look.checked));
    if ("wakeLock" in navigator) {
      this.awake.addEventListener("change", () => this.emit("awake", this.awake.checked));
    } else {
      this.awake.disabled = true;
      /** @type {HTMLElement} */ (this.awake.parentElement).title =
        "This browser cannot keep the screen on.";
    }
    element("words-form").addEventListener("submit", (event) => {
      event.preventDefault();
      location.search = this.chosen().toString();
    });
  }

  /** @param {KeyboardEvent} event */
  keyDown(event) {
    if (event.target instanceof HTMLInputElement) return;
    const name = KEY_NAMES[/** @type {keyof typeof KEY_NAMES} */ (event.key)];
    if (name === undefined) return;
    event.preventDefault();
    this.emit("key", { code: this.keys[name], repeat: event.repeat });
  }

  // The form's words and choice, as the page's address has them.
  chosen() {
    const query = new URLSearchParams();
    const words = /** @type {HTMLInputElement} */ (element("words")).value.trim();
    if (words) query.set("words", words);
    const after = /** @type {HTMLSelectElement} */ (element("after")).value;
    if (after !== "healing") query.set("after", after);
    const noise = /** @type {HTMLSelectElement} */ (element("noise")).value;
    if (noise) query.set("noise", noise);
    const wake = /** @type {HTMLInputElement} */ (element("wake")).value;
    if (wake) query.set("wake", wake);
    return query;
  }

  /** The form as the page was opened: its words and choices.
   * @param {{words: string, after: string, noise: string, wake: string}} choice
   * @param {number} defaultFade */
  showChoice(choice, defaultFade) {
    /** @type {HTMLInputElement} */ (element("words")).value = choice.words;
    /** @type {HTMLInputElement} */ (element("wake")).value = choice.wake;
    const after = /** @type {HTMLSelectElement} */ (element("after"));
    const fade = "fade:" + defaultFade;
    if (choice.after.startsWith("fade:") && choice.after !== fade) {
      after.add(new Option("Fade out (" + Number(choice.after.slice(5)) + " min)", choice.after));
    }
    after.value = choice.after === fade ? "fade" : choice.after;
    // A level of its own is an option of its own: "Brown (5 %)".
    const noise = /** @type {HTMLSelectElement} */ (element("noise"));
    const [colour, level] = choice.noise.split(":");
    if (level !== undefined) {
      const name = colour.charAt(0).toUpperCase() + colour.slice(1);
      noise.add(new Option(`${name} (${Number(level)} %)`, choice.noise));
    }
    noise.value = choice.noise;
  }

  /** The status line. @param {string} text */
  say(text) {
    this.line.textContent = text;
  }

  /** A notice of its own line, beside those said before. @param {string} text */
  tell(text) {
    this.notice.hidden = false;
    this.notice.textContent = this.notice.textContent ? this.notice.textContent + "\n" + text : text;
  }

  /** The rows as text for a screen reader, when one of them changed. @param {string} text */
  showRows(text) {
    if (this.rows.textContent !== text) this.rows.textContent = text;
  }

  /** The buttons' words follow the phase; the page is left alone (no layout,
   * no paint) while the phase stands. @param {boolean} night */
  showPhase(night) {
    if (night === this.inNight) return;
    this.inNight = night;
    this.nightButton.textContent = night ? "Stop night" : "Start night";
    for (const button of this.planButtons) /** @type {HTMLButtonElement} */ (button).disabled = night;
  }

  /** The screen kept on while `wanted` and the option asks it (off by default).
   * @param {boolean} wanted */
  async keepAwake(wanted) {
    wanted = wanted && this.awake.checked;
    if (wanted && !this.wakeLock && "wakeLock" in navigator) {
      try {
        const lock = await navigator.wakeLock.request("screen");
        this.wakeLock = lock;
        lock.addEventListener("release", () => { if (this.wakeLock === lock) this.wakeLock = null; });
      } catch (error) {
        this.wakeLock = null;
      }
    } else if (!wanted && this.wakeLock) {
      this.wakeLock.release();
      this.wakeLock = null;
    }
  }
}
