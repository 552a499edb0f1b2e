#!/usr/bin/env node
// The browser's audio thread catching up with an absence: the site's own
// worklet script and audio module, in Node, on a clock the benchmark moves.
// A programme plays a minute, then the clock jumps HOURS ahead (a phone's
// night with the page frozen) and the quanta come again: prints the longest
// single call of the processor during the catch-up, how many quanta it took
// and how long that is on the context's clock until the sound is back, and
// the same for a quantum of ordinary play (the floor).
//
//   bench/web_catch_up.cjs [--hours 8] [--rounds 3] SITE
"use strict";
const fs = require("fs");
const path = require("path");
const { performance } = require("perf_hooks");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args.splice(at, 2)[1]) : fallback;
};
const hours = option("--hours", 8);
const rounds = option("--rounds", 3);
const site = args[0];
if (!site || !fs.existsSync(path.join(site, "velmora-audio.wasm"))) {
  console.error("usage: bench/web_catch_up.cjs [--hours 8] [--rounds 3] SITE (the built site)");
  process.exit(2);
}
const wasmModule = new WebAssembly.Module(fs.readFileSync(path.join(site, "velmora-audio.wasm")));
const QUANTUM = 128;
const QUANTUM_MS = QUANTUM / 32;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function round(AudioInstance, Channel) {
  // The device's clock: the context's while it plays (quanta back to back);
  // after the jump, as in a browser, it runs at least as fast as real time,
  // so that a slice's own time counts.
  let offset = 0;
  const base = Date.now();
  let contextMs = 0;
  let jumpedAt = null;
  const now = () => base + offset +
      (jumpedAt === null ? contextMs
                         : Math.max(contextMs, jumpedAt.context + performance.now() - jumpedAt.real));
  const channel = new Channel("audio", () => {}, (text) => { throw new Error(text); });
  const night = new AudioInstance(wasmModule, { words: "m1 .", after: "healing", carried: null },
                                  channel, now);
  const out = new Float32Array(QUANTUM);
  const quantum = () => {
    const t0 = performance.now();
    night.render(out);
    contextMs += QUANTUM_MS;
    return performance.now() - t0;
  };
  const play = [];
  for (let i = 0; i < 60000 / QUANTUM_MS; ++i) play.push(quantum());
  offset += hours * 3600 * 1000;
  jumpedAt = { context: contextMs, real: performance.now() };
  let longest = 0;
  let quanta = 0;
  do {
    longest = Math.max(longest, quantum());
    ++quanta;
  } while (night.catchingUp);
  return { longest, quanta, back: quanta * QUANTUM_MS, playMax: Math.max(...play.slice(1000)),
           playMedian: median(play) };
}

const modules = ["velmora-audio-instance.js", "velmora-bridge.js"].map(
  (name) => import(path.resolve(site, name)));
Promise.all(modules).then(([{ AudioInstance }, { Channel }]) => {
  const results = [];
  for (let r = 0; r < rounds; ++r) results.push(round(AudioInstance, Channel));
  const m = (key) => median(results.map((x) => x[key]));
  console.log(`catch-up of ${hours} h away, medians of ${rounds} rounds:`);
  console.log(`  longest single call    ${m("longest").toFixed(2)} ms`);
  console.log(`  quanta until the sound is back  ${m("quanta")} (${(m("back") / 1000).toFixed(2)} s of the context's clock)`);
  console.log(`  ordinary play: median call ${(m("playMedian") * 1000).toFixed(1)} us, longest ${m("playMax").toFixed(2)} ms`);
});
