// AudioInstance: one WebAssembly instance of velmora-audio.wasm, the
// generator, the ring and the window's logic of a night, driven by whoever
// plays it (the worklet's processor in quanta, or the page's stand-in by the
// clock while there is no sound device). Each call asks the instance what
// falls due and does it: the generator is a coroutine that Asyncify unwinds
// at each of its sleeps and this class rewinds; the state goes to the page
// once the page took the last.
import { readText, writeText } from "./velmora-text.js";

/** @typedef {import("./velmora-bridge.js").Channel} Channel */
/** @typedef {{startedMs: number, keys: number[][]}} Carried  the night to carry on */
/**
 * @typedef {object} NightChoice  what the page judged and chose for the night
 * @property {string} words
 * @property {string} after  "healing" or "fade[:MINUTES]"
 * @property {string} noise  "" or "brown|pink|white[:LEVEL]"
 * @property {number} wake   minutes after local midnight, or -1
 * @property {Carried | null} carried  the night to carry on, or null: a new one
 */
/**
 * @typedef {object} Constants  the C++'s shared numbers and texts (app/web_constants.h)
 * @property {{width: number, height: number}} window
 * @property {number} sampleRate
 * @property {number} silence
 * @property {{stateEveryMs: number, hiddenStateEveryMs: number, askAfterMs: number,
 *             hiddenAskAfterMs: number, stallMs: number, renewAfterMs: number}} pacing
 * @property {{words: number, choice: number, frames: number}} capacity
 * @property {{after: number, noise: number, wake: number}} choices
 * @property {{generator: number, state: number, catchingUp: number, caughtUp: number}} due
 * @property {Record<"Return" | "Escape" | "Space" | "Left" | "Up" | "Right" | "Down", number>} keys
 * @property {{defaultMinutes: number, maxMinutes: number}} fade
 * @property {string} noLightsLine
 */

/** The constants an instance exports. @param {WebAssembly.Memory} memory @param {number} pointer
 * @returns {Constants} */
export function readConstants(memory, pointer) {
  return JSON.parse(readText(memory, pointer));
}

export class AudioInstance {
  /**
   * @param {WebAssembly.Module} module  velmora-audio.wasm, compiled
   * @param {NightChoice} night
   * @param {Channel} channel  to the page
   * @param {() => number} now  the device's clock, ms since 1970
   */
  constructor(module, night, channel, now = Date.now) {
    this.channel = channel;
    this.unwinding = false;
    this.rewinding = false;
    this.started = false;
    this.awaitingTake = false;
    this.catchingUp = false;
    this.handedAt = Date.now();
    this.line = "";
    this.unwindData = 0;
    const imports = {
      velmora: {
        now_ms: now,
        local_minutes: (/** @type {number} */ ms) => {
          const d = new Date(ms);
          return d.getHours() * 60 + d.getMinutes();
        },
        sleep: () => this.sleep(),
        box: this.box.bind(this),
        quit: (/** @type {number} */ code) => channel.send("quit", { code }),
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        fd_write: this.write.bind(this),
        fd_close: () => 0,
        fd_seek: () => 70,  // ESPIPE: stdout and stderr are not files
        proc_exit: () => {},
      },
    };
    /** @type {Record<string, any>} */
    this.exports = new WebAssembly.Instance(module, imports).exports;
    const e = this.exports;
    /** @type {WebAssembly.Memory} */
    this.memory = e.memory;
    e._initialize();
    this.constants = readConstants(this.memory, e.velmora_audio_constants());
    const { capacity } = this.constants;
    writeText(this.memory, e.velmora_audio_words(), capacity.words, night.words);
    writeText(this.memory, e.velmora_audio_after(), capacity.choice, night.after);
    writeText(this.memory, e.velmora_audio_noise(), capacity.choice, night.noise);
    e.velmora_audio_set_wake(night.wake);
    if (night.carried) {
      const keys = night.carried.keys.filter((k) => k[0] <= now());
      const place = e.velmora_audio_replay_keys(keys.length);
      new Float64Array(this.memory.buffer, place, 3 * keys.length).set(keys.flat());
      this.running = e.velmora_audio_replay(night.carried.startedMs, keys.length) === 1;
    } else {
      this.running = e.velmora_audio_start() === 1;
    }
    const sizes = new Int32Array(this.memory.buffer, e.velmora_audio_sizes(), 2);
    this.stateSize = sizes[0];
    this.planSize = sizes[1];
    /** @type {ArrayBuffer | null} */
    this.viewsOf = null;
    this.frames = new Float32Array(0);
    this.quantum = this.frames;
    this.samples = new Uint8Array(0);
  }

  // Views of the instance's quantum, made again only when memory grew.
  views() {
    if (this.viewsOf !== this.memory.buffer) {
      const e = this.exports;
      const frames = this.constants.capacity.frames;
      this.viewsOf = this.memory.buffer;
      this.frames = new Float32Array(this.viewsOf, e.velmora_audio_frames(), frames);
      this.samples = new Uint8Array(this.viewsOf, e.velmora_audio_samples(), frames);
    }
  }

  /** A box of the window's logic, for the page to show as a line.
   * @param {number} caption @param {number} captionLength @param {number} text
   * @param {number} textLength @param {number} icon */
  box(caption, captionLength, text, textLength, icon) {
    this.channel.send("box", { caption: readText(this.memory, caption, captionLength),
                               text: readText(this.memory, text, textLength), icon });
  }

  /** The instance's stderr lines go to the page (and its console).
   * @param {number} fd @param {number} iovs @param {number} count @param {number} written */
  write(fd, iovs, count, written) {
    const view = new DataView(this.memory.buffer);
    let total = 0;
    for (let i = 0; i < count; ++i) {
      const pointer = view.getUint32(iovs + 8 * i, true);
      const length = view.getUint32(iovs + 8 * i + 4, true);
      this.line += readText(this.memory, pointer, length);
      total += length;
    }
    let end;
    while ((end = this.line.indexOf("\n")) >= 0) {
      this.channel.send("line", { text: this.line.slice(0, end) });
      this.line = this.line.slice(end + 1);
    }
    view.setUint32(written, total, true);
    return 0;
  }

  sleep() {
    const e = this.exports;
    if (this.rewinding) {
      e.asyncify_stop_rewind();
      this.rewinding = false;
      return;
    }
    this.unwindData = e.velmora_audio_unwind_data();
    e.asyncify_start_unwind(this.unwindData);
    this.unwinding = true;
  }

  resume() {
    const e = this.exports;
    if (this.started) {
      e.asyncify_start_rewind(this.unwindData);
      this.rewinding = true;
    }
    this.started = true;
    e.velmora_audio_generator();
    if (this.unwinding) {
      e.asyncify_stop_unwind();
      this.unwinding = false;
    }
  }

  /** Fills `out` (one channel's frames) and does what falls due; returns
   * whether an absence was caught up just now. @param {Float32Array} out */
  render(out) {
    this.handedAt = Date.now();  // frames handed over: the page's watchdog is fed
    const due = this.exports.velmora_audio_process(out.length);
    this.views();
    // A quantum's view is made once (no object made per call); another length, anew.
    if (this.quantum.length !== out.length || this.quantum.buffer !== this.viewsOf) {
      this.quantum = this.frames.subarray(0, out.length);
    }
    out.set(this.quantum);
    if (due !== 0) return this.answer(due);
    this.catchingUp = false;  // nothing due: nor any catching up
    return false;
  }

  /** @param {number} due */
  answer(due) {
    const DUE = this.constants.due;
    let caughtUp = due & DUE.caughtUp;
    while (due & DUE.generator) {
      this.resume();
      due = this.exports.velmora_audio_continue();
      caughtUp |= due & DUE.caughtUp;
    }
    if ((due & DUE.state) && !this.awaitingTake) this.sendState();
    this.catchingUp = (due & DUE.catchingUp) !== 0;
    return caughtUp !== 0;
  }

  sendState() {
    const e = this.exports;
    const withPlan = e.velmora_audio_take_state() === 1;
    const buffer = this.memory.buffer;
    const snapshot = new Uint8Array(buffer, e.velmora_audio_state(), this.stateSize).slice();
    /** @type {Record<string, any>} */
    const fields = { snapshot, handedAt: this.handedAt, sentAt: Date.now(),
                     startedMs: e.velmora_audio_started_ms() };
    const transfer = [snapshot.buffer];
    // The keys since the last state, for the page's journal of the night.
    const pointer = e.velmora_audio_new_keys();
    const count = new Float64Array(buffer, pointer, 1)[0];
    if (count > 0) {
      const keys = new Float64Array(buffer, pointer + 8, 3 * count);
      fields.keys = [];
      for (let i = 0; i < count; ++i) fields.keys.push([keys[3 * i], keys[3 * i + 1], keys[3 * i + 2]]);
    }
    if (withPlan) {
      fields.plan = new Uint8Array(buffer, e.velmora_audio_plan(), this.planSize).slice();
      transfer.push(fields.plan.buffer);
    }
    this.awaitingTake = true;
    this.channel.send("state", fields, transfer);
  }

  taken() {
    this.awaitingTake = false;
    this.exports.velmora_audio_state_taken();
  }

  // The page's asking: while the processor is not called (a suspended
  // context) the night goes on by the clock; the page is answered with a
  // state, so that it may ask again. Whether an absence was caught up just now.
  keepTime() {
    const due = this.exports.velmora_audio_keep_time();
    return this.answer(due | this.constants.due.state);
  }

  /** @param {number} code */
  key(code) {
    this.exports.velmora_audio_key(code);
  }

  /** @param {boolean} hidden */
  pageHidden(hidden) {
    this.exports.velmora_audio_page_hidden(hidden ? 1 : 0);
  }

  /** The last absence caught up: [ms, frames skipped]. */
  lastAbsence() {
    return new Float64Array(this.memory.buffer, this.exports.velmora_audio_last_absence(), 2);
  }

  /** The taking of the page's messages, on `channel`: the same for the
   * worklet and the stand-in. @param {Channel} channel
   * @param {() => void} caughtUp  told when the page's asking caught an absence up */
  listen(channel, caughtUp = () => {}) {
    channel.on("key", (m) => this.key(m.key))
      .on("taken", () => this.taken())
      .on("clock", () => { if (this.keepTime()) caughtUp(); })
      .on("hidden", (m) => this.pageHidden(!!m.on));
  }
}
