// Velmora's page: the picture (velmora-page.wasm paints it as the desktop's
// window), the keys and taps, and the audio worklet that makes the sound
// (velmora-worklet.js with velmora-audio.wasm). The picture is the audio
// thread's state, sent at every change and at least twice a second once the
// page took the last; the keys and the buttons go the other way (the
// messages are velmora-bridge.js's table). Nothing is fetched but the site's
// own files, which a service worker keeps for use offline (velmora-sw.js).
// On a phone: a looping, nearly silent <audio> element and Media Session
// keep the sound going with the screen off where the system allows; when
// the system takes the sound away the night goes on by the clock, and the
// sound comes back at its present position.
"use strict";
(() => {
  const SILENT_RATE = 48000;
  const SILENT_SECONDS = 60;
  const KEYS = { Enter: 13, Escape: 27, " ": 32, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39,
                 ArrowDown: 40 };
  const picture = document.getElementById("picture");
  const context2d = picture.getContext("2d");
  const line = document.getElementById("line");
  const notice = document.getElementById("notice");
  const params = new URLSearchParams(location.search);
  const words = params.get("words") || "";
  const after = readAfter(params.get("after"));
  const testing = params.has("test");  // the browser tests' hooks, below, and nothing else
  document.getElementById("words").value = words;
  showAfter(after);

  // What follows the night (after= in the address): "healing" as designed, or
  // "fade[:MINUTES]", MINUTES 1 to 120; anything else is said and healing plays.
  function readAfter(text) {
    if (text === null || text === "healing") return "healing";
    const fade = /^fade(?::([0-9]{1,3}))?$/.exec(text);
    if (fade && (fade[1] === undefined || (+fade[1] >= 1 && +fade[1] <= 120))) return text;
    const notice = document.getElementById("notice");
    notice.hidden = false;
    notice.textContent = "after=" + text + " is neither healing nor fade[:MINUTES] (1 to 120): " +
                         "the healing plays on after the night.";
    return "healing";
  }

  function showAfter(value) {
    const select = document.getElementById("after");
    if (value.startsWith("fade:") && value !== "fade:10") {
      const option = new Option("Fade out (" + value.slice(5) + " min)", value);
      select.add(option);
    }
    select.value = value === "fade:10" ? "fade" : value;
  }

  let page = null;        // the page's instance's exports
  let audioWasm = null;   // velmora-audio.wasm's bytes
  let audio = null;       // { context, node } while the sound plays
  let starting = false;
  let renewing = false;   // a new context is being made for the night
  // The night as the audio thread took it, for a new context to carry it on:
  // its start-up's time and every key with its time.
  const journal = { startedMs: null, keys: [] };
  let painted = false;    // the first picture is marked for bench/web_cpu.py
  let stage = "";         // the STATE row's label, for Media Session
  let inNight = false;    // the phase the buttons show
  let inNightShown = false;  // and the position state
  let shownMinute = -1;
  let wakeLock = null;
  let picturePixels = null;  // an ImageData over the page's instance's memory
  const test = testing ? { lines: [], boxes: [], samples: [], keys: [], errors: [], away: [],
                           silentTicks: 0, renewals: 0 } : null;
  const rows = document.getElementById("rows");
  let rowsText = "";
  const nightButton = document.getElementById("night");
  const planButtons = Array.from(document.querySelectorAll("#buttons .plan"));
  const awake = document.getElementById("awake");

  function say(text) {
    line.textContent = text;
  }

  function text(memory, pointer, length) {
    return new TextDecoder().decode(new Uint8Array(memory.buffer, pointer, length));
  }

  function showBox(caption, body) {
    notice.hidden = false;
    notice.textContent = caption + ": " + body;
    if (test) test.boxes.push({ caption, text: body });
  }

  // The biggest whole factor of device pixels that fits the picture on the
  // screen beside the page's lines and buttons, without scrolling.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const main = document.querySelector("main");
    const rest = main.getBoundingClientRect().height - picture.getBoundingClientRect().height;
    const width = window.innerWidth - 16;
    const height = window.innerHeight - rest;
    const factor = Math.max(1, Math.floor(Math.min(width / 288, height / 272) * ratio));
    picture.style.width = (288 * factor) / ratio + "px";
    picture.style.height = (272 * factor) / ratio + "px";
  }

  async function load() {
    const [pageBytes, audioBytes] = await Promise.all(
      ["velmora-page.wasm", "velmora-audio.wasm"].map(async (name) => {
        const response = await fetch(name);
        if (!response.ok) throw new Error(name + ": " + response.status);
        return response.arrayBuffer();
      }));
    audioWasm = audioBytes;
    let memory = null;
    const imports = {
      velmora: {
        now_ms: () => Date.now(),
        local_minutes: (ms) => {
          const d = new Date(ms);
          return d.getHours() * 60 + d.getMinutes();
        },
        blit: (pointer, width, height, top, rows) => {
          // The pixels are handed over in place: the canvas copies them itself.
          if (!picturePixels || picturePixels.data.buffer !== memory.buffer) {
            const pixels = new Uint8ClampedArray(memory.buffer, pointer, width * height * 4);
            picturePixels = new ImageData(pixels, width, height);
          }
          context2d.putImageData(picturePixels, 0, 0, 0, top, width, rows);
          if (!painted) {
            painted = true;
            performance.mark("velmora-first-picture");
          }
        },
        box: (caption, captionLength, body, bodyLength) =>
          showBox(text(memory, caption, captionLength), text(memory, body, bodyLength)),
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: { proc_exit: () => {} },
    };
    const { instance } = await WebAssembly.instantiate(pageBytes, imports);
    page = instance.exports;
    memory = page.memory;
    page._initialize();
    const utf8 = new TextEncoder().encode(words.slice(0, 2000));
    const buffer = new Uint8Array(memory.buffer, page.velmora_page_words(), 2048);
    buffer.set(utf8);
    buffer[utf8.length] = 0;
    const light = page.velmora_page_start() === 1;
    rows.textContent = rowsText = rowTexts();
    if (light) {
      notice.hidden = false;
      notice.textContent = "Light mode needs a parallel port or a light box, which a browser " +
                           "cannot reach: velmora plays sound instead.";
    }
    if (test) test.ready = true;
  }

  function rowTexts() {
    const pointer = page.velmora_page_rows();
    const bytes = new Uint8Array(page.memory.buffer, pointer, 1024);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  function stateText() {
    const pointer = page.velmora_page_state_text();
    const bytes = new Uint8Array(page.memory.buffer, pointer, 256);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  function apply(snapshot, plan) {
    const memory = page.memory.buffer;
    new Uint8Array(memory, page.velmora_page_state(), snapshot.length).set(snapshot);
    if (plan) new Uint8Array(memory, page.velmora_page_plan(), plan.length).set(plan);
    // Nothing is painted while the page is hidden (a phone's screen off);
    // the picture is brought up to date when it is shown again.
    page.velmora_page_apply(plan ? 1 : 0, document.hidden ? 0 : 1);
    // The buttons' words follow the phase; the page is left alone (no layout,
    // no paint) while the phase stands.
    const night = page.velmora_page_in_night() === 1;
    if (night !== inNight) {
      inNight = night;
      nightButton.textContent = night ? "Stop night" : "Start night";
      for (const button of planButtons) button.disabled = night;
    }
    const minute = page.velmora_page_night_seconds() < 0 ? -1
                   : Math.floor(page.velmora_page_night_seconds() / 60);
    if (minute !== shownMinute || night !== inNightShown) {
      shownMinute = minute;
      inNightShown = night;
      showPosition();
    }
    // The rows as text for a screen reader, when one of them changed.
    const read = rowTexts();
    if (read !== rowsText) {
      rowsText = read;
      rows.textContent = read;
    }
    const label = stateText();
    if (label !== stage) {
      stage = label;
      if ("mediaSession" in navigator && typeof MediaMetadata !== "undefined") {
        navigator.mediaSession.metadata = new MediaMetadata({
          title: "Velmora", artist: stage, album: "Velmora",
          artwork: [{ src: "velmora-512.png", sizes: "512x512", type: "image/png" }],
        });
      }
    }
  }

  function fromAudio(message) {
    if (test && !(message.type in VelmoraBridge.messages)) {
      test.errors.push("a message not in the bridge's table: " + message.type);
    }
    switch (message.type) {
      case "state":
        apply(message.snapshot, message.plan);
        audio.take();
        audio.answered = true;
        audio.stateAt = performance.now();
        audio.framesAt = message.handedAt;
        audio.sentAt = message.sentAt;
        journal.startedMs = message.startedMs;
        if (message.keys) journal.keys.push(...message.keys);
        if (test) {
          test.state = performance.now();
          test.states = (test.states || 0) + 1;
          test.stateBytes = (test.stateBytes || 0) + message.snapshot.length +
                            (message.plan ? message.plan.length : 0);
        }
        break;
      case "line":
        console.info(message.text);
        if (test) test.lines.push(message.text);
        break;
      case "box":
        showBox(message.caption, message.text);
        break;
      case "quit":
        stop();
        say("The sound is stopped. Press a key or tap to start it again.");
        break;
      case "samples":
        test.samples.push({ frame: message.frame, bytes: message.bytes, context: test.renewals });
        break;
      case "away":
        test.away.push({ ms: message.ms, frame: message.frame, frames: message.frames,
                         context: test.renewals });
        break;
      case "keyAt":
        test.keys.push({ key: message.key, frame: message.frame, at: performance.now() });
        break;
      case "error":
        failed("The sound could not start: " + message.text);
        break;
    }
  }

  // Within the gesture: the context is made at once (a browser lets it play
  // only so), the worklet joins it afterwards.
  async function start() {
    if (audio || starting || !page) return;
    starting = true;
    say("Starting the sound…");
    // iOS 17 and later: sound that goes on with the screen locked.
    if (navigator.audioSession) navigator.audioSession.type = "playback";
    const context = new AudioContext({ sampleRate: 32000, latencyHint: "playback" });
    const silent = silentElement();
    silent.play().catch(() => {});  // within the gesture, as a browser wants
    try {
      journal.startedMs = null;
      journal.keys = [];
      await connect(context, silent, null);
      mediaSession(true);
      keepAwake();
      if (test) test.startedAt = Date.now() / 1000;
      if (page) page.velmora_page_start();  // the night starts afresh
      await running(audio);
    } catch (error) {
      context.close();
      silent.pause();
      say("The sound could not start: " + error.message);
      console.error(error);
    } finally {
      starting = false;
    }
  }

  // The worklet on `context`, a new night or the one in `carried` (the
  // journal: its start and its keys with their times), and the page's side of
  // it: the asking while no state comes, and the watchdog.
  async function connect(context, silent, carried) {
    await context.audioWorklet.addModule("velmora-bridge.js");
    await context.audioWorklet.addModule("velmora-worklet.js");
    const node = new AudioWorkletNode(context, "velmora", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { wasm: audioWasm, words, after, test: testing, journal: carried },
    });
    node.port.onmessage = (event) => fromAudio(event.data);
    node.onprocessorerror = () => failed("The sound stopped: the audio thread failed.");
    node.connect(context.destination);
    // Where the worklet is not called (a suspended context, a stalled
    // device), no state comes on its own: the page asks it each second to
    // keep the night's time, so the rows and the cursor move on. An ask
    // waits for the state that answers the last.
    const keeper = setInterval(() => {
      // (Hidden, a state comes every 2 s on its own.)
      const quiet = document.hidden ? 2200 : 1000;
      if (!current.answered || performance.now() - current.stateAt < quiet) return;
      current.answered = false;
      node.port.postMessage({ type: "clock" });
    }, 250);
    const watchdog = setInterval(() => watch(current), 250);
    const paused = audio ? audio.paused : false;
    const current = { context, node, silent, paused, keeper, watchdog, answered: true, stateAt: 0,
                      failed: false, framesAt: Date.now(), sentAt: Date.now(), trying: 0,
                      take: () => node.port.postMessage({ type: "taken" }), standIn: null };
    audio = current;
    context.onstatechange = () => stateChanged(current);
    if (paused) node.port.postMessage({ type: "mute", on: true });
    node.port.postMessage({ type: "hidden", on: document.hidden });
    if (test && test.recording) node.port.postMessage({ type: "record", on: true });
  }

  // Whether `context` runs within `ms` (a context may never say).
  async function runsWithin(context, ms) {
    const ran = await Promise.race([
      context.resume().then(() => true, () => false),
      new Promise((done) => setTimeout(() => done(false), ms)),
    ]);
    return ran && context.state === "running";
  }

  // Whether the context runs within 5 s; if not, there is no sound device
  // (or the browser wants a gesture): the night goes on by the clock, and
  // the sound comes in when the context runs.
  async function running(current) {
    const ran = await runsWithin(current.context, 5000);
    if (audio !== current) return;
    if (ran) {
      say(current.context.sampleRate === 32000 ? "The sound plays."
          : "The sound plays (the device runs at " + current.context.sampleRate + " Hz).");
    } else {
      current.silentDevice = true;
      say("No sound device: the night goes on in silence, and the sound comes in as soon as " +
          "one appears.");
      await standIn(current);
    }
  }

  // Without a sound device the audio thread may never run: the night goes on
  // on the page's own thread instead, the audio thread's instance kept to the
  // clock each second (the rows, the cursor, the keys and the night's
  // journal, as before). Every 5 s a context is tried; once one runs, a
  // worklet carries the night on from the journal at the present position.
  async function standIn(current) {
    if (typeof AudioNight === "undefined") await script("velmora-worklet.js");
    if (audio !== current) return;
    const carried = journal.startedMs === null ? null
                    : { startedMs: journal.startedMs, keys: journal.keys };
    const night = new AudioNight(new WebAssembly.Module(audioWasm), words,
                                 (message) => fromAudio(message), Date.now, after, carried);
    current.standIn = night;
    current.take = () => night.taken();
    let tick = 0;
    current.standInTimer = setInterval(() => {
      night.keepTime();
      if (++tick % 5 === 0) tryDevice(current);
    }, 1000);
    night.keepTime();
  }

  function script(src) {
    return new Promise((loaded, failed) => {
      const element = document.createElement("script");
      element.src = src;
      element.onload = loaded;
      element.onerror = () => failed(new Error(src + " did not load"));
      document.head.append(element);
    });
  }

  async function tryDevice(current) {
    if (audio !== current || renewing) return;
    if (current.context.state === "running") {
      renew(current);
      return;
    }
    const probe = new AudioContext({ sampleRate: 32000, latencyHint: "playback" });
    const ran = await runsWithin(probe, 1000);
    probe.close().catch(() => {});
    if (ran && audio === current) renew(current);
  }

  function endStandIn(current) {
    if (!current.standIn) return;
    clearInterval(current.standInTimer);
    current.standIn = null;
  }

  // The watchdog, four times a second: a context that says it runs but hands
  // no frame over for 3 s, or one left "interrupted", is asked to resume; if
  // no frame comes within 1.5 s more, a new context and worklet carry the
  // night on from its journal, at the clock's place.
  function watch(current) {
    if (audio !== current || current.paused || current.failed) return;
    const now = performance.now();
    const state = current.context.state;
    // Stalled: the last state says no frame went for 3 s, or no state came
    // for 3 s past when the next was due (the audio thread stopped outright).
    const due = (document.hidden ? 2000 : 500) + 1000;
    const stalled = state === "interrupted" ||
        (state === "running" && (current.sentAt - current.framesAt > 3000 ||
                                 Date.now() - current.sentAt > due + 3000));
    if (!stalled) {
      current.trying = 0;
      return;
    }
    if (!current.trying) {
      current.trying = now;
      current.context.resume().catch(() => {});
      return;
    }
    if (now - current.trying >= 1500 && journal.startedMs !== null) renew(current);
  }

  async function renew(old) {
    if (audio !== old || renewing) return;
    renewing = true;
    if (test) test.renewals++;
    detach(old);
    try {
      const context = new AudioContext({ sampleRate: 32000, latencyHint: "playback" });
      await connect(context, old.silent, { startedMs: journal.startedMs, keys: journal.keys });
      const ran = await runsWithin(context, 2000);
      // For the tests: the wall clock's time of the new context's frame 0.
      if (test) test.renewedAt = Date.now() / 1000 - context.currentTime;
      if (ran) {
        sayPlaying();
      } else {
        audio.wantsGesture = true;
        say("Tap to bring the sound back; the night goes on.");
      }
    } catch (error) {
      failed("The sound could not come back: " + error.message);
    } finally {
      renewing = false;
    }
  }

  // The audio thread failed: said, never "The sound plays." over silence.
  function failed(text) {
    console.error("velmora: " + text);
    if (audio) audio.failed = true;
    say(text);
  }

  // A context let go: its timers, its listeners, its worklet and itself.
  function detach(current) {
    endStandIn(current);
    clearInterval(current.keeper);
    clearInterval(current.watchdog);
    current.context.onstatechange = null;
    current.node.port.onmessage = null;
    current.node.disconnect();
    current.context.close().catch(() => {});
  }

  function stop() {
    if (!audio) return;
    detach(audio);
    audio.silent.pause();
    URL.revokeObjectURL(audio.silent.src);
    audio = null;
    mediaSession(false);
    keepAwake();
  }

  // A looping <audio> element of near silence (one step of sixteen bits,
  // never digital silence): while it plays, a phone treats the page as one
  // that plays sound, and shows its controls. A minute long, so that the
  // system takes it for lasting media (5 s or less is a passing sound), at
  // 48000 Hz, the rate phones play natively (an element at another rate has
  // moved an iPhone's context rate).
  function silentElement() {
    const rate = SILENT_RATE;
    const frames = rate * SILENT_SECONDS;
    const bytes = new ArrayBuffer(44 + 2 * frames);
    const view = new DataView(bytes);
    const ascii = (at, text) => [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
    ascii(0, "RIFF"); view.setUint32(4, 36 + 2 * frames, true); ascii(8, "WAVEfmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, rate, true); view.setUint32(28, 2 * rate, true);
    view.setUint16(32, 2, true); view.setUint16(34, 16, true);
    ascii(36, "data"); view.setUint32(40, 2 * frames, true);
    for (let i = 0; i < frames; ++i) view.setInt16(44 + 2 * i, i % 2 ? 1 : -1, true);
    return silentPlayer(URL.createObjectURL(new Blob([bytes], { type: "audio/wav" })));
  }

  function silentPlayer(url) {
    const element = new Audio(url);
    element.loop = true;
    if (test) element.addEventListener("timeupdate", () => { if (document.hidden) test.silentTicks++; });
    return element;
  }

  // Media Session: "Velmora" and the stage on the lock screen; pause
  // silences the sound while the night goes on by the clock, play brings it
  // back at the present position.
  function mediaSession(on) {
    if (!("mediaSession" in navigator)) return;
    const session = navigator.mediaSession;
    session.playbackState = on ? "playing" : "none";
    session.setActionHandler("play", on ? () => pause(false) : null);
    session.setActionHandler("pause", on ? () => pause(true) : null);
  }

  // Pause from the system: silence, the element paused too (so the system
  // shows "paused" and its one button sends play), the night going on by the
  // clock; play brings the sound back at the present position.
  function pause(paused) {
    if (!audio) return;
    audio.paused = paused;
    audio.node.port.postMessage({ type: "mute", on: paused });
    navigator.mediaSession.playbackState = paused ? "paused" : "playing";
    if (paused) {
      audio.silent.pause();
    } else {
      bringBack();
    }
    sayPlaying();
  }

  // The night's progress for a lock screen: its length and the present
  // minute while a night runs; before a night, none.
  function showPosition() {
    if (!("mediaSession" in navigator) || !navigator.mediaSession.setPositionState || !audio) return;
    const at = page.velmora_page_night_seconds();
    const length = page.velmora_page_night_length();
    try {
      if (at < 0 || length <= 0) {
        navigator.mediaSession.setPositionState(null);
      } else {
        navigator.mediaSession.setPositionState({ duration: length, playbackRate: 1,
                                                  position: Math.min(at, length) });
      }
    } catch (error) {
      // A browser that takes no position state: the lock screen shows none.
    }
  }

  function sayPlaying() {
    if (audio.failed) return;
    say(audio.paused ? "The sound is paused; the night goes on. Play brings it back."
                     : "The sound plays.");
  }

  // The system took the sound away (a call, another app, a locked phone):
  // the page says so; the sound comes back at the next gesture, or by itself.
  function stateChanged(current) {
    if (audio !== current) return;
    if (current.context.state === "running") {
      if (current.standIn) {
        renew(current);  // the night goes on from the page's stand-in
        return;
      }
      current.silentDevice = false;
      current.wantsGesture = false;
      if (!current.paused && current.silent.paused) current.silent.play().catch(() => {});
      sayPlaying();
    } else if (!current.silentDevice) {
      say("The system stopped the sound; the night goes on. Tap or press a key to bring it back.");
    }
  }

  function bringBack() {
    if (!audio) return;
    if (audio.context.state !== "running") audio.context.resume().catch(() => {});
    if (audio.silent.paused) audio.silent.play().catch(() => {});
  }

  // The option to keep the screen on: off by default (the screen may sleep).
  async function keepAwake() {
    const wanted = awake.checked && audio && document.visibilityState === "visible";
    if (wanted && !wakeLock && navigator.wakeLock) {
      try {
        wakeLock = await navigator.wakeLock.request("screen");
        wakeLock.addEventListener("release", () => { wakeLock = null; });
      } catch (error) {
        wakeLock = null;
      }
    } else if (!wanted && wakeLock) {
      wakeLock.release();
      wakeLock = null;
    }
  }

  // A key or a button: the first one starts the sound (as start-up does), one
  // while the system holds the sound brings it back; the rest are the
  // window's keys.
  function send(code, repeat) {
    if (!audio) {
      if (!repeat) start();
      return;
    }
    if (audio.context.state !== "running" && !audio.paused) {
      bringBack();
      // Without a sound device the night goes on in silence, keys and all.
      if (!audio.silentDevice) return;
    }
    if (audio.standIn) {
      audio.standIn.key(code);
      return;
    }
    audio.node.port.postMessage({ type: "key", key: code });
  }

  function gesture() {
    if (!audio) start();
    else if (audio.context.state !== "running") bringBack();
  }

  function key(event) {
    if (event.target instanceof HTMLInputElement) return;
    const code = KEYS[event.key];
    if (code === undefined) return;
    event.preventDefault();
    send(code, event.repeat);
  }

  document.getElementById("words-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const value = document.getElementById("words").value.trim();
    const query = new URLSearchParams();
    if (value) query.set("words", value);
    const chosen = document.getElementById("after").value;
    if (chosen !== "healing") query.set("after", chosen);
    location.search = query.toString();
  });
  for (const button of document.querySelectorAll("#buttons button")) {
    button.addEventListener("click", () => send(Number(button.dataset.key), false));
  }
  document.getElementById("night-look").addEventListener("change", (event) => {
    picture.classList.toggle("night", event.target.checked);
  });
  if (navigator.wakeLock) {
    awake.addEventListener("change", keepAwake);
  } else {
    awake.disabled = true;
    awake.parentElement.title = "This browser cannot keep the screen on.";
  }
  // A page the browser froze and thawed: its media element says it plays
  // but stands still, and does not start again (seen in Chromium); a new
  // one does.
  document.addEventListener("resume", () => {
    if (!audio) return;
    audio.node.port.postMessage({ type: "hidden", on: document.hidden });
    audio.silent.pause();
    audio.silent = silentPlayer(audio.silent.src);
    if (!audio.paused) bringBack();
  });
  document.addEventListener("visibilitychange", () => {
    if (audio) audio.node.port.postMessage({ type: "hidden", on: document.hidden });
    if (document.visibilityState === "visible") {
      if (page) page.velmora_page_repaint();
      if (audio && !audio.paused) bringBack();
      keepAwake();
    }
  });
  if ("serviceWorker" in navigator && window.isSecureContext) {
    navigator.serviceWorker.register("velmora-sw.js").catch(
      (error) => console.info("velmora: no offline copy: " + error.message));
    // Once the site is kept for use offline, its storage is asked to be kept
    // too (a browser may otherwise clear a site not visited for a while).
    const keep = () => {
      if (navigator.serviceWorker.controller && navigator.storage && navigator.storage.persist) {
        navigator.storage.persist().then((kept) => { if (test) test.persisted = kept; },
                                         () => {});
      }
    };
    if (navigator.serviceWorker.controller) keep();
    else navigator.serviceWorker.addEventListener("controllerchange", keep, { once: true });
  }
  window.addEventListener("resize", fit);
  window.addEventListener("keydown", key);
  picture.addEventListener("click", gesture);
  picture.addEventListener("touchend", gesture);
  if (test) {
    // Errors as the page met them, in every engine (not every driver reads
    // the console).
    window.addEventListener("error", (event) => test.errors.push(String(event.message)));
    const error = console.error.bind(console);
    console.error = (...args) => {
      test.errors.push(args.map(String).join(" "));
      error(...args);
    };
  }
  fit();
  if (test) {
    // The browser tests' view of the page: what the audio thread said and
    // the samples it handed over, when asked.
    window.velmoraTest = Object.assign(test, {
      playedMs: () => page.velmora_page_played_ms(),
      startTime: () => page.velmora_page_start_time(),
      stateText,
      silentPlaying: () => !!audio && !audio.silent.paused,
      screenKeptOn: () => !!wakeLock,
      mediaArtist: () => navigator.mediaSession.metadata && navigator.mediaSession.metadata.artist,
      offline: () => !!navigator.serviceWorker.controller,
      pixels: () => Array.from(context2d.getImageData(0, 0, 288, 272).data),
      bitmap: () => Array.from(new Uint8Array(page.memory.buffer, page.velmora_page_bitmap(),
                                              288 * 272 * 4)),
      record: (on) => {
        test.recording = on;
        if (audio) audio.node.port.postMessage({ type: "record", on });
      },
      stall: () => audio.node.port.postMessage({ type: "stall" }),
      rows: () => rows.textContent,
      contextState: () => audio && audio.context.state,
      running: () => !!audio && audio.context.state,
      suspend: () => audio.context.suspend(),
      resume: () => audio.context.resume(),
    });
  }
  load().catch((error) => {
    say("Velmora could not load: " + error.message);
    console.error(error);
  });
})();
