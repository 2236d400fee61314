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
    known = [s.name[: -len("_bench.py")] for s in scripts]
    unknown = [name for name in names if name not in known]
    if unknown:
        print(f"bench: no benchmark named {' '.join(unknown)}; the benchmarks are: "
              f"{' '.join(known)}", file=sys.stderr)
        return 2
    if names:
        scripts = [s for s, name in zip(scripts, known) if name in names]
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
