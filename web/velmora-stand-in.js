// The stand-in night: without a sound device the audio thread may never run,
// so the night goes on on the page's own thread, its AudioInstance kept to
// the clock each second (the rows, the cursor, the keys and the night's
// journal, as before), over a channel of its own that the page takes as the
// worklet's.
import { Channel } from "./velmora-bridge.js";
import { AudioInstance } from "./velmora-audio-instance.js";

export class StandIn {
  /**
   * @param {WebAssembly.Module} module  velmora-audio.wasm
   * @param {import("./velmora-audio-instance.js").NightChoice} night
   * @param {Channel} page  the page's channel: what the night says goes there
   */
  constructor(module, night, page) {
    // The page's messages reach the instance through this channel, the
    // instance's reach the page's: each side's table checks hold here too.
    this.channel = new Channel("audio", (message) => page.receive(message), page.problem);
    this.night = new AudioInstance(module, night, this.channel);
    this.night.listen(this.channel);
    // There is no sound here to mute, record or stall.
    for (const type of /** @type {const} */ (["mute", "record", "stall"])) this.channel.on(type, () => {});
    this.timer = 0;
  }

  // The night kept to the clock each second, and now; `tick` told after.
  /** @param {() => void} tick */
  start(tick) {
    this.timer = setInterval(() => {
      this.night.keepTime();
      tick();
    }, 1000);
    this.night.keepTime();
  }

  /** A message of the page's. @param {import("./velmora-bridge.js").Message} message */
  receive(message) {
    this.channel.receive(message);
  }

  end() {
    clearInterval(this.timer);
  }
}
