#!/usr/bin/python3
"""The cost of a kernel call through halvex-run against the host build: 100,000
clock_ticks calls, the host build (a function call into the host kernel) against the Halvex
executable under the runner (a ptrace stop, the registers read and written)."""

import sys

from benchlib import REPO, paired_wall_seconds, report

CALLS = 100_000


def main():
    host = [str(REPO / "build/host/tests-bin/probe"), "ticks", str(CALLS)]
    runner = [str(REPO / "build/host/tools/halvex-run"), str(REPO / "build/halvex/tests-bin/probe"),
              "ticks", str(CALLS)]
    ours, peer = paired_wall_seconds(runner, host, runs=5)
    report("kernel calls per second, runner vs host build", CALLS / ours, CALLS / peer,
           "host-build", "calls/s", higher_is_better=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
