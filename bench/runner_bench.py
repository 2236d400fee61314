#!/usr/bin/python3
"""What running the shipped executables through halvex-run costs against the host build:
the price of one kernel call (100,000 clock_ticks calls: a function call into the host
kernel against a ptrace stop with the registers read and written), and what a user of the
editor feels: the first screen of a 1.5 MiB file and the answer to one key (Page Down)."""

import os
import statistics
import sys
import time

from benchlib import REPO, SCRATCH, paired_wall_seconds, report
from vemmit_bench import PAGE_DOWN, Terminal, first_screen_done, generate_rust, time_to_first_screen

CALLS = 100_000
RUNS = 5
KEYS = 20
RUNNER = REPO / "build/host/tools/halvex-run"


def key_seconds(argv, lines):
    """Median time from a Page Down key to the redrawn screen."""
    terminal = Terminal(argv, SCRATCH)
    try:
        terminal.wait_until(first_screen_done(lines))
        terminal.wait_quiet()
        times = []
        for _ in range(KEYS):
            top = terminal.screen.display[0]
            start = time.perf_counter()
            os.write(terminal.master, PAGE_DOWN)
            terminal.wait_until(lambda screen: screen.display[0] != top)
            times.append(time.perf_counter() - start)
            terminal.wait_quiet()
        return statistics.median(times)
    finally:
        terminal.close()


def main():
    host = [str(REPO / "build/host/tests-bin/probe"), "ticks", str(CALLS)]
    runner = [str(RUNNER), str(REPO / "build/halvex/tests-bin/probe"), "ticks", str(CALLS)]
    ours, peer = paired_wall_seconds(runner, host, runs=RUNS)
    report("kernel calls per second, runner vs host build", CALLS / ours, CALLS / peer,
           "host-build", "calls/s", higher_is_better=True)

    SCRATCH.mkdir(parents=True, exist_ok=True)
    path = SCRATCH / "runner-bench.rs"
    lines = generate_rust(path)
    host_vemmit = [str(REPO / "build/host/bin/vemmit"), path.name]
    runner_vemmit = [str(RUNNER), str(REPO / "build/halvex/bin/vemmit"), path.name]
    runner_first = statistics.median(time_to_first_screen(runner_vemmit, lines) for _ in range(RUNS))
    host_first = statistics.median(time_to_first_screen(host_vemmit, lines) for _ in range(RUNS))
    report("vemmit first screen of 1.5 MiB, runner vs host build (ms)", runner_first * 1000,
           host_first * 1000, "host-build", "ms")
    runner_key = key_seconds(runner_vemmit, lines)
    host_key = key_seconds(host_vemmit, lines)
    report("vemmit Page Down, runner vs host build (ms)", runner_key * 1000, host_key * 1000,
           "host-build", "ms")
    path.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main())
