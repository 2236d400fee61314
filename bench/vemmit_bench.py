#!/usr/bin/python3
"""vemmit against vim on a generated 1.5 MiB Rust file on an 80x24 pseudo-terminal: the time
from the start of the program to the first complete screen (the file's first 23 lines
drawn, and the bottom row written), and the bytes written per frame while paging through
the file. vim runs as `vim -u NONE -N -c 'syntax on'`, so it colours the file too; each
figure is the median of several runs taken in turn with the peer's."""

import fcntl
import os
import random
import select
import statistics
import struct
import subprocess
import sys
import termios
import time

import pyte

from benchlib import HOST_BIN, SCRATCH

ROWS, COLS = 24, 80
MAX_FILE_BYTES = 1572864
RUNS = 7
PAGES = 20
DEADLINE_SECONDS = 30
QUIET_SECONDS = 0.2  # the peer draws in several writes: a frame ends when output stops
PAGE_DOWN = b"\x1b[6~"

WORDS = ["count", "total", "parse", "value", "index", "buffer", "line", "state", "token",
         "width", "cursor", "frame", "entry", "limit", "offset", "result"]
TYPES = ["u32", "u64", "usize", "String", "Vec<u8>", "Option<u32>", "&str", "bool"]


def rust_line(rng, depth):
    """One line of plausible Rust: items at the top level, statements inside them."""
    w, v, t = rng.choice(WORDS), rng.choice(WORDS), rng.choice(TYPES)
    indent = "    " * depth
    kind = rng.randrange(8)
    if kind == 0:
        return f"{indent}// {w} the {v} before the next {rng.choice(WORDS)}"
    if kind == 1:
        return f"{indent}let mut {w}_{v}: {t} = {rng.randrange(1 << 16)};"
    if kind == 2:
        return f'{indent}println!("{w} {{}} of {v}", {w}.len() + 0x{rng.randrange(256):x});'
    if kind == 3:
        return f"{indent}if {w} > {v} && !{w}.is_empty() {{ return Some({rng.randrange(99)}); }}"
    if kind == 4:
        return f"{indent}#[inline] pub fn {w}_{v}(&self, {v}: {t}) -> {t} {{ {v} }}"
    if kind == 5:
        return f"{indent}for {w} in 0..{v}.len() {{ {v}[{w}] = {w} as {t}; }}"
    if kind == 6:
        return f'{indent}let {w} = "{v} and {rng.choice(WORDS)}".to_string(); /* {t} */'
    return f"{indent}match {w} {{ Some(x) => x * {rng.randrange(9)}, None => 0 }};"


def short_rust_line(rng):
    """A statement that fits the screen's width, so that neither program wraps it."""
    while True:
        line = rust_line(rng, 1)
        if len(line) < COLS:
            return line


def generate_rust(path):
    """A deterministic file just under the size limit: functions of 10 to 30 lines."""
    rng = random.Random(1234)
    lines, size, n = [], 0, 0
    while True:
        block = [f"fn {rng.choice(WORDS)}_{n}(input: &[u8]) -> usize {{"]
        block += [short_rust_line(rng) for _ in range(rng.randrange(10, 30))]
        block += ["}", ""]
        block_bytes = sum(len(l) + 1 for l in block)
        if size + block_bytes > MAX_FILE_BYTES:
            break
        lines += block
        size += block_bytes
        n += 1
    path.write_text("\n".join(lines) + "\n")
    return lines


class Screen(pyte.Screen):
    """pyte's screen, ignoring the private SGR form (ESC [ > ... m) that vim sends to set
    up its keyboard protocol, which pyte cannot take."""

    def select_graphic_rendition(self, *attrs, private=False):
        if not private:
            super().select_graphic_rendition(*attrs)


class Terminal:
    """A program on an 80x24 pty, its output fed to pyte as it arrives."""

    def __init__(self, argv, cwd):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.screen = Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.written = 0
        env = dict(os.environ, TERM="xterm-256color")
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd,
                                     env=env, start_new_session=True)
        os.close(slave)

    def read(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.written += len(data)
        self.stream.feed(data)
        return bool(data)

    def wait_until(self, condition):
        deadline = time.perf_counter() + DEADLINE_SECONDS
        while not condition(self.screen):
            if time.perf_counter() > deadline:
                raise RuntimeError("the screen never became complete:\n" +
                                   "\n".join(self.screen.display))
            self.read(0.05)
        return time.perf_counter() - self.started

    def wait_quiet(self):
        while self.read(QUIET_SECONDS):
            pass

    def close(self):
        """Quits the way a user does (vim then removes its swap file); kills it if not."""
        os.write(self.master, b":q!\r")
        deadline = time.perf_counter() + DEADLINE_SECONDS
        while self.proc.poll() is None and time.perf_counter() < deadline:
            self.read(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def first_screen_done(lines):
    expected = [line[:COLS] for line in lines[:ROWS - 1]]

    def done(screen):
        shown = [row.rstrip() for row in screen.display]
        return shown[:ROWS - 1] == expected and shown[ROWS - 1] != ""
    return done


def time_to_first_screen(argv, lines):
    terminal = Terminal(argv, SCRATCH)
    try:
        return terminal.wait_until(first_screen_done(lines))
    finally:
        terminal.close()


def bytes_per_frame(argv, lines):
    """The output of the first screen, and the mean output of one Page Down redraw."""
    terminal = Terminal(argv, SCRATCH)
    try:
        terminal.wait_until(first_screen_done(lines))
        terminal.wait_quiet()
        first = terminal.written
        for _ in range(PAGES):
            os.write(terminal.master, PAGE_DOWN)
            top = terminal.screen.display[0]
            terminal.wait_until(lambda screen: screen.display[0] != top)
            terminal.wait_quiet()
        return first, (terminal.written - first) / PAGES
    finally:
        terminal.close()


def main():
    vemmit = HOST_BIN / "vemmit"
    SCRATCH.mkdir(parents=True, exist_ok=True)
    path = SCRATCH / "vemmit-bench.rs"
    lines = generate_rust(path)
    ours_argv = [str(vemmit), path.name]
    peer_argv = ["vim", "-u", "NONE", "-N", "-c", "syntax on", path.name]
    for stale in SCRATCH.glob(".vemmit-bench.rs.sw?"):
        stale.unlink()
    ours_times, peer_times = [], []
    for _ in range(RUNS):
        ours_times.append(time_to_first_screen(ours_argv, lines))
        peer_times.append(time_to_first_screen(peer_argv, lines))
    ours, peer = statistics.median(ours_times), statistics.median(peer_times)
    size = path.stat().st_size
    print(f"first screen of a {size}-byte Rust file on {COLS}x{ROWS} (ms): ours "
          f"{ours * 1000:.1f} ms, vim {peer * 1000:.1f} ms, time ratio ours/vim "
          f"{ours / peer:.3g}x", flush=True)
    ours_first, ours_page = bytes_per_frame(ours_argv, lines)
    peer_first, peer_page = bytes_per_frame(peer_argv, lines)
    print(f"bytes of the first screen: ours {ours_first}, vim {peer_first}, ratio ours/vim "
          f"{ours_first / peer_first:.3g}x", flush=True)
    print(f"bytes per Page Down frame: ours {ours_page:.0f}, vim {peer_page:.0f}, ratio "
          f"ours/vim {ours_page / peer_page:.3g}x", flush=True)
    path.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main())
