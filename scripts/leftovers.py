#!/usr/bin/env python3
"""Processes the tests left running.

  scripts/leftovers.py TOKEN    lists the processes still running whose
                                environment holds VELMORA_TEST_RUN=TOKEN (set by
                                scripts/test.sh for everything the tests start),
                                the caller and its ancestors aside; exit 1 if
                                there are any
"""
import os
import sys


def main():
    if len(sys.argv) != 2 or not sys.argv[1]:
        sys.exit(__doc__.strip())
    mark = b"VELMORA_TEST_RUN=" + sys.argv[1].encode()
    parents, lines, marked = {}, {}, set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            with open(f"/proc/{name}/cmdline", "rb") as f:
                lines[pid] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open(f"/proc/{name}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    marked.add(pid)
        except OSError:
            continue
        parents[pid] = int(stat[stat.rindex(")") + 2:].split()[1])
    own = set()
    pid = os.getpid()
    while pid in parents and pid not in own:
        own.add(pid)
        pid = parents[pid]
    left = sorted(pid for pid in marked - own if lines.get(pid))
    for pid in left:
        print(f"left running by the tests: {pid} {lines[pid]}")
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
