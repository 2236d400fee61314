#!/usr/bin/python3
"""Long random runs of the commands vim users reach for, typed into vemmit and into vim
(tests/e2e/vim_peer.py), the file and the cursor compared after every command. Prints, for
each fixed seed, how many of its commands the two editors agreed on before the first
difference, and that difference; the end-to-end test runs a short sample of the same.
Where they part, it is one of the places where the editor keeps its own rule (a count before
i, a, o or C, the indentation of a line of only blanks, the cursor after pasting text with a
line break, ...) or a fault to look at: the printed difference shows which."""

import shutil
import sys
import tempfile
import time
from pathlib import Path

from benchlib import REPO, SCRATCH

sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402
from vim_peer import random_run  # noqa: E402

SEEDS = range(1000, 1008)
COMMANDS = 600


def main():
    harness.set_kind("host")
    SCRATCH.mkdir(parents=True, exist_ok=True)
    agreed_total, parted = 0, 0
    start = time.perf_counter()
    for seed in SEEDS:
        directory = Path(tempfile.mkdtemp(dir=SCRATCH))
        try:
            difference = random_run(directory, seed, COMMANDS)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        if difference is None:
            agreed = COMMANDS
            print(f"seed {seed}: all {COMMANDS} commands agree with vim", flush=True)
        else:
            parted += 1
            agreed = int(difference.split()[2])
            print(f"seed {seed}: {agreed} of {COMMANDS} commands agree with vim, then\n"
                  f"  {difference.splitlines()[0][:300]}\n  {difference.splitlines()[1]}\n"
                  f"  {difference.splitlines()[2]}", flush=True)
        agreed_total += agreed
    print(f"vemmit and vim agree on {agreed_total} of {COMMANDS * len(SEEDS)} random commands "
          f"({len(SEEDS) - parted} of {len(SEEDS)} runs whole), "
          f"{time.perf_counter() - start:.0f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
