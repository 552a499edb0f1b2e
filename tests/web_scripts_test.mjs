// The page's scripts that need no browser, under Node's test runner: the
// bridge's table refuses what breaks it, both ways, and the option words are
// judged for the instances' room as the C++ splits them.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Channel } from "../web/velmora-bridge.js";
import { judgeWords, utf8 } from "../web/velmora-text.js";

test("the bridge takes what its table has and says the rest", () => {
  const cases = [
    // [side receiving, message, problem said (a part of it) or null]
    ["page", { type: "line", text: "x" }, null],
    ["page", { type: "state", snapshot: 1, handedAt: 1, sentAt: 1, startedMs: 1, plan: 1 }, null],
    ["page", { type: "bogus" }, "no known type (bogus)"],
    ["page", { type: "state", snapshot: 1, handedAt: 1, sentAt: 1 }, "without startedMs"],
    ["page", { type: "line", text: "x", colour: 1 }, "with colour, not in its table"],
    ["page", { type: "key", key: 13 }, "from the audio, which never sends one"],
    ["audio", { type: "key", key: 13 }, null],
    ["audio", { type: "key" }, "without key"],
    ["audio", "taken", "no object (taken)"],
    ["audio", { type: "clock" }, "has no handler"],
  ];
  for (const [side, message, problem] of cases) {
    const said = [];
    const handled = [];
    const channel = new Channel(side, () => {}, (text) => said.push(text));
    channel.on(side === "page" ? "line" : "key", (m) => handled.push(m));
    if (side === "page") channel.on("state", (m) => handled.push(m));
    channel.receive(message);
    const name = JSON.stringify(message);
    if (problem === null) {
      assert.deepEqual(said, [], name);
      assert.equal(handled.length, 1, name);
    } else {
      assert.equal(said.length, 1, name);
      assert.ok(said[0].includes(problem), `${name}: ${said[0]}`);
      assert.equal(handled.length, 0, name);
    }
  }
  // Sending checks the same: nothing malformed leaves.
  const sent = [];
  const said = [];
  const page = new Channel("page", (m) => sent.push(m), (text) => said.push(text));
  page.send("key", { key: 32 });
  page.send("key", {});
  page.send("state", { snapshot: 1, handedAt: 1, sentAt: 1, startedMs: 1 });
  assert.deepEqual(sent, [{ type: "key", key: 32 }]);
  assert.equal(said.length, 2);
});

test("option words are kept while they fit with their terminator", () => {
  const cases = [
    // [words, capacity, kept, said]
    ["m1 -2", 2048, "m1 -2", false],
    ["  m1\t\n-2\r ", 2048, "m1 -2", false],
    ["m1 " + "a".repeat(2044), 2048, "m1 " + "a".repeat(2044), false],  // 2047 bytes
    ["m1 " + "a".repeat(2045), 2048, "m1", true],
    ["m1 " + "€".repeat(700), 2048, "m1", true],
    ["m1 " + "x".repeat(10000) + " -2", 2048, "m1 -2", true],
    ["m1 \ud800 -2", 2048, "m1 -2", true],  // a lone surrogate
    ["m1 a\0b", 2048, "m1", true],
    ["m1 \ufffd", 2048, "m1", true],  // a % sequence that did not decode
    ["𝄞 m1", 2048, "𝄞 m1", false],
  ];
  for (const [words, capacity, kept, said] of cases) {
    const judged = judgeWords(words, capacity);
    const name = JSON.stringify(words.slice(0, 24));
    assert.equal(judged.words, kept, name);
    assert.equal(judged.line !== "", said, name);
    assert.ok(utf8(judged.words).length < capacity, name);
  }
});
