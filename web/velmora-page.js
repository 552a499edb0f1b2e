// Velmora's page: reads its address and wires the rest. The picture
// (velmora-page.wasm paints it as the desktop's window) shows the audio
// thread's state, sent at every change; the keys and the buttons go the
// other way. The sound is made on the audio thread (velmora-worklet.js with
// velmora-audio.wasm); on a phone the silent element and Media Session keep
// it going with the screen off where the system allows, and when the system
// takes the sound away the night goes on by the clock and the sound comes
// back at its present position. Nothing is fetched but the site's own files.
import { Controls } from "./velmora-controls.js";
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

  // The address's words and after=, judged before they reach the C++.
  const judged = judgeWords(params.get("words") || "", constants.capacity.words);
  if (judged.line) controls.tell(judged.line);
  let after = params.get("after") || "healing";
  const why = picture.afterProblem(after);
  if (why) {
    controls.tell(`after=${after}: ${why}: the healing plays on after the night.`);
    after = "healing";
  }
  controls.showChoice(judged.words, after, constants.fade.defaultMinutes);
  if (picture.start(judged.words)) controls.tell(constants.noLightsLine);
  controls.showRows(picture.rows());

  const sound = new Sound({
    wasm: audioWasm, words: judged.words, after, constants,
    processor: testing ? "velmora-test" : "velmora",
    modules: [testing ? "velmora-worklet-test.js" : "velmora-worklet.js"],
  });
  const media = new Media();
  const watchdog = new Watchdog(sound);
  const awake = () => controls.keepAwake(sound.playing && document.visibilityState === "visible");

  let night = false;  // the phase the lock screen's position was last given for
  sound.on("state", (message) => {
    picture.apply(message.snapshot, message.plan, document.hidden);
    const inNight = picture.inNight();
    controls.showPhase(inNight);
    // Nothing is announced while the page is hidden: it is brought up to
    // date when shown again.
    if (!document.hidden) controls.showRows(picture.rows());
    media.showStage(picture.stateText());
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
    picture.start(judged.words);  // the night starts afresh
    await sound.start();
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

load().catch((error) => {
  const line = document.getElementById("line");
  if (line) line.textContent = "Velmora could not load: " + error.message;
  console.error(error);
});
