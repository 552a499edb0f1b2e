// Velmora's audio thread: the AudioWorkletProcessor "velmora" runs the
// generator, the ring and the window's logic in a WebAssembly instance of its
// own (velmora-audio.wasm), so the sound is made here even while the page's
// own thread is throttled or frozen. Each quantum asks the instance for its
// frames and does what the instance answers is due (VelmoraBridge.due): the
// generator is a coroutine that Asyncify unwinds at each of its sleeps and
// this script rewinds; the state goes to the page once the page took the
// last. The messages are VelmoraBridge's table (velmora-bridge.js, loaded
// into this scope first).
"use strict";

const BRIDGE = globalThis.VelmoraBridge || require("./velmora-bridge.js");
const DUE = BRIDGE.due;

// Text of the instance's memory, as bytes below 128 or UTF-8 (the audio
// thread has no TextDecoder in every engine).
function readText(memory, pointer, length) {
  const bytes = new Uint8Array(memory.buffer, pointer, length);
  let text = "";
  for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
  try {
    return decodeURIComponent(escape(text));
  } catch (e) {
    return text;
  }
}

function writeText(memory, pointer, capacity, text) {
  const utf8 = unescape(encodeURIComponent(text));
  const bytes = new Uint8Array(memory.buffer, pointer, capacity);
  const length = Math.min(utf8.length, capacity - 1);
  for (let i = 0; i < length; ++i) bytes[i] = utf8.charCodeAt(i);
  bytes[length] = 0;
}

class AudioNight {
  // `module`: velmora-audio.wasm compiled; `post(message, transfer)` sends
  // to the page; `now`: the device's clock (ms since 1970); `journal`: the
  // night to carry on ({startedMs, keys: [[ms, key, chartShown], ...]}), or
  // none for a new one.
  constructor(module, words, post, now = Date.now, after = "healing", journal = null) {
    this.post = post;
    this.unwinding = false;
    this.rewinding = false;
    this.started = false;
    this.awaitingTake = false;
    this.catchingUp = false;
    this.handedAt = Date.now();
    this.line = "";
    const imports = {
      velmora: {
        now_ms: now,
        local_minutes: (ms) => {
          const d = new Date(ms);
          return d.getHours() * 60 + d.getMinutes();
        },
        sleep: () => this.sleep(),
        box: (caption, captionLength, text, textLength, icon) =>
          post({ type: "box", caption: readText(this.memory, caption, captionLength),
                 text: readText(this.memory, text, textLength), icon }),
        quit: (code) => post({ type: "quit", code }),
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        fd_write: (fd, iovs, count, written) => this.write(iovs, count, written),
        fd_close: () => 0,
        fd_seek: () => 70,  // ESPIPE: stdout and stderr are not files
        proc_exit: () => {},
      },
    };
    this.exports = new WebAssembly.Instance(module, imports).exports;
    this.memory = this.exports.memory;
    this.exports._initialize();
    writeText(this.memory, this.exports.velmora_audio_words(), 2048, words);
    writeText(this.memory, this.exports.velmora_audio_after(), 64, after);
    const e = this.exports;
    if (journal) {
      const keys = journal.keys.filter((k) => k[0] <= now());
      const place = e.velmora_audio_replay_keys(keys.length);
      new Float64Array(this.memory.buffer, place, 3 * keys.length).set(keys.flat());
      this.running = e.velmora_audio_replay(journal.startedMs, keys.length) === 1;
    } else {
      this.running = e.velmora_audio_start() === 1;
    }
    const sizes = new Int32Array(this.memory.buffer, this.exports.velmora_audio_sizes(), 3);
    [this.stateSize, this.planSize, this.maxFrames] = sizes;
    this.viewsOf = null;
  }

  // Views of the instance's quantum, made again only when memory grew.
  views() {
    if (this.viewsOf !== this.memory.buffer) {
      const e = this.exports;
      this.viewsOf = this.memory.buffer;
      this.frames = new Float32Array(this.viewsOf, e.velmora_audio_frames(), this.maxFrames);
      this.samples = new Uint8Array(this.viewsOf, e.velmora_audio_samples(), this.maxFrames);
    }
  }

  // The instance's stderr lines go to the page (and its console).
  write(iovs, count, written) {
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
      this.post({ type: "line", text: this.line.slice(0, end) });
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

  // Fills `out` (one channel's frames) and does what falls due.
  render(out) {
    this.handedAt = Date.now();  // frames handed over: the page's watchdog is fed
    const due = this.exports.velmora_audio_process(out.length);
    this.views();
    out.set(this.frames.subarray(0, out.length));
    this.answer(due);
  }

  answer(due) {
    let caughtUp = due & DUE.caughtUp;
    while (due & DUE.generator) {
      this.resume();
      due = this.exports.velmora_audio_continue();
      caughtUp |= due & DUE.caughtUp;
    }
    if ((due & DUE.state) && !this.awaitingTake) this.postState();
    this.catchingUp = (due & DUE.catchingUp) !== 0;
    if (caughtUp && this.onCaughtUp) this.onCaughtUp();
  }

  postState() {
    const e = this.exports;
    const withPlan = e.velmora_audio_take_state() === 1;
    const buffer = this.memory.buffer;
    const snapshot = new Uint8Array(buffer, e.velmora_audio_state(), this.stateSize).slice();
    const message = { type: "state", snapshot, handedAt: this.handedAt, sentAt: Date.now(),
                      startedMs: e.velmora_audio_started_ms() };
    const transfer = [snapshot.buffer];
    // The keys since the last state, for the page's journal of the night.
    const pointer = e.velmora_audio_new_keys();
    const count = new Float64Array(this.memory.buffer, pointer, 1)[0];
    if (count > 0) {
      const keys = new Float64Array(this.memory.buffer, pointer + 8, 3 * count);
      message.keys = [];
      for (let i = 0; i < count; ++i) message.keys.push([keys[3 * i], keys[3 * i + 1], keys[3 * i + 2]]);
    }
    if (withPlan) {
      message.plan = new Uint8Array(buffer, e.velmora_audio_plan(), this.planSize).slice();
      transfer.push(message.plan.buffer);
    }
    this.awaitingTake = true;
    this.post(message, transfer);
  }

  taken() {
    this.awaitingTake = false;
    this.exports.velmora_audio_state_taken();
  }

  // The page's asking each second: while the processor is not called (a
  // suspended context) the night goes on by the clock; the page is answered
  // with a state, so that it may ask again.
  keepTime() {
    const due = this.exports.velmora_audio_keep_time();
    this.answer(due | DUE.state);
  }

  key(code) {
    this.exports.velmora_audio_key(code);
  }
}

if (typeof AudioWorkletProcessor !== "undefined") {
  class VelmoraProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { wasm, words, after, journal, test } = options.processorOptions;
      this.muted = false;  // paused from the system's controls: silence, the night goes on
      this.port.onmessage = (event) => this.message(event.data);
      try {
        this.night = new AudioNight(new WebAssembly.Module(wasm), words,
                                    (message, transfer) => this.port.postMessage(message, transfer),
                                    Date.now, after, journal);
      } catch (error) {
        this.port.postMessage({ type: "error", text: String(error && error.stack || error) });
      }
      if (test && this.night) this.forTests();
    }

    message(data) {
      if (!this.night) return;
      switch (data.type) {
        case "key": this.night.key(data.key); break;
        case "taken": this.night.taken(); break;
        case "clock": this.night.keepTime(); break;
        case "mute": this.muted = !!data.on; break;
        case "hidden": this.night.exports.velmora_audio_page_hidden(data.on ? 1 : 0); break;
      }
    }

    process(inputs, outputs) {
      const channels = outputs[0];
      if (!this.night || channels.length === 0) return true;
      this.night.render(channels[0]);
      if (this.muted) channels[0].fill(0);
      for (let c = 1; c < channels.length; ++c) channels[c].set(channels[0]);
      return true;
    }

    // A page opened for a test (?test): the processor's own record of its
    // samples, and where keys and absences fell.
    forTests() {
      const night = this.night;
      const plain = this.message.bind(this);
      let recording = null;
      this.message = (data) => {
        plain(data);
        if (data.type === "key") this.port.postMessage({ type: "keyAt", key: data.key, frame: currentFrame });
        if (data.type === "record") {
          recording = data.on ? { frame: currentFrame, chunks: [], length: 0 } : null;
        }
        // The processor stops handing frames over while its context runs.
        if (data.type === "stall") this.stalled = true;
      };
      const process = this.process.bind(this);
      this.process = (inputs, outputs) => {
        if (!this.stalled) return process(inputs, outputs);
        for (const channel of outputs[0]) channel.fill(0);
        return true;
      };
      const render = night.render.bind(night);
      night.render = (out) => {
        render(out);
        const r = recording;
        if (!r) return;
        // What is heard: silence while paused from the system's controls.
        r.chunks.push(this.muted ? new Uint8Array(out.length).fill(128)
                                 : night.samples.slice(0, out.length));
        r.length += out.length;
        if (r.length >= 16000) {
          const bytes = new Uint8Array(r.length);
          let at = 0;
          for (const chunk of r.chunks) {
            bytes.set(chunk, at);
            at += chunk.length;
          }
          this.port.postMessage({ type: "samples", frame: r.frame, bytes }, [bytes.buffer]);
          r.frame += r.length;
          r.chunks = [];
          r.length = 0;
        }
      };
      night.onCaughtUp = () => {
        const e = night.exports;
        const [ms, frames] = new Float64Array(night.memory.buffer, e.velmora_audio_last_absence(), 2);
        this.port.postMessage({ type: "away", ms, frames, frame: currentFrame });
      };
    }
  }
  registerProcessor("velmora", VelmoraProcessor);
} else if (typeof module !== "undefined") {
  module.exports = { AudioNight };  // for the benchmark outside a browser
}
