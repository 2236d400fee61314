"""vemmit against vim as a peer, on the commands where a vim user feels the cursor: the column
that j and k aim for after inserting, pasting, yanking and deleting, and characters made of
a letter and its combining marks, which move, delete and select as one. Each case runs the
same keys from the start of the same file in vim (headless, `:normal`, no settings) and in
vemmit on a pty, and the saved files must be equal."""

import shutil
import subprocess

import pytest

from vemmit_session import Editor

VIM = shutil.which("vim")

ACUTE, DOT_BELOW, DIAERESIS = "\u0301", "\u0323", "\u0308"
E = "e" + ACUTE + DOT_BELOW  # one letter of three code points
TWO_LONG = "abcdefghij\nab\nabcdefghij\n"
THREE = "abcdefghij\nabc\nabcdefghij\n"

CASES = [
    # The wanted column after an insertion and its Esc, a paste, a visual yank, an
    # operator that moves nothing, and keys that do nothing.
    ("abcdef\nabcdef\n", "lllix\x1bjx"),
    ("one two three\nabcdefghijklmnop\n", "wyePjx"),
    (TWO_LONG, "8ljxjx"),
    ("abcdefghij\nabcdefghij\n", "5lvhhyjx"),
    (TWO_LONG, "8ljddx"),
    (TWO_LONG, "8ljyyjx"),
    (TWO_LONG, "8lj\x1bjx"),
    (TWO_LONG, "8ljdljx"),
    (TWO_LONG, "8ljdhjx"),
    (THREE, "8ljAx\x1bjx"),
    (THREE, "8lji\x1bjx"),
    (THREE, "8ljhi\x1bjx"),
    (THREE, "yl8ljpjx"),
    (THREE, "$jjx"),
    (THREE, "$jhkx"),
    (THREE, "$jjhx"),
    ("abcdefghij\nabc\nabcdefghij\nabcdefghij\n", "8ljvyjjx"),
    ("abcdefghij\nabc def\nabcdefghij\n", "8ljbjx"),
    # A letter with combining marks is one character for x, l, h, w, e, b, a, p and the
    # selection.
    ("a" + E + "b\n", "lx"),
    ("a" + E + "b\n", "2x"),
    ("a" + E + "b\n", "llx"),
    ("a" + E + "b\n", "$hx"),
    ("x h" + E + "llo wo" + DIAERESIS + "rld y\n", "wwx"),
    ("x h" + E + "llo wo" + DIAERESIS + "rld y\n", "wde"),
    ("x h" + E + "llo wo" + DIAERESIS + "rld y\n", "$bbx"),
    ("x h" + E + "llo wo" + DIAERESIS + "rld y\n", "wedw"),
    ("a" + E + "b\n", "vld"),
    ("a" + E + "b\n", "lvy$p"),
    ("a" + E + "b\n", "la!\x1b"),
    ("a" + E + "b\n", "lylP"),
    ("c" + E + "t\nabcdef\n", "$jx"),
    # Text outside ASCII typed in Insert mode.
    ("end\n", "icafé ñ 日本 😀 한국어 \x1b"),
    ("a\nb\n", "A" + E + "z\x1bjx"),
]


def vim_saves(path, keys):
    """Runs the keys in vim from the top of the file and saves it."""
    script = keys.replace("\\", "\\\\").replace('"', '\\"').replace("\x1b", "\\<Esc>")
    subprocess.run(
        [VIM, "-u", "NONE", "-N", "-n", "-i", "NONE", "-es", "--cmd", "set encoding=utf-8",
         "-c", "call cursor(1, 1)", "-c", f'exe "normal {script}"', "-c", "wq", str(path)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        timeout=30)
    return path.read_bytes()


def vemmit_saves(directory, name, keys):
    with Editor(directory, name) as editor:
        editor.keys(keys)
        assert editor.quit("wq") == 0
    return (directory / name).read_bytes()


@pytest.mark.parametrize("text,keys", CASES)
def test_the_saved_file_is_the_one_vim_saves(tmp_path, text, keys):
    assert VIM, "vim is installed with the test packages"
    (tmp_path / "vim.txt").write_text(text)
    (tmp_path / "ours.txt").write_text(text)
    expected = vim_saves(tmp_path / "vim.txt", keys)
    assert expected != text.encode(), "every case edits the text: vim ran the keys"
    assert vemmit_saves(tmp_path, "ours.txt", keys) == expected
