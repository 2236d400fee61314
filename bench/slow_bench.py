#!/usr/bin/python3
"""The end-to-end checks that take minutes (the largest disks the installer's layouts
allow), kept out of the test run: `./halvex bench slow` runs them and prints how long they
took."""

import subprocess
import sys
import time

from benchlib import REPO


def main():
    start = time.perf_counter()
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             "--slow", "-m", "slow", str(REPO / "tests" / "e2e")])
    print(f"slow end-to-end checks: {time.perf_counter() - start:.0f} s, "
          f"{'passed' if result.returncode == 0 else 'FAILED'}", flush=True)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
