#!/usr/bin/env python3
"""Processes the tests left running.

  scripts/leftovers.py --before FILE   notes the processes there are now
  scripts/leftovers.py --after FILE    lists those started since that are
                                       still running and are not the caller's
                                       own (its descendants); exit 1 if there
                                       are any
"""
import os
import sys


def processes():
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            with open(f"/proc/{name}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(name)] = (int(fields[1]), int(fields[19]), line)  # ppid, start time, argv
    return table


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--before", "--after"):
        sys.exit(__doc__.strip())
    table = processes()
    if sys.argv[1] == "--before":
        with open(sys.argv[2], "w") as f:
            f.writelines(f"{pid} {start}\n" for pid, (_, start, _) in table.items())
        return 0
    with open(sys.argv[2]) as f:
        before = {tuple(map(int, line.split())) for line in f if line.strip()}
    # The caller's own: what descends from it now (this script, at least).
    caller = os.getppid()
    def descends(pid):
        seen = set()
        while pid in table and pid not in seen:
            if pid == caller:
                return True
            seen.add(pid)
            pid = table[pid][0]
        return False
    left = [(pid, line) for pid, (_, start, line) in table.items()
            if (pid, start) not in before and not descends(pid) and line]
    for pid, line in sorted(left):
        print(f"left running by the tests: {pid} {line}")
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
