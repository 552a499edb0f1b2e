// The processor as the browser tests open it (a page with ?test): the
// processor's own record of the samples it handed over, where each key and
// each absence fell, and a stall on request. Registered as "velmora-test";
// loaded only by such a page.
import { VelmoraProcessor } from "./velmora-worklet.js";

class TestedProcessor extends VelmoraProcessor {
  /** @param {any} options */
  constructor(options) {
    super(options);
    /** @type {{frame: number, chunks: Uint8Array[], length: number} | null} */
    this.recording = null;
    this.stalled = false;
    this.halfSecond = this.night ? this.night.constants.sampleRate / 2 : 0;
    if (!this.night) return;
    const night = this.night;
    this.channel.on("key", (m) => {
      night.key(m.key);
      this.channel.send("keyAt", { key: m.key, frame: currentFrame });
    });
    this.channel.on("record", (m) => {
      this.recording = m.on ? { frame: currentFrame, chunks: [], length: 0 } : null;
    });
    // The processor stops handing frames over while its context runs.
    this.channel.on("stall", () => { this.stalled = true; });
  }

  /** @param {Float32Array[][]} inputs @param {Float32Array[][]} outputs */
  process(inputs, outputs) {
    if (!this.stalled) return super.process(inputs, outputs);
    for (const channel of outputs[0]) channel.fill(0);
    return true;
  }

  /** @param {import("./velmora-audio-instance.js").AudioInstance} night @param {number} frames */
  played(night, frames) {
    const r = this.recording;
    if (!r) return;
    // What is heard: silence while paused from the system's controls.
    r.chunks.push(this.muted ? new Uint8Array(frames).fill(night.constants.silence)
                             : night.samples.slice(0, frames));
    r.length += frames;
    if (r.length < this.halfSecond) return;
    const bytes = new Uint8Array(r.length);
    let at = 0;
    for (const chunk of r.chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    this.channel.send("samples", { frame: r.frame, bytes }, [bytes.buffer]);
    r.frame += r.length;
    r.chunks = [];
    r.length = 0;
  }

  /** @param {import("./velmora-audio-instance.js").AudioInstance} night */
  caughtUp(night) {
    const [ms, frames] = night.lastAbsence();
    this.channel.send("away", { ms, frames, frame: currentFrame });
  }
}

registerProcessor("velmora-test", TestedProcessor);
