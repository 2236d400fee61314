"""Shared pieces of the benchmarks: timing whole commands over several runs and printing
our figure beside the peer's with their ratio. The machines are shared and noisy, so each
figure is the median of several runs, taken in turn with the peer's."""

import statistics
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
HOST_BIN = REPO / "build" / "host" / "bin"
HOST_TESTS_BIN = REPO / "build" / "host" / "tests-bin"
SCRATCH = REPO / "build" / "bench-scratch"


def wall_seconds(command, runs=5, setup=None):
    """Median wall time of `command` over `runs` runs; `setup` runs untimed before each."""
    times = []
    for _ in range(runs):
        if setup:
            setup()
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def paired_wall_seconds(ours, peer, runs=5, setup=None):
    """Medians of our command and the peer's, run in turn (A B A B ...) so that a drift of
    the machine's speed affects both alike; `setup` runs untimed before each pair."""
    ours_times, peer_times = [], []
    for _ in range(runs):
        if setup:
            setup()
        for command, times in ((ours, ours_times), (peer, peer_times)):
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
    return statistics.median(ours_times), statistics.median(peer_times)


def report(what, ours, peer, peer_name, unit, higher_is_better=False):
    """One line: our figure, the peer's, and ours relative to the peer's (above 1 means we
    are better, whichever way the unit runs)."""
    ratio = ours / peer if higher_is_better else peer / ours
    print(f"{what}: ours {ours:.3f} {unit}, {peer_name} {peer:.3f} {unit}, "
          f"speed ratio ours/{peer_name} {ratio:.3g}x", flush=True)
