// The browser tests' hand on Firefox: Debian 12 has no geckodriver, so the
// Python tests drive Firefox over WebDriver BiDi through puppeteer-core, one
// command a line on stdin, one answer a line on stdout (JSON):
//   {"op": "launch", "executable": ..., "profile": ..., "prefs": {...}, "env": {...}}
//   {"op": "goto", "url": ...}
//   {"op": "eval", "body": "return ...", "args": [...]}  (as WebDriver's execute script)
//   {"op": "click", "selector": ...}   a real click (trusted input)
//   {"op": "key", "key": "Enter"}      a real key press
//   {"op": "logs"}                     the console's errors and the page's failures since launch
//   {"op": "quit"}
// Answers: {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
"use strict";
const readline = require("readline");
const puppeteer = require("puppeteer-core");

let browser = null;
let page = null;
const errors = [];

const ops = {
  async launch({ executable, profile, prefs, env, args }) {
    browser = await puppeteer.launch({
      browser: "firefox",
      executablePath: executable,
      headless: true,
      userDataDir: profile,
      extraPrefsFirefox: prefs || {},
      env: { ...process.env, ...(env || {}) },
      args: args || [],
      protocol: "webDriverBiDi",
    });
    page = (await browser.pages())[0] || (await browser.newPage());
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
    page.on("pageerror", (error) => errors.push(String(error && error.message || error)));
    return browser.process() ? browser.process().pid : null;
  },
  async goto({ url }) {
    await page.goto(url, { waitUntil: "load" });
  },
  async eval({ body, args }) {
    return page.evaluate((text, values) => new Function(text).apply(null, values), body, args || []);
  },
  async click({ selector }) {
    await page.click(selector);
  },
  async key({ key }) {
    await page.keyboard.press(key);
  },
  async logs() {
    return errors.splice(0);
  },
  async quit() {
    if (browser) await browser.close();
    browser = null;
  },
};

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on("line", (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      const command = JSON.parse(line);
      const value = await ops[command.op](command);
      answer = { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      answer = { ok: false, error: String(error && error.message || error) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  });
});
lines.on("close", () => {
  queue.then(() => ops.quit()).finally(() => process.exit(0));
});
