// The picture: the page's instance (velmora-page.wasm paints the window as
// the desktop's painter does) and the canvas it is shown on. A state from
// the audio thread is applied here; what the rest of the page shows of it
// (the rows, the phase, the stage) is read from here.
import { readConstants } from "./velmora-audio-instance.js";
import { readText, writeText } from "./velmora-text.js";

export class Picture {
  /**
   * @param {ArrayBuffer} bytes  velmora-page.wasm
   * @param {HTMLCanvasElement} canvas
   * @param {(caption: string, text: string) => void} box  a box of the window's logic
   */
  static async load(bytes, canvas, box) {
    const picture = new Picture(canvas);
    const imports = {
      velmora: {
        now_ms: () => Date.now(),
        local_minutes: (/** @type {number} */ ms) => {
          const d = new Date(ms);
          return d.getHours() * 60 + d.getMinutes();
        },
        blit: picture.blit.bind(picture),
        box: (/** @type {number} */ caption, /** @type {number} */ captionLength,
              /** @type {number} */ body, /** @type {number} */ bodyLength) =>
          box(readText(picture.memory, caption, captionLength),
              readText(picture.memory, body, bodyLength)),
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: { proc_exit: () => {} },
    };
    const { instance } = await WebAssembly.instantiate(bytes, imports);
    picture.exports = instance.exports;
    picture.memory = /** @type {WebAssembly.Memory} */ (picture.exports.memory);
    picture.exports._initialize();
    picture.constants = readConstants(picture.memory, picture.exports.velmora_page_constants());
    canvas.width = picture.constants.window.width;
    canvas.height = picture.constants.window.height;
    return picture;
  }

  /** @param {HTMLCanvasElement} canvas */
  constructor(canvas) {
    this.canvas = canvas;
    this.context2d = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
    /** @type {Record<string, any>} */
    this.exports = {};
    this.memory = new WebAssembly.Memory({ initial: 0 });
    /** @type {import("./velmora-audio-instance.js").Constants} */
    this.constants = /** @type {any} */ (null);
    /** @type {ImageData | null} an ImageData over the instance's memory */
    this.pixels = null;
    this.painted = false;
  }

  /** The window's pixels, RGBA, in place; rows top .. top + rows - 1 changed.
   * @param {number} pointer @param {number} width @param {number} height
   * @param {number} top @param {number} rows */
  blit(pointer, width, height, top, rows) {
    if (!this.pixels || this.pixels.data.buffer !== this.memory.buffer) {
      const data = new Uint8ClampedArray(this.memory.buffer, pointer, width * height * 4);
      this.pixels = new ImageData(data, width, height);
    }
    this.context2d.putImageData(this.pixels, 0, 0, 0, top, width, rows);
    if (!this.painted) {
      this.painted = true;
      performance.mark("velmora-first-picture");  // bench/web_cpu.py's start-up figure
    }
  }

  /** The start-up picture of `words` with a wake time (minutes, or -1):
   * whether they asked for light mode, and the lines the wake time called for.
   * @param {string} words @param {number} wake */
  start(words, wake) {
    writeText(this.memory, this.exports.velmora_page_words(), this.constants.capacity.words, words);
    this.exports.velmora_page_set_wake(wake);
    const light = this.exports.velmora_page_start() === 1;
    const lines = readText(this.memory, this.exports.velmora_page_start_lines());
    return { light, lines: lines.split("\n").filter((line) => line) };
  }

  /** What is wrong with a choice's text, or "" (the C++ judges it).
   * @param {"after" | "noise" | "wake"} which @param {string} text */
  choiceProblem(which, text) {
    const { capacity, choices } = this.constants;
    if (!writeText(this.memory, this.exports.velmora_page_choice(), capacity.choice, text)) {
      return `'${text.slice(0, 20)}…' is too long`;
    }
    return readText(this.memory, this.exports.velmora_page_choice_problem(choices[which]));
  }

  /** Takes a state (and a plan, when it changed); paints unless `hidden`.
   * Whether the picture changed (hidden: never said).
   * @param {Uint8Array} snapshot @param {Uint8Array | undefined} plan @param {boolean} hidden */
  apply(snapshot, plan, hidden) {
    const e = this.exports;
    new Uint8Array(this.memory.buffer, e.velmora_page_state(), snapshot.length).set(snapshot);
    if (plan) new Uint8Array(this.memory.buffer, e.velmora_page_plan(), plan.length).set(plan);
    return e.velmora_page_apply(plan ? 1 : 0, hidden ? 0 : 1) === 1;
  }

  repaint() {
    this.exports.velmora_page_repaint();
  }

  // The biggest whole factor of device pixels that fits the picture in
  // `width` x `height` CSS pixels.
  /** @param {number} width @param {number} height */
  fit(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const size = this.constants.window;
    const factor = Math.max(1, Math.floor(Math.min(width / size.width, height / size.height) * ratio));
    this.canvas.style.width = (size.width * factor) / ratio + "px";
    this.canvas.style.height = (size.height * factor) / ratio + "px";
  }

  inNight() { return this.exports.velmora_page_in_night() === 1; }
  /** While a night runs, where its cursor stands in seconds; else -1. */
  nightSeconds() { return this.exports.velmora_page_night_seconds(); }
  nightLength() { return this.exports.velmora_page_night_length(); }
  rows() { return readText(this.memory, this.exports.velmora_page_rows()); }
  stateText() { return readText(this.memory, this.exports.velmora_page_state_text()); }
  playedMs() { return this.exports.velmora_page_played_ms(); }
  startTime() { return this.exports.velmora_page_start_time(); }
  /** The painted bitmap (no cursor), RGBA. */
  bitmap() {
    const { width, height } = this.constants.window;
    return new Uint8Array(this.memory.buffer, this.exports.velmora_page_bitmap(), width * height * 4);
  }
}
