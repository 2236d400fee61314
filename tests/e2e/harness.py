"""Running the host programs from end-to-end tests: as a plain subprocess with a deadline,
or on a pseudo-terminal read through pyte, a real terminal emulator. Every wait has a
deadline and ends as soon as what it waits for has arrived; nothing sleeps for a fixed time.
"""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import time
from pathlib import Path

import pyte

REPO = Path(__file__).resolve().parents[2]
HALVEX_RUN = REPO / "build" / "host" / "tools" / "halvex-run"
# Which build the programs come from: "host" (Linux executables over the host kernel) or
# "halvex" (the shipped executables, run through halvex-run), and the host kind's build
# directory (build/host unless another one is given). Set by conftest.py.
kind = "host"
host_build = REPO / "build" / "host"


def set_kind(new_kind, new_host_build=None):
    global kind, host_build
    kind = new_kind
    if new_host_build:
        host_build = Path(new_host_build).resolve()


def build_dir():
    """The build directory the current kind's programs come from."""
    return host_build if kind == "host" else REPO / "build" / "halvex"


def program_path(program):
    """The executable called `program` in the current kind's build: a shipped program
    (bin/) or a test-only one (tests-bin/)."""
    build = build_dir()
    directories = (build / "bin", build / "tests-bin")
    for directory in directories:
        candidate = directory / program
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"no program {program!r} in {', '.join(map(str, directories))}; "
                            "build first (./halvex build)")


def command(program, args=()):
    """The command line that runs `program` with `args` as the current kind does."""
    runner = [str(HALVEX_RUN)] if kind == "halvex" else []
    return [*runner, str(program_path(program)), *args]


def program_env(env=None):
    """The environment of a program under test: ours without any HALVEX_ setting (a test
    states every setting it relies on), then `env` on top."""
    merged = {k: v for k, v in os.environ.items() if not k.startswith("HALVEX_")}
    merged.update(env or {})
    return merged


def run(program, args=(), input=b"", env=None, timeout=10, cwd=None):
    """Runs a program to its end with `input` as its whole standard input (a pipe, so the
    end of it is the end of input). Returns the CompletedProcess: returncode (negative for
    a signal), stdout and stderr as bytes."""
    return subprocess.run(command(program, args), input=input,
                          capture_output=True, env=program_env(env), timeout=timeout,
                          cwd=cwd)


def set_window_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class PtySession:
    """A program on its own pseudo-terminal, as a user's shell would start it: a new session
    with the pty as its controlling terminal, so it gets SIGWINCH and SIGHUP. The test side
    keeps the slave open too, so the terminal's settings outlive the program and can be
    checked afterwards with `stty_settings`."""

    def __init__(self, program, args=(), env=None, rows=24, cols=80, cwd=None):
        argv = command(program, args)  # a missing program fails before any pty is open
        self.master, self.slave = os.openpty()
        set_window_size(self.slave, rows, cols)
        self.raw = b""
        self._cursor = 0  # expect() searches the output after its previous match
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.returncode = None
        self.proc = subprocess.Popen(
            argv, stdin=self.slave, stdout=self.slave,
            stderr=self.slave, env=program_env(env), cwd=cwd, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- input and output ------------------------------------------------------------

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        while data:
            written = os.write(self.master, data)
            data = data[written:]

    def _read_available(self, wait):
        """Reads what the program wrote, waiting at most `wait` seconds for the first byte.
        False when nothing came."""
        if self.master < 0:
            return False
        ready, _, _ = select.select([self.master], [], [], max(wait, 0))
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: no slave left open
            return False
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def expect(self, pattern, timeout=10):
        """Waits until the output after the previous match holds `pattern` (bytes, or a
        compiled bytes regex). Returns the match; fails the test with the output seen when
        the deadline passes or the program ends without it."""
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.raw, self._cursor)
            if match:
                self._cursor = match.end()
                return match
            remaining = deadline - time.monotonic()
            ended = self.proc.poll() is not None
            if remaining <= 0 or (ended and not self._read_available(0)):
                raise AssertionError(f"{pattern!r} did not appear within {timeout} s; "
                                     f"exit status {self.proc.poll()}; output after the "
                                     f"last match: {self.raw[self._cursor:][-2000:]!r}")
            # Short slices: a program that ends is noticed at once.
            self._read_available(min(remaining, 0.05))

    def _drain(self):
        # A pty master's poll and read push the terminal's pending input through first,
        # so once nothing is readable everything the program wrote has been read.
        while self._read_available(0):
            pass

    def screen_text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def resize(self, rows, cols):
        """Changes the window size; the kernel sends SIGWINCH to the program."""
        set_window_size(self.master, rows, cols)
        self.screen.resize(rows, cols)

    # ---- the program's end -----------------------------------------------------------

    def wait_exit(self, timeout=10):
        """Waits for the program to end while reading its output; returns the status as
        subprocess gives it (exit status, or minus the signal number)."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"the program did not end within {timeout} s; output: "
                                     f"{self.raw[-2000:]!r}")
            self._read_available(min(remaining, 0.05))
        self._drain()
        self.returncode = self.proc.returncode
        return self.returncode

    def signal(self, number=signal.SIGTERM):
        self.proc.send_signal(number)

    def stty_settings(self):
        """The terminal's settings as `stty -a` shows them, as a set of words."""
        out = subprocess.run(["stty", "-a"], stdin=self.slave, capture_output=True,
                             check=True).stdout.decode()
        return set(out.replace(";", " ").split())

    def wait_for_settings(self, words, timeout=10):
        """Waits until every word of `words` (like "-icanon") is among the terminal's
        settings: the program has taken the console."""
        deadline = time.monotonic() + timeout
        while not set(words) <= self.stty_settings():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"settings {words} not reached: "
                                     f"{sorted(self.stty_settings())}")
            self._read_available(0.01)

    def close_master(self):
        """Hangs up the terminal, as closing a terminal window does."""
        os.close(self.master)
        self.master = -1

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1
