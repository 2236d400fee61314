#!/usr/bin/python3
"""vemmit against vim on a generated 1.5 MiB Rust file on an 80x24 pseudo-terminal: a
search that wraps around (from the last line, "/" for a word that occurs once, near the
top) and u after dd in the middle of the file, each timed from the keys to the screen
showing their effect. vim runs as `vim -u NONE -N -c 'syntax on'` in the same run; each
figure is the median of several sessions taken in turn with the peer's. Then the editor's
arena use with the undo history for the four shapes of the largest file, as the memory
stress of the unit tests measures it."""

import re
import statistics
import subprocess
import sys

from benchlib import REPO
from vemmit_bench import COLS, MAX_FILE_BYTES, ROWS, first_screen_done, generate_rust
from vemmit_edit_bench import Session, cursor_line, middle_row, paired_sessions, shown

SEARCHES = 5  # wrapping searches per session
UNDOS = 10    # dd then u, per session
MARKER_ROW = 5
MARKER = "    let zebra_marker = 1;"
GOAL_RATIO = 1.0
EDITOR_TESTS = REPO / "build" / "host" / "tests" / "editor_tests"


def bench_lines(path):
    """The generated file with the searched word once, near the top."""
    lines = generate_rust(path)
    lines[MARKER_ROW] = MARKER
    while sum(len(line) + 1 for line in lines) > MAX_FILE_BYTES:
        lines.pop()
    assert sum("zebra_marker" in line for line in lines) == 1
    path.write_text("\n".join(lines) + "\n")
    return lines


def at_line(lines, row):
    return lambda screen: cursor_line(screen) == shown(lines[row])


def one_session(argv, lines):
    """Median times of a wrapping search and of u after dd."""
    s = Session(argv, lines)
    try:
        searches = []
        for _ in range(SEARCHES):
            s.settle(b"G", at_line(lines, len(lines) - 1))
            searches.append(s.key(b"/zebra_marker\r", at_line(lines, MARKER_ROW)))
        row = middle_row(lines)
        s.settle(f"{row + 1}G".encode(), at_line(lines, row))
        undos = []
        for _ in range(UNDOS):
            s.settle(b"dd", at_line(lines, row + 1))
            undos.append(s.key(b"u", at_line(lines, row)))
        return statistics.median(searches), statistics.median(undos)
    finally:
        s.close()


def arena_figures():
    """The memory stress's figures: the arena used by each shape, with and without history."""
    out = subprocess.run([str(EDITOR_TESTS), "--gtest_filter=MemoryStress*"],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if re.match(r"arena use", line)]


def main():
    path, ours_runs, peer_runs = paired_sessions("vemmit-history-bench", bench_lines, one_session)
    size = path.stat().st_size
    print(f"searching and undoing in a {size}-byte Rust file on {COLS}x{ROWS}:", flush=True)
    names = ["/ wrapping from the bottom to a word near the top", "u after dd in the middle"]
    for i, name in enumerate(names):
        ours = statistics.median(run[i] for run in ours_runs) * 1000
        peer = statistics.median(run[i] for run in peer_runs) * 1000
        ratio = ours / peer
        verdict = "within" if ratio <= GOAL_RATIO else "over"
        print(f"{name}: ours {ours:.2f} ms, vim {peer:.2f} ms, time ratio ours/vim "
              f"{ratio:.3g}x ({verdict} the goal of {GOAL_RATIO}x)", flush=True)
    path.unlink()
    for line in arena_figures():
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
