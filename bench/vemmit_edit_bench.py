#!/usr/bin/python3
"""vemmit against vim editing a generated 1.5 MiB Rust file on an 80x24 pseudo-terminal:
the time for G (to the end of the file), for 100 j and for 100 x (each key sent when the
screen shows the previous one's effect), and for dd in the middle of the file; and the
bytes of the frames they draw. vim runs as `vim -u NONE -N -c 'syntax on'` in the same run;
each figure is the median of several sessions taken in turn with the peer's."""

import os
import select
import statistics
import sys
import time

from benchlib import HOST_BIN, SCRATCH
from vemmit_bench import COLS, MAX_FILE_BYTES, ROWS, Terminal, first_screen_done, generate_rust

RUNS = 5
STEPS = 100      # j and x keys
DELETES = 10     # dd in the middle, timed one by one
FRAME_GOAL_BYTES = 8192
DEADLINE_SECONDS = 30
QUIET_SECONDS = 0.03  # an answer has ended when the output stops this long
LONG_LINE_ROW = 200  # a line longer than 100 characters, for 100 x
LONG_LINE = "// " + " ".join(f"word{i:03d}" for i in range(20))


def bench_lines(path):
    """The generated file with one long line put in, kept within the size limit."""
    lines = generate_rust(path)
    lines = lines[:LONG_LINE_ROW] + [LONG_LINE] + lines[LONG_LINE_ROW:]
    while sum(len(line) + 1 for line in lines) > MAX_FILE_BYTES:
        lines.pop()
    path.write_text("\n".join(lines) + "\n")
    return lines


def shown(line):
    return line[:COLS].rstrip()


def cursor_line(screen):
    return screen.display[screen.cursor.y].rstrip()


def on_line(lines, row):
    """The screen has the cursor on file line `row`, the line above it just above."""
    def done(screen):
        if cursor_line(screen) != shown(lines[row]):
            return False
        y = screen.cursor.y
        return row == 0 or y == 0 or screen.display[y - 1].rstrip() == shown(lines[row - 1])
    return done


def shows_end(lines):
    """The last ten lines of the file are on the screen, one after another."""
    tail = [shown(line) for line in lines[-10:]]

    def done(screen):
        rows = [row.rstrip() for row in screen.display]
        return any(rows[y:y + len(tail)] == tail for y in range(ROWS - len(tail) + 1))
    return done


class Session:
    """One program on the pty. `key` sends bytes and times them to the last byte of the
    answer: the output is read raw while it flows and only fed to the terminal emulator
    once it has stopped for QUIET_SECONDS, so the emulator's own speed is not counted."""

    def __init__(self, argv, lines):
        self.terminal = Terminal(argv, SCRATCH)
        self.terminal.wait_until(first_screen_done(lines))
        self.terminal.wait_quiet()
        self.frame_bytes = []  # the output answering each timed key
        self.unfed = []        # output read but not yet given to the emulator

    def key(self, data, condition):
        terminal = self.terminal
        start = time.perf_counter()
        last = start
        os.write(terminal.master, data)
        received = 0
        while True:
            ready, _, _ = select.select([terminal.master], [], [], QUIET_SECONDS)
            if ready:
                chunk = os.read(terminal.master, 65536)
                last = time.perf_counter()
                received += len(chunk)
                self.unfed.append(chunk)
                continue
            for chunk in self.unfed:
                terminal.stream.feed(chunk)
            self.unfed.clear()
            if condition(terminal.screen):
                self.frame_bytes.append(received)
                return last - start
            if time.perf_counter() - start > DEADLINE_SECONDS:
                raise RuntimeError("the screen never showed the key's effect:\n" +
                                   "\n".join(terminal.screen.display))

    def settle(self, data, condition):
        """An untimed step between the timed ones."""
        self.key(data, condition)
        self.frame_bytes.pop()

    def close(self):
        self.terminal.close()


def middle_row(lines):
    """A row near the middle whose next DELETES + 1 lines are distinct statements."""
    row = len(lines) // 2
    while True:
        block = lines[row:row + DELETES + 2]
        if len(set(block)) == len(block) and all(l.startswith("    ") for l in block):
            return row
        row += 1


def one_session(argv, lines):
    """Times of G, 100 j, 100 x and a dd in the middle, and the largest frame."""
    s = Session(argv, lines)
    try:
        g = s.key(b"G", shows_end(lines))
        s.settle(b"gg", first_screen_done(lines))
        j = sum(s.key(b"j", on_line(lines, row + 1)) for row in range(STEPS))
        s.settle(f"{LONG_LINE_ROW + 1}G".encode(), on_line(lines, LONG_LINE_ROW))
        x = 0.0
        for k in range(1, STEPS + 1):
            rest = shown(LONG_LINE[k:])
            x += s.key(b"x", lambda screen, rest=rest: cursor_line(screen) == rest)
        row = middle_row(lines)
        s.settle(f"{row + 1}G".encode(), on_line(lines, row))
        dd = statistics.median(
            s.key(b"dd", lambda screen, r=row + k: cursor_line(screen) == shown(lines[r]))
            for k in range(1, DELETES + 1))
        return g, j, x, dd, max(s.frame_bytes)
    finally:
        s.close()


def paired_sessions(name, make_lines, session):
    """Our editor and the peer on the same generated file, one session each in turn, RUNS
    times: the file's path and both lists of the sessions' figures."""
    SCRATCH.mkdir(parents=True, exist_ok=True)
    path = SCRATCH / f"{name}.rs"
    lines = make_lines(path)
    ours_argv = [str(HOST_BIN / "vemmit"), path.name]
    peer_argv = ["vim", "-u", "NONE", "-N", "-c", "syntax on", path.name]
    for stale in SCRATCH.glob(f".{name}.rs.sw?"):
        stale.unlink()
    ours_runs, peer_runs = [], []
    for _ in range(RUNS):
        ours_runs.append(session(ours_argv, lines))
        peer_runs.append(session(peer_argv, lines))
    return path, ours_runs, peer_runs


def main():
    path, ours_runs, peer_runs = paired_sessions("vemmit-edit-bench", bench_lines, one_session)
    names = ["G", f"{STEPS} j", f"{STEPS} x", "dd in the middle"]
    size = path.stat().st_size
    print(f"editing a {size}-byte Rust file on {COLS}x{ROWS}:", flush=True)
    for i, name in enumerate(names):
        ours = statistics.median(run[i] for run in ours_runs) * 1000
        peer = statistics.median(run[i] for run in peer_runs) * 1000
        print(f"{name}: ours {ours:.2f} ms, vim {peer:.2f} ms, time ratio ours/vim "
              f"{ours / peer:.3g}x", flush=True)
    ours_frame = max(run[4] for run in ours_runs)
    peer_frame = max(run[4] for run in peer_runs)
    verdict = "within" if ours_frame <= FRAME_GOAL_BYTES else "over"
    print(f"largest output for one of these keys: ours {ours_frame} bytes, vim {peer_frame} "
          f"bytes ({verdict} the goal of {FRAME_GOAL_BYTES} bytes)", flush=True)
    path.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main())
