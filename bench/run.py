#!/usr/bin/python3
"""Runs the benchmarks: every bench/*_bench.py, or those named on the command line
(`./halvex bench copy digest`). Each prints our figure, the peer's figure measured in the
same run, and their ratio."""

import os
import selectors
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
# After this long without a line from a benchmark, a line says it is still running.
QUIET_SECONDS = 30


def run_one(script, name, position, total):
    """Runs one benchmark with its output passed through; while it prints nothing, a line
    every QUIET_SECONDS says which benchmark is running and for how long. Its status."""
    print(f"== {name} ({position}/{total})", flush=True)
    start = time.monotonic()
    process = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    while True:
        if not selector.select(timeout=QUIET_SECONDS):
            print(f"   {name}: still running, {time.monotonic() - start:.0f} s so far",
                  flush=True)
            continue
        data = os.read(process.stdout.fileno(), 65536)
        if not data:
            break
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
    status = process.wait()
    print(f"== {name}: {'done' if status == 0 else 'FAILED'} in "
          f"{time.monotonic() - start:.0f} s", flush=True)
    return status


def main(names):
    scripts = sorted(BENCH.glob("*_bench.py"))
    known = [s.name[: -len("_bench.py")] for s in scripts]
    unknown = [name for name in names if name not in known]
    if unknown:
        print(f"bench: no benchmark named {' '.join(unknown)}; the benchmarks are: "
              f"{' '.join(known)}", file=sys.stderr)
        return 2
    if names:
        scripts = [s for s, name in zip(scripts, known) if name in names]
    failed = []
    for position, script in enumerate(scripts, 1):
        name = script.name[: -len("_bench.py")]
        if run_one(script, name, position, len(scripts)) != 0:
            failed.append(script.name)
    if failed:
        print(f"bench: failed: {' '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
