#!/usr/bin/python3
"""The web page in the engines phones use besides Chromium's: Firefox (Gecko,
driven over WebDriver BiDi) and WebKit (every browser on an iPhone; WebKitGTK's
MiniBrowser under Xvfb), each one browser for all its cases, its sound through
a PulseAudio server of the test's own:

- picture: the start-up picture is velmora-plan --chart's, pixel for pixel;
- gesture: a click on the picture starts the sound;
- samples: after Enter, the 8-bit samples the processor hands over (its own
  record, before the browser's conversion) are velmora-render's programme
  byte for byte;
- suspend: a context suspended for 10 s comes back with the programme where
  the clock says;
- no console errors.
Firefox also, in a second browser started with no sound server (Firefox
takes its sound server when it starts, so one that comes later is not
heard until it starts again): the page says so in one line within 6 s and
the rows go on by the clock.

  web_engines_e2e.py ENGINE SITE VELMORA-PLAN VELMORA-RENDER     (ENGINE: firefox | webkit)
Exit 77 when the engine or its driver is missing.
"""
import base64
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_lib  # noqa: E402
from web_lib import RATE, wait_for  # noqa: E402

ENGINE, SITE, PLAN, RENDER = sys.argv[1:5]
NEEDS = {"firefox": ["firefox-esr", "node", "pulseaudio", "pactl", "dbus-daemon"],
         "webkit": ["WebKitWebDriver", "Xvfb", "pulseaudio", "pactl", "dbus-daemon"]}[ENGINE]
for tool in NEEDS:
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed")
        sys.exit(77)
if ENGINE == "firefox" and not os.path.isdir(os.path.join(web_lib.HERE, "bidi", "node_modules")):
    print("SKIP: puppeteer-core is not installed (npm ci in tests/bidi; scripts/setup.sh --tests)")
    sys.exit(77)
if ENGINE == "webkit" and not web_lib.minibrowser():
    print("SKIP: WebKitGTK's MiniBrowser is not installed")
    sys.exit(77)
if not os.path.exists(os.path.join(SITE, "velmora-audio.wasm")):
    print(f"SKIP: no web site in {SITE}")
    sys.exit(77)

check = web_lib.Checks()
work = web_lib.temporary(f"velmora-{ENGINE}-")
server, base = web_lib.serve(SITE)
xvfb = None
sound = web_lib.Sound(work)
env = dict(sound.env)
if ENGINE == "webkit":
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "800x700x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    env["DISPLAY"] = ":" + xvfb.stdout.readline().strip()
else:
    env.pop("DISPLAY", None)


def open_page(words):
    browser.get(base + "?test&words=" + "+".join(words))
    return wait_for(lambda: browser.execute_script(
        "return !!(window.velmoraTest && velmoraTest.ready)"), 15)


def js(body, *args):
    return browser.execute_script(body, *args)


def samples():
    """The processor's record: (first frame, bytes)."""
    chunks = js("return velmoraTest.samples.filter(c => c.context === 0)"
                ".map(c => [c.frame, btoa(String.fromCharCode(...c.bytes))])")
    if not chunks:
        return 0, b""
    return chunks[0][0], b"".join(base64.b64decode(c[1]) for c in chunks)


def errors():
    return (js("return velmoraTest.errors") or []) + browser.console_errors()


def firefox(environment, profile):
    # Autoplay as the other engines' tests have it; the gestures are real clicks anyway.
    return web_lib.Bidi(shutil.which("firefox-esr"), os.path.join(work, profile), environment,
                        prefs={"media.autoplay.default": 0, "media.autoplay.blocking_policy": 0})


browser = None
try:
    browser = firefox(env, "profile") if ENGINE == "firefox" else web_lib.webkit(env)

    def m1_picture(load):
        """The page's start-up picture after `load`, and velmora-plan's for m1
        of the same minute (the TIMER row shows the clock's): the one made
        before the page or the one after, whichever matches."""
        before = web_lib.plan_picture(PLAN, work, ["m1"])
        loaded = load()
        rgba = js("return velmoraTest.pixels()")
        shown = bytes(v for i, v in enumerate(rgba or []) if i % 4 != 3)
        if shown == before:
            return loaded, shown, before
        return loaded, shown, web_lib.plan_picture(PLAN, work, ["m1"])

    loaded, shown, wanted = m1_picture(lambda: open_page(["m1"]))
    check(f"{ENGINE}: the page loads", bool(loaded))
    check(f"{ENGINE}: the start-up picture is velmora-plan's, pixel for pixel", shown == wanted,
          f"{sum(shown[i:i + 3] != wanted[i:i + 3] for i in range(0, min(len(shown), len(wanted)), 3))} pixels differ")

    # Two of the words an address may hold that no instance could: refused
    # in a line, "m1" kept.
    for name, query, _ in web_lib.BAD_WORDS[::3][:2]:
        def load():
            browser.get(base + "?test&words=" + query)
            return wait_for(lambda: js("return !!(window.velmoraTest && velmoraTest.ready)"), 15)
        loaded, shown, wanted = m1_picture(load)
        notice = js("return document.getElementById('notice').textContent") or ""
        check(f"{ENGINE}: words of {name}: the page loads, says what it left out and plays m1",
              bool(loaded) and web_lib.REFUSED in notice and shown == wanted, notice[:200])
    open_page(["m1"])

    browser.click("#picture")
    check(f"{ENGINE}: a click starts the sound", wait_for(
        lambda: js("return velmoraTest.running() === 'running' && !!velmoraTest.state"), 15),
        js("return document.getElementById('line').textContent"))

    # Enter: the programme, through the processor's own record.
    js("velmoraTest.record(true)")
    wait_for(lambda: samples()[1], 5)
    browser.click("#night")
    night, first = web_lib.render_night(RENDER, ["m1"])
    found = [None]

    def programme():
        start, data = samples()
        at = data.find(night[first:first + 20 * 1776])
        found[0] = (start, at, data) if at >= 0 else None
        return found[0]
    check(f"{ENGINE}: the programme is recorded after Enter", wait_for(programme, 30))
    if found[0]:
        _, at, _ = found[0]

        def twenty():
            data = samples()[1]
            return len(data) - at >= 20 * RATE and data
        data = wait_for(twenty, 40) or b""
        n = min(len(data) - at, len(night) - first)
        check(f"{ENGINE}: {n / RATE:.1f} s of programme equal velmora-render's byte for byte",
              n >= 15 * RATE and data[at:at + n] == night[first:first + n])

        # Suspended for 10 s: the night goes on by the clock.
        before = len(samples()[1])
        suspended_at = time.time()
        js("velmoraTest.suspend()")
        check(f"{ENGINE}: the context is suspended",
              wait_for(lambda: js("return velmoraTest.running()") == "suspended", 5))
        time.sleep(10)
        js("velmoraTest.resume()")

        def heard():
            data = samples()[1]
            k = next((k for k in range(before, len(data) - RATE) if data[k] != 128), None)
            return None if k is None else (k, data)
        k, data = wait_for(heard, 15) or (before, b"")
        # The time the night skipped since the programme began (an absence
        # before it, as a loaded machine may make, moved nothing recorded here).
        recorded_from = found[0][0]
        away = js("return velmoraTest.away") or []
        skipped = sum(a["frames"] for a in away if a["frame"] >= recorded_from + at)
        wanted_at = first + (k - at) + int(skipped)
        piece = data[k:k + RATE]
        where = night.find(piece, max(first, wanted_at - 3 * RATE)) if piece else -1
        check(f"{ENGINE}: after 10 s suspended the programme plays where the clock says "
              f"({(where - wanted_at) / RATE:+.2f} s, {time.time() - suspended_at:.0f} s on)",
              where >= 0 and abs(where - wanted_at) <= 2 * RATE)

    # A reload in the middle of the programme: the same night comes back.
    browser.get(base + "?test&words=m1")
    check(f"{ENGINE}: a reload in the programme: the page loads", bool(wait_for(
        lambda: js("return !!(window.velmoraTest && velmoraTest.ready)"), 20)))
    notice = js("return document.getElementById('notice').textContent") or ""
    check(f"{ENGINE}: a reload: tonight's night goes on, its picture at once",
          "Tonight's night goes on (started " in notice and
          js("return document.getElementById('night').textContent") == "Stop night", notice[:200])
    browser.click("#picture")
    check(f"{ENGINE}: a reload: the sound comes back with a click", wait_for(
        lambda: js("return velmoraTest.running() === 'running' && !!velmoraTest.state"), 15))

    problems = errors()
    check(f"{ENGINE}: no errors in the console", not problems, "; ".join(map(str, problems))[:300])

    if ENGINE == "firefox":
        # No sound device: said within 6 s, the night going on by the clock.
        browser.quit()
        browser = None
        silent = dict(env, PULSE_SERVER="unix:" + os.path.join(work, "no-server"))
        browser = firefox(silent, "profile-silent")
        check("firefox, no sound server: the page loads", bool(open_page(["m1"])))
        browser.click("#picture")
        started = time.monotonic()
        said = wait_for(lambda: "No sound device" in js(
            "return document.getElementById('line').textContent"), 8)
        check(f"firefox, no sound server: the page says so ({time.monotonic() - started:.1f} s)",
              bool(said) and time.monotonic() - started <= 6.5,
              js("return document.getElementById('line').textContent"))
        wait_for(lambda: js("return velmoraTest.playedMs()") > 0, 5)
        since_ms, since = js("return velmoraTest.playedMs()"), time.monotonic()
        time.sleep(8)
        moved = (js("return velmoraTest.playedMs()") - since_ms) / 1000
        check(f"firefox, no sound server: the rows go on by the clock ({moved:.0f} s in "
              f"{time.monotonic() - since:.0f} s)", abs(moved - (time.monotonic() - since)) <= 2.5)
        browser.click("#night")
        check("firefox, no sound server: Enter starts the night all the same", wait_for(
            lambda: js("return document.getElementById('night').textContent") == "Stop night", 15))
        problems = errors()
        check("firefox, no sound server: no errors in the console", not problems,
              "; ".join(map(str, problems))[:300])
finally:
    if browser:
        browser.quit()
    server.shutdown()
    sound.stop()
    if xvfb:
        xvfb.terminate()
        xvfb.wait(5)
    shutil.rmtree(work, ignore_errors=True)
print("FAILED: " + ", ".join(check.failures) if check.failures else "all passed")
sys.exit(1 if check.failures else 0)
