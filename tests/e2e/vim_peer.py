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

    def close(self):
        self.editor.quit("q!")
        self.editor.session.close()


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
