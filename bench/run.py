#!/usr/bin/python3
"""Runs the benchmarks: every bench/*_bench.py, or those named on the command line
(`./halvex bench copy digest`). Each prints our figure, the peer's figure measured in the
same run, and their ratio."""

import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent


def main(names):
    scripts = sorted(BENCH.glob("*_bench.py"))
    if names:
        scripts = [s for s in scripts if s.name[: -len("_bench.py")] in names]
        if not scripts:
            print(f"bench: no benchmark named {' '.join(names)}", file=sys.stderr)
            return 2
    failed = []
    for script in scripts:
        print(f"== {script.name[: -len('_bench.py')]}", flush=True)
        if subprocess.run([sys.executable, str(script)]).returncode != 0:
            failed.append(script.name)
    if failed:
        print(f"bench: failed: {' '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
