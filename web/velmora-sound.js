// The sound: the audio context and the worklet node that plays the night
// (velmora-worklet.js), the page's asking while no state comes, the renewal
// of a context that stopped, and the stand-in night while there is no sound
// device. It owns all of that; the rest of the page hears of it through its
// events and speaks to it through its methods.
import { Channel } from "./velmora-bridge.js";
import { Events } from "./velmora-events.js";
import { Journal } from "./velmora-journal.js";
import { StandIn } from "./velmora-stand-in.js";

/**
 * @typedef {object} SoundEvents
 * @property {import("./velmora-bridge.js").Message} state  a state of the audio thread
 * @property {string} line      a line of its stderr
 * @property {{caption: string, text: string}} box
 * @property {null} quit        the window's logic ended the program
 * @property {string} said      what the sound is doing, for the status line
 * @property {string} problem   a failure, said as it is
 * @property {boolean} running  the context runs (true) or the system stopped it
 * @property {null} started   a context and its worklet joined, for a new night
 * @property {null} stopped
 * @property {null} renewing  a new context is being made for the night
 * @property {AudioContext} connected  a context and its worklet joined
 * @property {AudioContext} renewed  a new context carries the night on
 */

/** @extends {Events<SoundEvents>} */
export class Sound extends Events {
  /**
   * @param {{wasm: ArrayBuffer, choice: Omit<import("./velmora-audio-instance.js").NightChoice, "carried">,
   *          constants: import("./velmora-audio-instance.js").Constants,
   *          processor: string, modules: string[]}} options
   *   the audio module, the night's judged words and choices, the shared
   *   constants, and the processor's name and the worklet's modules
   */
  constructor(options) {
    super();
    this.options = options;
    this.journal = new Journal();
    /** @type {AudioContext | null} */
    this.context = null;
    /** @type {AudioWorkletNode | null} */
    this.node = null;
    /** @type {StandIn | null} */
    this.standIn = null;
    this.starting = false;
    this.renewing = false;
    this.paused = false;       // from the system's controls: silence, the night goes on
    this.failed = false;
    this.silentDevice = false; // no context ran: the stand-in plays the night
    this.answered = true;      // the last asking was answered
    this.stateAt = 0;          // performance.now() of the last state
    this.framesAt = 0;         // the device's time of the last frames handed over
    this.sentAt = 0;           // and of the last state's sending
    this.keeper = 0;
    this.hidden = document.hidden;
    this.channel = new Channel("page", (message, transfer) => this.post(message, transfer),
                               (text) => this.emit("problem", text));
    this.channel.on("state", (m) => this.took(m))
      .on("line", (m) => this.emit("line", m.text))
      .on("box", (m) => this.emit("box", { caption: m.caption, text: m.text }))
      .on("quit", () => {
        this.emit("quit", null);
        this.stop();
        this.emit("said", "The sound is stopped. Press a key or tap to start it again.");
      })
      .on("error", (m) => this.fail("The sound could not start: " + m.text))
      .on("problem", (m) => this.emit("problem", m.text));
  }

  /** @param {import("./velmora-bridge.js").Message} message @param {Transferable[]} transfer */
  post(message, transfer) {
    if (this.standIn) this.standIn.receive(message);
    else if (this.node) this.node.port.postMessage(message, transfer);
  }

  get playing() { return this.context !== null || this.renewing; }

  newContext() {
    return new AudioContext({ sampleRate: this.options.constants.sampleRate, latencyHint: "playback" });
  }

  // Within the gesture: the context is made at once (a browser lets it play
  // only so), the worklet joins it afterwards: a new night, or the one in
  // `carried` at the clock's place.
  /** @param {import("./velmora-audio-instance.js").Carried | null} carried */
  async start(carried = null) {
    if (this.context || this.starting) return;
    this.starting = true;
    this.emit("said", "Starting the sound…");
    const context = this.newContext();
    try {
      this.journal.clear();
      if (carried) this.journal.take(carried);
      await this.connect(context);
      this.emit("started", null);
      await this.whetherRunning(context);
    } catch (error) {
      context.close();
      this.context = null;
      this.fail("The sound could not start: " + (error instanceof Error ? error.message : error));
    } finally {
      this.starting = false;
    }
  }

  // The worklet on `context`, a new night or the one in the journal.
  /** @param {AudioContext} context */
  async connect(context) {
    for (const module of this.options.modules) await context.audioWorklet.addModule(module);
    const { wasm, choice, processor } = this.options;
    const node = new AudioWorkletNode(context, processor, {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { wasm, night: { ...choice, carried: this.journal.carried() } },
    });
    node.port.onmessage = (event) => this.channel.receive(event.data);
    node.onprocessorerror = () => this.fail("The sound stopped: the audio thread failed.");
    node.connect(context.destination);
    this.context = context;
    this.node = node;
    this.failed = false;
    this.answered = true;
    this.framesAt = this.sentAt = Date.now();
    context.onstatechange = () => this.stateChanged(context);
    if (this.paused) this.channel.send("mute", { on: true });
    this.channel.send("hidden", { on: this.hidden });
    this.emit("connected", context);
    // Where the worklet is not called (a suspended context, a stalled
    // device), no state comes on its own: the page asks it to keep the
    // night's time, so the rows and the cursor move on. An ask waits for the
    // state that answers the last (hidden, states come at their own pace).
    const { askAfterMs, hiddenAskAfterMs } = this.options.constants.pacing;
    this.keeper = setInterval(() => {
      const quiet = this.hidden ? hiddenAskAfterMs : askAfterMs;
      if (!this.answered || performance.now() - this.stateAt < quiet) return;
      this.answered = false;
      this.channel.send("clock");
    }, 250);
  }

  /** A state of the audio thread. @param {import("./velmora-bridge.js").Message} message */
  took(message) {
    this.journal.take(/** @type {any} */ (message));
    this.emit("state", message);
    this.channel.send("taken");
    this.answered = true;
    this.stateAt = performance.now();
    this.framesAt = message.handedAt;
    this.sentAt = message.sentAt;
  }

  // Whether the context runs within 5 s; if not, there is no sound device
  // (or the browser wants a gesture): the night goes on by the clock on the
  // page's stand-in, and the sound comes in when a context runs.
  /** @param {AudioContext} context */
  async whetherRunning(context) {
    const ran = await runsWithin(context, 5000);
    if (this.context !== context) return;
    if (ran) {
      this.emit("said", context.sampleRate === this.options.constants.sampleRate
                ? "The sound plays."
                : "The sound plays (the device runs at " + context.sampleRate + " Hz).");
      return;
    }
    this.silentDevice = true;
    this.emit("said", "No sound device: the night goes on in silence, and the sound comes in " +
                      "as soon as one appears.");
    let tick = 0;
    this.standIn = new StandIn(new WebAssembly.Module(this.options.wasm),
                               { ...this.options.choice, carried: this.journal.carried() },
                               this.channel);
    // Only now: what the page sends in answer goes to the stand-in.
    this.standIn.start(() => { if (++tick % 5 === 0) this.tryDevice(); });
  }

  // Every 5 s without a device: a context that runs brings the sound in.
  async tryDevice() {
    const context = this.context;
    if (!context || this.renewing) return;
    if (context.state !== "running") {
      const probe = this.newContext();
      const ran = await runsWithin(probe, 1000);
      probe.close().catch(() => {});
      if (!ran || this.context !== context) return;
    }
    this.renew();
  }

  // A new context and worklet carry the night on from its journal, at the
  // clock's place.
  async renew() {
    if (!this.context || this.renewing || this.journal.startedMs === null) return;
    this.renewing = true;
    this.emit("renewing", null);
    this.detach();
    try {
      const context = this.newContext();
      await this.connect(context);
      const ran = await runsWithin(context, 2000);
      this.emit("renewed", context);
      if (ran) this.sayPlaying();
      else this.emit("said", "Tap to bring the sound back; the night goes on.");
    } catch (error) {
      this.fail("The sound could not come back: " + (error instanceof Error ? error.message : error));
    } finally {
      this.renewing = false;
    }
  }

  // The audio thread failed: said, never "The sound plays." over silence.
  /** @param {string} text */
  fail(text) {
    this.failed = true;
    this.emit("problem", text);
  }

  // The context let go: its timers, its listeners, its worklet and itself.
  detach() {
    if (this.standIn) this.standIn.end();
    this.standIn = null;
    this.silentDevice = false;
    clearInterval(this.keeper);
    if (this.node) {
      this.node.port.onmessage = null;
      this.node.disconnect();
    }
    if (this.context) {
      this.context.onstatechange = null;
      this.context.close().catch(() => {});
    }
    this.node = null;
    this.context = null;
  }

  stop() {
    if (!this.context) return;
    this.detach();
    this.emit("stopped", null);
  }

  /** The system took the sound away (a call, another app, a locked phone),
   * or gave it back. @param {AudioContext} context */
  stateChanged(context) {
    if (this.context !== context) return;
    if (context.state === "running") {
      if (this.standIn) {
        this.renew();  // the night goes on from the page's stand-in
        return;
      }
      this.silentDevice = false;
      this.emit("running", true);
      this.sayPlaying();
    } else if (!this.silentDevice) {
      this.emit("running", false);
      this.emit("said", "The system stopped the sound; the night goes on. Tap or press a key " +
                        "to bring it back.");
    }
  }

  sayPlaying() {
    if (this.failed) return;
    this.emit("said", this.paused ? "The sound is paused; the night goes on. Play brings it back."
                                  : "The sound plays.");
  }

  /** Paused or played from the system's controls. @param {boolean} paused */
  mute(paused) {
    this.paused = paused;
    this.channel.send("mute", { on: paused });
    if (!paused) this.resume();
    this.sayPlaying();
  }

  resume() {
    if (this.context && this.context.state !== "running") this.context.resume().catch(() => {});
  }

  /** @param {boolean} hidden */
  setHidden(hidden) {
    this.hidden = hidden;
    if (this.context) this.channel.send("hidden", { on: hidden });
  }

  // The system holds the sound (not paused from its controls): a key or a
  // tap brings it back.
  get held() {
    return this.context !== null && this.context.state !== "running" && !this.paused;
  }

  /** A key for the window's logic. @param {number} code */
  key(code) {
    if (this.context) this.channel.send("key", { key: code });
  }
}

/** Whether `context` runs within `ms` (a context may never say).
 * @param {AudioContext} context @param {number} ms */
export async function runsWithin(context, ms) {
  const ran = await Promise.race([
    context.resume().then(() => true, () => false),
    new Promise((done) => setTimeout(() => done(false), ms)),
  ]);
  return ran && context.state === "running";
}
