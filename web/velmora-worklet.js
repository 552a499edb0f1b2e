// Velmora's audio thread: the AudioWorkletProcessor "velmora" plays a night
// of its own AudioInstance (velmora-audio.wasm), so the sound is made here
// even while the page's own thread is throttled or frozen. Each quantum asks
// the instance for its frames; the messages to and from the page are the
// bridge's table (velmora-bridge.js).
import { Channel } from "./velmora-bridge.js";
import { AudioInstance } from "./velmora-audio-instance.js";

export class VelmoraProcessor extends AudioWorkletProcessor {
  /** @param {{processorOptions: {wasm: ArrayBuffer,
   *   night: import("./velmora-audio-instance.js").NightChoice}}} options */
  constructor(options) {
    super();
    const { wasm, night } = options.processorOptions;
    this.muted = false;  // paused from the system's controls: silence, the night goes on
    this.channel = new Channel("audio", (message, transfer) => this.port.postMessage(message, transfer),
                               (text) => this.port.postMessage({ type: "problem", text }));
    this.port.onmessage = (event) => this.channel.receive(event.data);
    /** @type {AudioInstance | null} */
    this.night = null;
    try {
      this.night = new AudioInstance(new WebAssembly.Module(wasm), night, this.channel);
      const instance = this.night;
      instance.listen(this.channel, () => this.caughtUp(instance));
      this.channel.on("mute", (m) => { this.muted = !!m.on; });
    } catch (error) {
      this.channel.send("error", { text: String((error instanceof Error && error.stack) || error) });
    }
  }

  /** @param {Float32Array[][]} inputs @param {Float32Array[][]} outputs */
  process(inputs, outputs) {
    const channels = outputs[0];
    if (!this.night || channels.length === 0) return true;
    const caughtUp = this.night.render(channels[0]);
    if (this.muted) channels[0].fill(0);
    for (let c = 1; c < channels.length; ++c) channels[c].set(channels[0]);
    if (caughtUp) this.caughtUp(this.night);
    this.played(this.night, channels[0].length);
    return true;
  }

  // What a processor made for a test adds (velmora-worklet-test.js).
  /** @param {AudioInstance} night @param {number} frames */
  played(night, frames) {}
  /** @param {AudioInstance} night */
  caughtUp(night) {}
}

registerProcessor("velmora", VelmoraProcessor);
