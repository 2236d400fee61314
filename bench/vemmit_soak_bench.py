#!/usr/bin/python3
"""The editor's random-command soak at length: thousands of commands (counts, operators and
motions, paste, undo and redo, Insert-mode edits, selections, searches, :e, :bd!, :bn, :w)
over files of the largest size in all six shapes (one of them Latin-1, whose bytes are no
UTF-8), on the editor's own arena, each command checked (a refused one changed nothing, a
done one left the frame's room free), the file compared byte for byte with the text shown
after every :w (so every byte of no character came back unchanged), and every buffer saved
and compared at the end. It prints the commands per second, the peak arena use and the
number of panics, which must be zero. No peer runs the same commands, so there is no
ratio."""

import re
import subprocess
import sys

from benchlib import REPO

EDITOR_TESTS = REPO / "build" / "host" / "tests" / "editor_tests"
COMMANDS = 5000


def main():
    run = subprocess.run([str(EDITOR_TESTS), "--gtest_also_run_disabled_tests",
                          "--gtest_filter=MemoryLimits.DISABLED_LongSoak"],
                         capture_output=True, text=True,
                         env={"HALVEX_SOAK_COMMANDS": str(COMMANDS)})
    figures = [line for line in run.stdout.splitlines() if re.match(r"soak: ", line)]
    for line in figures:
        print(line, flush=True)
    panics = 0 if run.returncode == 0 and figures else 1
    print(f"panics or failed checks: {panics} (goal 0)", flush=True)
    if panics:
        print(run.stdout[-4000:], file=sys.stderr)
    return panics


if __name__ == "__main__":
    sys.exit(main())
