"""vim as a differential test peer: the same keys typed into vim and into vemmit on the
same file, and the files they save compared. vim reads the keys from a script file (-s),
which it takes exactly as typed, on its own pseudo-terminal; vemmit gets them one key at a
time on a pty, each answered by a frame.

vim runs with no configuration (-u NONE -N) and only these settings, each the editor's own
behaviour where vim's default differs: autoindent with copyindent (Enter, o and O copy the
indentation as it is written),
tabstop=4 with shiftwidth=0 (tab stops every 4 columns, and > shifts by one of them),
backspace=indent,eol,start (Backspace in Insert mode joins lines and deletes anything), and
whichwrap empty (h, l, Backspace and space stop at the line's edges)."""

import os
import random
import re
import select
import shutil
import subprocess
import time

from harness import set_window_size
from vemmit_session import FRAME_END, Editor

VIM_SETTINGS = "set autoindent copyindent tabstop=4 shiftwidth=0 backspace=indent,eol,start whichwrap="
ROWS, COLS = 24, 80


def vim_path():
    """vim comes with tools/install-packages.sh; a missing one fails the test, not skips."""
    path = shutil.which("vim")
    assert path, "vim is missing: run tools/install-packages.sh"
    return path


def run_vim(directory, name, script, timeout=20):
    """Runs vim on directory/name with the keys of `script` (bytes) as typed, then ":wq".
    vim starts on the first non-blank of line 1; a leading 0 puts it at column 0 as vemmit
    starts."""
    keys = directory / "vim-keys"
    keys.write_bytes(b"0" + script + b"\x1b:wq\r")
    master, slave = os.openpty()
    set_window_size(slave, ROWS, COLS)
    proc = subprocess.Popen(
        [vim_path(), "-u", "NONE", "-N", "-i", "NONE", "-n", "--cmd", VIM_SETTINGS,
         "-s", str(keys), name],
        stdin=slave, stdout=slave, stderr=slave, cwd=directory, start_new_session=True,
        env={"TERM": "xterm", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    os.close(slave)
    deadline = time.monotonic() + timeout
    try:
        while proc.poll() is None:
            assert time.monotonic() < deadline, "vim did not finish its keys"
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        proc.wait(timeout=max(deadline - time.monotonic(), 1))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)


class Vemmit:
    """vemmit on a pty, fed one byte at a time: a lone ESC is then always the Esc key."""

    def __init__(self, directory, name):
        self.directory, self.name = directory, name
        self.editor = Editor(directory, name, rows=ROWS, cols=COLS)

    def type(self, keys):
        for byte in keys:
            self.editor.session.send(bytes([byte]))
            self.editor.session.expect(FRAME_END)

    def saved(self):
        """Writes the file with :w and gives its text."""
        self.type(b"\x1b:w\r")
        return (self.directory / self.name).read_bytes()

    def cursor(self):
        """The cursor as the status row shows it: "line:column", both from 1."""
        match = re.search(r"(\d+:\d+) *$", self.editor.status())
        assert match, self.editor.status()
        return match.group(1)

    def close(self):
        self.editor.quit("q!")
        self.editor.session.close()


def after_command(i):
    """What vim types after command i of a random run: the file saved as after-i and the
    cursor written to pos-i as "line:column"."""
    return (f":w! after-{i}\r:call writefile([line('.') . ':' . col('.')], 'pos-{i}')\r"
            .encode())


def same_text(a, b):
    """Saved texts compared; a text of one empty line is saved as nothing by vim."""
    return (a if a != b"\n" else b"") == (b if b != b"\n" else b"")


# Keys that vim reads from a script are one undo step until it waits for more; where a test
# undoes, this byte in its keys ends the step in vim (setting undolevels to itself does) and
# is not typed into vemmit, whose every command is a step of its own.
UNDO_BREAK = "\x00"


def compare(tmp_path, text, keys):
    """The file after `keys` in vim and in vemmit: (vim's, vemmit's)."""
    keys = keys.encode() if isinstance(keys, str) else keys
    peer_keys = keys.replace(UNDO_BREAK.encode(), b":let &ul = &ul\r")
    keys = keys.replace(UNDO_BREAK.encode(), b"")
    text = text.encode() if isinstance(text, str) else text
    peer_dir, our_dir = tmp_path / "vim", tmp_path / "vemmit"
    peer_dir.mkdir()
    our_dir.mkdir()
    (peer_dir / "f.txt").write_bytes(text)
    (our_dir / "f.txt").write_bytes(text)
    run_vim(peer_dir, "f.txt", peer_keys)
    ours = Vemmit(our_dir, "f.txt")
    try:
        ours.type(keys)
        ours_text = ours.saved()
    finally:
        ours.close()
    return (peer_dir / "f.txt").read_bytes(), ours_text


# ---------------------------------------------------------------------------------------
# Random runs of the commands

ESC = "\x1b"
WORDS = ["a", "bc", "x(y)", "\"q\"", "  ", "ab.c"]


def random_command(rng):
    """One complete command that both editors understand the same way, ending in Normal
    mode. Undo is left out (vim takes keys read from a script as one step until it waits),
    and p and P go back to the top after: the editor leaves the cursor on the last character
    of a pasted text that holds a line break, vim on its first. Inserted text never starts with an upper-case letter after Esc (vim could take
    ESC O A as a cursor key)."""
    count = rng.choice(["", "", "", "2", "3"])
    char = rng.choice("abcexo(),. ")
    text = "".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
    simple = ["h", "j", "k", "l", "w", "b", "e", "0", "$", "^", "G", "gg0", "%", ";", ",",
              "x", "X", "dd", "dw", "db", "de", "d$", "D", "J", "pgg0", "Pgg0", "yyp", "Yp", ">>",
              "<<", "diw", "di(", "da(", "di\"", ".", "\x04", "\x15"]
    typed = ["i", "a", "A", "I", "o", "O", "cw", "cc", "s", "S", "C", "ciw", "ci(", "ce"]
    kind = rng.random()
    if kind < 0.55:
        command = rng.choice(simple)
        # Not counted: a count of words or brackets that reaches past the line's end or
        # the outermost pair (vim goes on to the next line or pair), and counts of lines on
        # the last line, where vim refuses the command and drops the keys typed ahead.
        if command in ("diw", "daw", "di(", "da(", "Yp", ">>", "<<"):
            count = ""
        # The editor ignores a count before D, $ and ^, and takes dd, yy and cc down to the
        # last line where vim refuses a count that reaches past it.
        uncounted = ("0", "D", "$", "d$", "^", "dd", "yyp")
        return command if command in uncounted else count + command
    if kind < 0.7:
        return count + rng.choice("fFtT") + char
    if kind < 0.78:
        return count + "r" + rng.choice("xyz")
    if kind < 0.82:
        return "V" + rng.choice(["d", "jd", "y", ">", "j<", "J"])
    insert = rng.choice(typed)
    extra = rng.choice(["", "", "\r", "\x17", "\x15", "\x7f"])
    # The editor ignores a count before i, a, A, I, o, O and C (vim repeats the insertion,
    # or takes more lines).
    if insert in ("i", "a", "A", "I", "o", "O", "C", "cc", "S", "ciw"):
        count = ""
    # Where ci( finds no brackets both editors run the text as commands: it starts with a
    # so that they are the same in both.
    if insert == "ci(":
        text = "a" + text
    # Enter moves the rest of the line with its blanks, where vim drops them: it is typed
    # only at a line's end.
    if extra == "\r" and insert not in ("A", "o", "O", "S", "cc", "C"):
        extra = ""
    # l and h after Esc: vim takes the column after Esc as the one j and k aim for.
    return count + insert + text + extra + ESC + "lh"


START_TEXT = "fn f(a, b) {\n    let s = \"x y\";\n\tif (a) { b(); }\n}\n\nend. of (text)\n"


def random_run(tmp_path, seed, commands):
    """`commands` random commands (fixed by `seed`) typed into both editors, the file and
    the cursor compared after every one. None when they agree throughout; otherwise the
    first difference as text, with the commands up to it."""
    rng = random.Random(seed)
    sequence = [random_command(rng) for _ in range(commands)]
    peer_dir, our_dir = tmp_path / "vim", tmp_path / "vemmit"
    peer_dir.mkdir()
    our_dir.mkdir()
    (peer_dir / "f.txt").write_text(START_TEXT)
    (our_dir / "f.txt").write_text(START_TEXT)
    script = b"".join(c.encode() + after_command(i) for i, c in enumerate(sequence))
    run_vim(peer_dir, "f.txt", script, timeout=20 + commands / 10)
    ours = Vemmit(our_dir, "f.txt")
    try:
        for i, command in enumerate(sequence):
            ours.type(command.encode())
            mine = ours.saved(), ours.cursor()
            theirs = ((peer_dir / f"after-{i}").read_bytes(),
                      (peer_dir / f"pos-{i}").read_text().strip())
            if not (same_text(theirs[0], mine[0]) and theirs[1] == mine[1]):
                return (f"after command {i} {command!r} of {sequence[:i + 1]!r}:\n"
                        f"vim    {theirs!r}\nvemmit {mine!r}")
    finally:
        ours.close()
    return None
