#!/usr/bin/python3
"""The page as the system's own media controls see it: Chromium (not
headless, under Xvfb) publishes a page's Media Session on Linux as an MPRIS
player on the session bus, as a phone's lock screen shows it. With a bus,
a sound server and a display of the test's own:

- the player is titled "Velmora"; during a night its length is the night's
  (velmora-plan's planMinutes) and its position moves;
- MPRIS Pause: status "Paused", and the processor hands over silence;
- MPRIS PlayPause (a lock screen's or a headset's one button): status
  "Playing", and the programme plays where the clock says.

  web_mpris_e2e.py SITE VELMORA-PLAN VELMORA-RENDER
Exit 77 when Chromium, its driver, Selenium or the D-Bus tools are missing.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_lib  # noqa: E402
from web_lib import RATE, wait_for  # noqa: E402

SITE, PLAN, RENDER = sys.argv[1:4]
for tool in ("chromium", "chromedriver", "Xvfb", "dbus-daemon", "dbus-send", "pulseaudio", "pactl"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed")
        sys.exit(77)
try:
    from selenium import webdriver
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

WORDS = ["m1"]
PLAYER = "org.mpris.MediaPlayer2.Player"
check = web_lib.Checks()
work = web_lib.temporary("velmora-mpris-")
server, base = web_lib.serve(SITE)
sound = web_lib.Sound(work)
xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "800x700x24",
                         "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                        text=True)
env = dict(sound.env, DISPLAY=":" + xvfb.stdout.readline().strip())


def bus(*args):
    return subprocess.run(["dbus-send", "--session", "--print-reply"] + list(args), env=env,
                          capture_output=True, text=True).stdout


def player_name():
    names = bus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.ListNames")
    return next(iter(re.findall(r'"(org\.mpris\.MediaPlayer2\.[^"]+)"', names)), None)


def get(name, prop):
    return bus("--dest=" + name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
               "string:" + PLAYER, "string:" + prop)


def status(name):
    found = re.search(r'string "(\w+)"', get(name, "PlaybackStatus"))
    return found.group(1) if found else None


def metadata(name, key):
    text = get(name, "Metadata")
    at = text.find(f'"{key}"')
    found = re.search(r'(?:string|int64) "?([^"\n]*)"?', text[at + len(key) + 2:]) if at >= 0 else None
    return found.group(1).strip() if found else None


def position(name):
    found = re.search(r"int64 (-?\d+)", get(name, "Position"))
    return int(found.group(1)) if found else None


def call(name, method):
    bus("--dest=" + name, "/org/mpris/MediaPlayer2", PLAYER + "." + method)


def samples():
    chunks = driver.execute_script(
        "return velmoraTest.samples.filter(c => c.context === 0)"
        ".map(c => [c.frame, btoa(String.fromCharCode(...c.bytes))])")
    return b"".join(base64.b64decode(c[1]) for c in chunks)


driver = None
try:
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--no-sandbox", "--disable-gpu", "--window-size=800,700", "--no-first-run",
                 "--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
                 "--disable-component-update", f"--user-data-dir={work}/profile"):
        options.add_argument(flag)
    saved = dict(os.environ)
    os.environ.update(env)  # chromedriver and Chromium take the test's display, bus and sound
    try:
        driver = webdriver.Chrome(options=options)
    finally:
        os.environ.clear()
        os.environ.update(saved)

    driver.get(base + "?test&words=" + "+".join(WORDS))
    check("the page loads", wait_for(lambda: driver.execute_script(
        "return !!(window.velmoraTest && velmoraTest.ready)"), 15))
    driver.execute_script("document.getElementById('picture').click()")
    check("the sound starts", wait_for(lambda: driver.execute_script(
        "return velmoraTest.running() === 'running' && !!velmoraTest.state"), 10))
    name = wait_for(player_name, 10)
    check("an MPRIS player is on the session bus", bool(name))
    name = name or "none"
    check("the player is titled Velmora", metadata(name, "xesam:title") == "Velmora",
          metadata(name, "xesam:title"))
    driver.execute_script("velmoraTest.record(true)")
    driver.execute_script("document.getElementById('night').click()")
    plan = json.loads(subprocess.run([PLAN, "--json", "--"] + WORDS, capture_output=True,
                                     text=True, check=True).stdout)
    length = plan["planMinutes"] * 60 * 10**6
    check(f"during a night the player's length is the night's ({plan['planMinutes']} min)",
          wait_for(lambda: metadata(name, "mpris:length") == str(length), 10),
          metadata(name, "mpris:length"))
    night, start = web_lib.render_night(RENDER, WORDS)

    def programme():
        data = samples()
        at = data.find(night[start:start + 20 * 1776])
        return (at, data) if at >= 0 else None
    found = wait_for(programme, 30)
    check("the programme plays", bool(found))
    at = found[0] if found else 0
    first = position(name)
    time.sleep(3)
    later = position(name)
    check(f"its position moves ({first} to {later} us, of {length})",
          first is not None and later is not None and first < later < length)

    call(name, "Pause")
    check("MPRIS Pause: the player says Paused", wait_for(lambda: status(name) == "Paused", 5),
          status(name))
    paused_from = len(samples())
    time.sleep(4)
    quiet = samples()[paused_from + RATE // 2:]
    check(f"and the sound is silent ({len(quiet) / RATE:.1f} s handed over, all silence)",
          len(quiet) >= 2 * RATE and max(quiet) == 128 and min(quiet) == 128)

    call(name, "PlayPause")
    check("MPRIS PlayPause: the player says Playing", wait_for(lambda: status(name) == "Playing", 5),
          status(name))
    resumed_from = len(samples())

    def heard():
        data = samples()
        k = next((k for k in range(resumed_from, len(data) - RATE) if data[k] != 128), None)
        return None if k is None else (k, data)
    k, data = wait_for(heard, 15) or (resumed_from, b"")
    # Nothing was skipped: the paused seconds were handed over, in silence.
    wanted = start + (k - at)
    piece = data[k:k + RATE]
    where = night.find(piece, max(start, wanted - 3 * RATE)) if piece else -1
    check(f"and the programme plays where the clock says ({(where - wanted) / RATE:+.2f} s)",
          where >= 0 and abs(where - wanted) <= 2 * RATE)
    problems = driver.execute_script("return velmoraTest.errors")
    check("no errors in the console", not problems, "; ".join(map(str, problems))[:300])
finally:
    if driver:
        driver.quit()
    server.shutdown()
    sound.stop()
    xvfb.terminate()
    xvfb.wait(5)
    shutil.rmtree(work, ignore_errors=True)
print("FAILED: " + ", ".join(check.failures) if check.failures else "all passed")
sys.exit(1 if check.failures else 0)
