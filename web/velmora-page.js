// Velmora's page: reads its address and wires the rest. The picture
// (velmora-page.wasm paints it as the desktop's window) shows the audio
// thread's state, sent at every change; the keys and the buttons go the
// other way. The sound is made on the audio thread (velmora-worklet.js with
// velmora-audio.wasm); on a phone the silent element and Media Session keep
// it going with the screen off where the system allows, and when the system
// takes the sound away the night goes on by the clock and the sound comes
// back at its present position. Nothing is fetched but the site's own files.
import { Controls } from "./velmora-controls.js";
import { Keep, replayKept } from "./velmora-keep.js";
import { Media } from "./velmora-media.js";
import { keepOffline } from "./velmora-offline.js";
import { Picture } from "./velmora-picture.js";
import { Sound } from "./velmora-sound.js";
import { judgeWords } from "./velmora-text.js";
import { Watchdog } from "./velmora-watchdog.js";

const params = new URLSearchParams(location.search);
const testing = params.has("test");  // the browser tests' hooks (velmora-page-test.js), nothing else

/** @param {string} name */
async function fetched(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(name + ": " + response.status);
  return response.arrayBuffer();
}

async function load() {
  const line = /** @type {HTMLElement} */ (document.getElementById("line"));
  const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById("picture"));
  const [pageWasm, audioWasm] = await Promise.all(["velmora-page.wasm", "velmora-audio.wasm"]
                                                    .map(fetched));
  /** @type {Controls | null} */
  let controls = null;
  const notices = /** @type {string[]} */ ([]);
  const tell = (/** @type {string} */ text) => (controls ? controls.tell(text) : notices.push(text));
  const picture = await Picture.load(pageWasm, canvas,
                                     (caption, text) => tell(caption + ": " + text));
  const constants = picture.constants;
  controls = new Controls(constants.keys);
  for (const text of notices) controls.tell(text);

  // The address's words and choices, judged before they reach the C++.
  const judged = judgeWords(params.get("words") || "", constants.capacity.words);
  if (judged.line) controls.tell(judged.line);
  /** A choice of the address, or `fallback` and a line saying why not.
   * @param {"after" | "noise" | "wake"} name @param {string} fallback @param {string} instead */
  const chosen = (name, fallback, instead) => {
    const text = params.get(name);
    if (text === null || text === "") return fallback;
    const why = picture.choiceProblem(name, text);
    if (!why) return text;
    controls.tell(`${name}=${text}: ${why}: ${instead}`);
    return fallback;
  };
  const after = chosen("after", "healing", "the healing plays on after the night.");
  const noise = chosen("noise", "", "no noise plays.");
  const wakeText = chosen("wake", "", "the plan is the option words'.");
  const wake = wakeText ? Number(wakeText.slice(0, 2)) * 60 + Number(wakeText.slice(3, 5)) : -1;
  let choice = { words: judged.words, after, noise, wake };

  // Tonight's night, if the page was closed while it ran: the same night at
  // the clock's place, the picture at once, the sound at the first gesture.
  const keep = new Keep((text) => controls.tell(text));
  const kept = keep.load();
  /** @type {import("./velmora-audio-instance.js").Carried | null} */
  let carried = null;
  if (kept) {
    picture.start(kept.choice.words, kept.choice.wake);
    await replayKept(new WebAssembly.Module(audioWasm), kept,
                     (state) => picture.apply(state.snapshot, state.plan, true),
                     (text) => console.error("velmora: " + text));
    picture.repaint();
    if (picture.inNight()) {
      choice = kept.choice;
      carried = { startedMs: kept.startedMs, keys: kept.keys };
      const at = new Date(picture.startTime() * 1000);
      const hhmm = [at.getHours(), at.getMinutes()].map((n) => String(n).padStart(2, "0")).join(":");
      controls.tell(`Tonight's night goes on (started ${hhmm}).`);
    } else {
      keep.forget();  // finished, stopped or ended: not taken up
    }
  }
  controls.showChoice({ ...choice, wake: choice.wake < 0 ? "" : minutesText(choice.wake) },
                      constants.fade.defaultMinutes);
  if (!carried) {
    const started = picture.start(choice.words, choice.wake);
    if (started.light) controls.tell(constants.noLightsLine);
    for (const text of started.lines) controls.tell(text);
  }
  controls.showRows(picture.rows());
  controls.showPhase(picture.inNight());

  const sound = new Sound({
    wasm: audioWasm, choice, constants,
    processor: testing ? "velmora-test" : "velmora",
    modules: [testing ? "velmora-worklet-test.js" : "velmora-worklet.js"],
  });
  const media = new Media();
  const watchdog = new Watchdog(sound);
  const awake = () => controls.keepAwake(sound.playing && document.visibilityState === "visible");

  let night = false;  // the phase the lock screen's position was last given for
  let keptKeys = -1;  // the journal's keys last kept in storage
  sound.on("state", (message) => {
    if (sound.journal.keys.length !== keptKeys) {
      keptKeys = sound.journal.keys.length;
      keep.save(choice, sound.journal);
    }
    const changed = picture.apply(message.snapshot, message.plan, document.hidden);
    const inNight = picture.inNight();
    controls.showPhase(inNight);
    // The rows and the stage change only with the picture; hidden, nothing is
    // painted or announced (brought up to date when shown), but the lock
    // screen's stage follows.
    if (changed) controls.showRows(picture.rows());
    if (changed || document.hidden) media.showStage(picture.stateText());
    if (inNight !== night) {
      night = inNight;
      media.position(picture.nightSeconds(), picture.nightLength());
    }
  });
  sound.on("line", (text) => console.info(text));
  sound.on("box", (box) => controls.tell(box.caption + ": " + box.text));
  sound.on("said", (text) => controls.say(text));
  sound.on("problem", (text) => {
    console.error("velmora: " + text);
    controls.say(text);
  });
  sound.on("running", (running) => { if (running && !sound.paused) media.play(); });
  sound.on("renewed", () => media.position(picture.nightSeconds(), picture.nightLength()));
  sound.on("started", awake);
  sound.on("quit", () => keep.forget());  // Escape ends the night for good
  sound.on("stopped", () => {
    media.stop();
    night = false;
    awake();
  });
  media.on("paused", (paused) => {
    sound.mute(paused);
    media.showPaused(paused);
    media.position(picture.nightSeconds(), picture.nightLength());
  });

  const bringBack = () => {
    sound.resume();
    media.play();
  };
  // The first key or tap starts the sound (as start-up does); one while the
  // system holds the sound brings it back; the rest are the window's keys.
  const start = async () => {
    if (sound.playing) return;
    // iOS 17 and later: sound that goes on with the screen locked.
    if ("audioSession" in navigator) /** @type {any} */ (navigator).audioSession.type = "playback";
    media.start();
    if (carried) {
      const night = carried;
      carried = null;  // once: a later start is a new night
      keptKeys = -1;
      await sound.start(night);
    } else {
      picture.start(choice.words, choice.wake);  // the night starts afresh
      await sound.start();
    }
    if (!sound.playing) media.stop();
  };
  controls.on("key", ({ code, repeat }) => {
    if (!sound.playing) {
      if (!repeat) start();
      return;
    }
    if (sound.held) {
      bringBack();
      if (!sound.silentDevice) return;  // without a device the night goes on, keys and all
    }
    sound.key(code);
  });
  controls.on("gesture", () => (sound.playing ? bringBack() : start()));
  controls.on("awake", awake);

  document.addEventListener("resume", () => {
    if (!sound.playing) return;
    sound.setHidden(document.hidden);
    media.newElement();
    if (!sound.paused) bringBack();
  });
  document.addEventListener("visibilitychange", () => {
    sound.setHidden(document.hidden);
    if (document.visibilityState !== "visible") return;
    picture.repaint();
    controls.showRows(picture.rows());
    if (sound.playing && !sound.paused) bringBack();
    awake();
  });
  const fit = () => {
    // The picture as large as fits beside the page's lines and buttons.
    const main = /** @type {HTMLElement} */ (document.querySelector("main"));
    const rest = main.getBoundingClientRect().height - canvas.getBoundingClientRect().height;
    picture.fit(window.innerWidth - 16, window.innerHeight - rest);
  };
  window.addEventListener("resize", fit);
  fit();
  if (testing) {
    const { installTestHooks } = await import("./velmora-page-test.js");
    installTestHooks({ picture, controls, sound, media, watchdog, keepOffline });
  } else {
    keepOffline();
  }
  line.textContent = "Press a key or tap to start the sound";
}

/** "HH:MM" of minutes after midnight. @param {number} minutes */
function minutesText(minutes) {
  return [Math.floor(minutes / 60), minutes % 60].map((n) => String(n).padStart(2, "0")).join(":");
}

load().catch((error) => {
  const line = document.getElementById("line");
  if (line) line.textContent = "Velmora could not load: " + error.message;
  console.error(error);
});
