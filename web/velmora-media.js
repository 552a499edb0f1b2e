// What a phone's system sees of the night: a looping, nearly silent <audio>
// element (while it plays, a phone treats the page as one that plays sound
// and shows its controls), and Media Session: "Velmora" and the stage on the
// lock screen, pause and play from the system's controls, and the night's
// length and position.
import { Events } from "./velmora-events.js";

// A minute long, so that the system takes it for lasting media (5 s or less
// is a passing sound), at 48000 Hz, the rate phones play natively (an element
// at another rate has moved an iPhone's context rate).
const SILENT_RATE = 48000;
const SILENT_SECONDS = 60;

/** @typedef {{paused: boolean, element: HTMLAudioElement}} MediaEvents */

/** @extends {Events<MediaEvents>} */
export class Media extends Events {
  constructor() {
    super();
    this.url = "";
    /** @type {HTMLAudioElement | null} */
    this.element = null;
    this.stage = "";
    this.session = "mediaSession" in navigator ? navigator.mediaSession : null;
  }

  // Within the gesture, as a browser wants: the element plays, the system's
  // controls are ours.
  start() {
    if (!this.url) this.url = URL.createObjectURL(silence());
    this.newElement();
    this.play();
    if (!this.session) return;
    this.session.playbackState = "playing";
    this.session.setActionHandler("play", () => this.emit("paused", false));
    this.session.setActionHandler("pause", () => this.emit("paused", true));
  }

  stop() {
    if (this.element) this.element.pause();
    this.element = null;
    this.stage = "";
    if (!this.session) return;
    this.session.playbackState = "none";
    this.session.setActionHandler("play", null);
    this.session.setActionHandler("pause", null);
    this.position(-1, 0);
  }

  // A page the browser froze and thawed: its media element says it plays
  // but stands still, and does not start again (seen in Chromium); a new one
  // does.
  newElement() {
    if (this.element) this.element.pause();
    this.element = new Audio(this.url);
    this.element.loop = true;
    this.emit("element", this.element);
  }

  play() {
    if (this.element && this.element.paused) this.element.play().catch(() => {});
  }

  /** Paused from the system's controls: the element too, so that the system
   * shows "paused" and its one button sends play. @param {boolean} paused */
  showPaused(paused) {
    if (this.session) this.session.playbackState = paused ? "paused" : "playing";
    if (paused && this.element) this.element.pause();
    else this.play();
  }

  /** The STATE row's label, on the lock screen when it changes. @param {string} stage */
  showStage(stage) {
    if (stage === this.stage || !this.session || typeof MediaMetadata === "undefined") return;
    this.stage = stage;
    this.session.metadata = new MediaMetadata({
      title: "Velmora", artist: stage, album: "Velmora",
      artwork: [{ src: "velmora-512.png", sizes: "512x512", type: "image/png" }],
    });
  }

  /** The night's position where it jumps (a start, a stop, a pause, a play):
   * the system runs it on by itself. Before or after a night (at < 0), none.
   * @param {number} at @param {number} length  seconds */
  position(at, length) {
    if (!this.session || !this.session.setPositionState) return;
    try {
      if (at < 0 || length <= 0) this.session.setPositionState();
      else this.session.setPositionState({ duration: length, playbackRate: 1,
                                           position: Math.min(at, length) });
    } catch (error) {
      // A browser that takes no position state: the lock screen shows none.
    }
  }
}

// A minute of near silence, one step of sixteen bits (never digital silence).
function silence() {
  const frames = SILENT_RATE * SILENT_SECONDS;
  const bytes = new ArrayBuffer(44 + 2 * frames);
  const view = new DataView(bytes);
  const ascii = (/** @type {number} */ at, /** @type {string} */ text) =>
    [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF"); view.setUint32(4, 36 + 2 * frames, true); ascii(8, "WAVEfmt ");
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, SILENT_RATE, true); view.setUint32(28, 2 * SILENT_RATE, true);
  view.setUint16(32, 2, true); view.setUint16(34, 16, true);
  ascii(36, "data"); view.setUint32(40, 2 * frames, true);
  for (let i = 0; i < frames; ++i) view.setInt16(44 + 2 * i, i % 2 ? 1 : -1, true);
  return new Blob([bytes], { type: "audio/wav" });
}
