"""Shared by the browser tests: named checks, the site served on loopback, a
sound server and a session bus of the test's own, velmora-plan's picture and
velmora-render's night, and one small driver face over the engines (Selenium
for Chromium and WebKit, WebDriver BiDi through puppeteer-core for Firefox)."""
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib

RATE = 32000
HERE = os.path.dirname(os.path.abspath(__file__))


# Option words as a new user may put them in the address (already encoded):
# each leaves a page that loads, plays with "m1" (and what else fits), and
# says in one line whether it left some out.
BAD_WORDS = [
    ("700 euro signs (2100 bytes)", "m1+" + "%E2%82%AC" * 700, True),
    ("10,000 characters", "m1+" + "a" * 10000, True),
    ("a lone surrogate's bytes", "m1+%ED%A0%80", True),
    ("a NUL", "m1+a%00b", True),
    ("a sequence cut short", "m1+%E2%82", True),
    ("2047 bytes with the terminator's room", "m1+" + "a" * 2044, False),
    ("2048 bytes", "m1+" + "a" * 2045, True),
]
REFUSED = "Option words left out"


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, name, ok, detail=""):
        print(("ok: " if ok else "FAIL: ") + name + ("" if ok or not detail else f" ({detail})"),
              flush=True)
        if not ok:
            self.failures.append(name)
        return ok

    def note(self, text):
        print("  note: " + text, flush=True)


def wait_for(predicate, seconds):
    """The predicate's first true value within `seconds`, else None."""
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value or None
        time.sleep(0.1)


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site):
    """The site on loopback (a secure context): (server, base address)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(_Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


def png_pixels(path):
    """RGB bytes of an 8-bit RGB PNG without filters, as velmora-plan writes it."""
    data = open(path, "rb").read()
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            width = struct.unpack(">I", data[at + 8:at + 12])[0]
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    return b"".join(raw[i + 1:i + stride] for i in range(0, len(raw), stride))


def plan_picture(plan, work, words):
    path = os.path.join(work, "chart.png")
    subprocess.run([plan, "--chart", path, "--"] + words, check=True, capture_output=True)
    return png_pixels(path)


def render_night(render, words, seconds=300):
    """velmora-render's programme for `words`, and where its sound begins
    (a sample before its first pulse)."""
    night = subprocess.run([render, "--quiet", "--format", "raw", "--out", "-", "--"] + words,
                           capture_output=True, check=True).stdout[:RATE * seconds]
    return night, next(i for i, b in enumerate(night) if b != 128) - 1


class Sound:
    """A PulseAudio server of the test's own with a null sink, and a session
    bus of its own (with DISPLAY set and no bus, clients would launch one
    that outlives the test). `env` is for everything started against them;
    nothing is left running after stop()."""

    def __init__(self, work, server=True):
        self.env = dict(os.environ, HOME=os.path.join(work, "home"),
                        XDG_RUNTIME_DIR=os.path.join(work, "run"),
                        PULSE_CLIENTCONFIG=os.path.join(work, "client.conf"))
        self.env.pop("PULSE_SERVER", None)
        os.makedirs(self.env["HOME"], exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        with open(self.env["PULSE_CLIENTCONFIG"], "w") as f:
            f.write("autospawn = no\n")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        self.running = False
        if server:
            self.up()

    def up(self):
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=night rate=48000 channels=1"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        self.running = bool(wait_for(lambda: subprocess.run(
            ["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 10))
        return self.running

    def stop(self):
        if self.running:
            subprocess.run(["pulseaudio", "-k"], env=self.env, capture_output=True)
            self.running = False
        if self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(5)


class Bidi:
    """Firefox over WebDriver BiDi (tests/bidi/bridge.cjs, puppeteer-core)."""

    def __init__(self, executable, profile, env, prefs=None):
        self.process = subprocess.Popen(["node", os.path.join(HERE, "bidi", "bridge.cjs")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=env)
        self._call("launch", executable=executable, profile=profile, prefs=prefs or {}, env=env)

    def _call(self, op, **fields):
        self.process.stdin.write(json.dumps(dict(fields, op=op)) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline() or '{"ok": false, "error": "gone"}')
        if not answer["ok"]:
            raise RuntimeError(f"firefox: {op}: {answer['error']}")
        return answer["value"]

    def get(self, url):
        self._call("goto", url=url)

    def execute_script(self, body, *args):
        return self._call("eval", body=body, args=list(args))

    def click(self, selector):
        self._call("click", selector=selector)

    def key(self, name):
        self._call("key", key=name)

    def console_errors(self):
        return self._call("logs")

    def quit(self):
        try:
            self._call("quit")
        finally:
            self.process.stdin.close()
            self.process.wait(20)


class Selenium:
    """Chromium or WebKit through Selenium, with the same face."""

    KEYS = {"Enter": "\ue007", "ArrowUp": "\ue013", "ArrowDown": "\ue015", " ": " "}

    def __init__(self, driver):
        self.driver = driver

    def get(self, url):
        self.driver.get(url)

    def execute_script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def click(self, selector):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.CSS_SELECTOR, selector).click()

    def key(self, name):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(self.KEYS[name]).perform()

    def console_errors(self):
        return []  # the page's own record (velmoraTest.errors) holds them in every engine

    def quit(self):
        self.driver.quit()


def webkit(env):
    """WebKitGTK's MiniBrowser through WebKitWebDriver (under the X display in env)."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    options = Options()
    options.binary_location = minibrowser()
    options.add_argument("--automation")
    saved = dict(os.environ)
    os.environ.update(env)  # the driver and its browser take the test's display and sound
    try:
        return Selenium(webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"),
                                            options=options))
    finally:
        os.environ.clear()
        os.environ.update(saved)


def minibrowser():
    for lib in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        path = os.path.join(lib, "webkit2gtk-4.1", "MiniBrowser")
        if os.path.exists(path):
            return path
    return None


def temporary(prefix):
    return tempfile.mkdtemp(prefix=prefix)
