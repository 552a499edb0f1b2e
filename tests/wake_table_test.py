#!/usr/bin/python3
"""Wake by a time, against a search of our own: for a table of clocks, wake
times and time zones (across midnight, a wake time minutes away, one 23 hours
away, both daylight-saving changes where a zone has them, a wake time the
clock skips), velmora-plan --wake chooses the plan that a search over the 42
settings with velmora-plan's own lengths (--all) chooses: the latest finish at
or before the wake time, more cycles between equal finishes; or, when none
finishes in time, the shortest and a line that says by how much.

  wake_table_test.py VELMORA-PLAN
"""
import datetime
import json
import os
import subprocess
import sys
import zoneinfo

PLAN = sys.argv[1]
MOON = 1  # the word m1 fixes the moon factor
UTC = datetime.timezone.utc

lengths = {(row["remCount"], row["timePlus"]): row["planMinutes"]
           for row in json.loads(subprocess.run([PLAN, "--all", "--json"], check=True,
                                                capture_output=True, text=True).stdout)
           if row["moonFactor"] == MOON}
assert len(lengths) == 42, len(lengths)


def seconds_to_wake(now, wake, zone):
    """The next instant after `now` whose local time in `zone` is `wake`, by
    the calendar: the first day on which that wall time exists and is later."""
    tz = zoneinfo.ZoneInfo(zone)
    hour, minute = map(int, wake.split(":"))
    today = now.astimezone(tz).date()
    for days in range(3):
        wall = datetime.datetime.combine(today + datetime.timedelta(days=days),
                                         datetime.time(hour, minute), tzinfo=tz)
        if wall.astimezone(UTC).astimezone(tz).replace(tzinfo=None) != wall.replace(tzinfo=None):
            continue  # skipped by the clock that day
        if wall > now:
            return (wall - now).total_seconds()
    raise AssertionError("no wake time within three days")


def expected(seconds):
    fits = [(m, r, t) for (r, t), m in lengths.items() if m * 60 <= seconds]
    if fits:
        m, r, t = max(fits)
        return r, t, 0
    m, r, t = min((m, -r, t) for (r, t), m in lengths.items())
    return -r, t, m * 60 - seconds


CASES = [  # (clock, wake, zone, what)
    ("2026-12-13T21:00:00Z", "06:30", "UTC", "across midnight"),
    ("2026-12-13T21:00:00Z", "21:05", "UTC", "minutes away: too soon for any plan"),
    ("2026-12-13T21:00:00Z", "20:00", "UTC", "23 hours away"),
    ("2026-12-13T21:00:00Z", "21:00", "UTC", "the clock's own minute: the next day's"),
    ("2026-12-13T22:10:30Z", "07:45", "Asia/Kolkata", "a zone half an hour off"),
    ("2026-03-28T21:00:00Z", "06:30", "Europe/Berlin", "the night the clocks go forward"),
    ("2026-10-24T20:00:00Z", "06:00", "Europe/Berlin", "the night the clocks go back"),
    ("2026-03-08T03:30:00Z", "07:00", "America/New_York", "forward, in another zone"),
    ("2026-03-28T21:00:00Z", "02:30", "Europe/Berlin", "a wake time the clock skips"),
]

failures = 0
for clock, wake, zone, what in CASES:
    now = datetime.datetime.fromisoformat(clock.replace("Z", "+00:00"))
    run = subprocess.run([PLAN, "--at", clock, "--wake", wake, "--json", "--", "m1"],
                         capture_output=True, text=True, env=dict(os.environ, TZ=zone))
    got = json.loads(run.stdout) if run.returncode == 0 else {}
    r, t, late = expected(seconds_to_wake(now, wake, zone))
    ok = (got.get("remCount"), got.get("timePlus")) == (r, t)
    said = "min after" in run.stderr
    ok = ok and said == (late > 0)
    if late > 0:
        ok = ok and f"finishes {int((late + 59) // 60)} min after {wake}" in run.stderr
    print(("ok: " if ok else "FAIL: ") + f"{what} ({clock}, wake {wake} {zone}): "
          f"{got.get('remCount')} cycles, time+ {got.get('timePlus')}, "
          f"{got.get('planMinutes')} min; wanted {r}, {t}" + (f", late {late / 60:.0f} min" if late else ""))
    if not ok:
        print("  stderr: " + run.stderr.strip())
        failures += 1
print("FAILED" if failures else "all passed")
sys.exit(1 if failures else 0)
