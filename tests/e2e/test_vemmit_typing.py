"""Typing text of every language into vemmit on a real pseudo-terminal, read through pyte:
characters outside ASCII arrive as the terminal writes them (one UTF-8 sequence at once) in
Insert mode, in file names for :e and in search patterns; the single bytes 0x80 to 0x91 keep
their meaning as special keys where they continue no character; Home, End and F1 as the
terminals of the Linux console, tmux and screen send them; names with blanks at start-up."""

import unicodedata

import pytest

from vemmit_session import FRAME_END, Editor

HELP_LINE = "next word, word back, word end"
BOX_END = b"\xe2\x94\x98\x1b[m"  # the box's bottom right corner: its frame leaves the cursor hidden


def send_whole(editor, sequence, frame_end=FRAME_END):
    """Sends a sequence in one write and waits for the frame after it."""
    editor.session.send(sequence)
    editor.session.expect(frame_end)


def nfc(text):
    """The text as pyte shows it: a letter and its combining mark in one cell, composed."""
    return unicodedata.normalize("NFC", text)


def right_text(row, col):
    return f"F1 help  {row}:{col} "


def test_text_outside_ascii_is_typed_like_ascii(tmp_path):
    (tmp_path / "t.txt").write_text("end\n")
    typed = "café ñ 日本 😀 e\u0301 한국어!"
    with Editor(tmp_path, "t.txt") as editor:
        editor.keys("i" + typed)
        assert editor.row(0) == nfc(typed + "end")
        assert editor.status().endswith(right_text(1, len(typed) + 1))
        editor.keys("\x1b")
        assert editor.status().startswith(" NORMAL  t.txt [+]")
        assert editor.quit("wq") == 0
    assert (tmp_path / "t.txt").read_text() == typed + "end\n"


def test_names_and_patterns_outside_ascii_are_typed_on_the_command_line(tmp_path):
    (tmp_path / "a.txt").write_text("x 日本 y ñ\n")
    (tmp_path / "über.txt").write_text("umlaut\n")
    (tmp_path / "ber.txt").write_text("wrong file\n")
    (tmp_path / "日本.md").write_text("# 見出し\n")
    with Editor(tmp_path, "a.txt", cols=40) as editor:
        editor.keys(":e über")
        assert editor.row(editor.rows - 1) == ":e über"
        assert editor.cursor() == (editor.rows - 1, 7)
        editor.keys(".txt\r")
        assert editor.row(0) == "umlaut"
        assert editor.status().startswith(" NORMAL  [2/2] über.txt")
        editor.command("e 日本.md")
        assert editor.row(0) == "# 見出し"
        assert editor.status().startswith(" NORMAL  [3/3] 日本.md")
        editor.keys("A と本文\x1b")
        editor.command("w")
        assert (tmp_path / "日本.md").read_text() == "# 見出し と本文\n"
        editor.command("bn")
        editor.keys("/日本")
        assert editor.cursor() == (editor.rows - 1, 5)  # two wide characters after the /
        editor.keys("\x7f")
        assert editor.cursor() == (editor.rows - 1, 3)  # Backspace took one whole character
        editor.keys("本\r")
        assert editor.status().endswith(right_text(1, 3))
        editor.keys("/ñ\r")
        assert editor.status().endswith(right_text(1, 8))
        assert editor.quit("q") == 0


def test_single_special_key_bytes_still_work_outside_characters(tmp_path):
    (tmp_path / "t.txt").write_text("abc\ndef\n")
    with Editor(tmp_path, "t.txt") as editor:
        editor.keys("j")
        editor.keys(b"\x85")  # End
        assert editor.status().endswith(right_text(2, 3))
        editor.keys(b"\x80")  # Up
        assert editor.status().endswith(right_text(1, 3))
        editor.keys(b"\x84")  # Home
        assert editor.status().endswith(right_text(1, 1))
        editor.keys(b"\x86")  # Delete
        assert editor.row(0) == "bc"
        editor.keys(b"i\x81\x83")  # Insert mode: Down, Right
        assert editor.status().endswith(right_text(2, 2))
        editor.keys(b"\x90")  # the resize byte is no text
        editor.keys("é".encode() + b"\x90\x82x\x1b")  # é, a resize, Left, x
        assert editor.row(1) == "dxéef"
        send_whole(editor, b"\x91", BOX_END)  # F1
        assert HELP_LINE in editor.session.screen_text()
        editor.keys("i")  # only closes the box
        assert HELP_LINE not in editor.session.screen_text()
        assert editor.status().startswith(" NORMAL ")
        assert editor.quit("wq") == 0
    assert (tmp_path / "t.txt").read_text() == "bc\ndxéef\n"


@pytest.mark.parametrize("home,end", [
    ("\x1b[1~", "\x1b[4~"),   # tmux, screen, the Linux console
    ("\x1b[7~", "\x1b[8~"),   # rxvt
    ("\x1b[H", "\x1b[F"),     # xterm
    ("\x1bOH", "\x1bOF"),     # xterm in application cursor mode
    ("\x1b[1;5H", "\x1b[1;5F"),  # with Ctrl
])
def test_home_and_end_as_each_terminal_sends_them(tmp_path, home, end):
    (tmp_path / "t.txt").write_text("abcdef\n")
    with Editor(tmp_path, "t.txt") as editor:
        editor.keys("ll" + end)
        assert editor.status().endswith(right_text(1, 6))
        editor.keys(home)
        assert editor.status().endswith(right_text(1, 1))
        editor.keys("A" + home + "x\x1b" + end)
        assert editor.row(0) == "xabcdef"
        assert editor.status().endswith(right_text(1, 7))
        assert editor.quit("q!") == 0


def test_f1_of_the_linux_console_shows_help_and_types_nothing(tmp_path):
    (tmp_path / "t.txt").write_text("abc\n")
    with Editor(tmp_path, "t.txt") as editor:
        send_whole(editor, "\x1b[[A", BOX_END)
        assert HELP_LINE in editor.session.screen_text()
        editor.keys("\x1b")
        assert editor.status().startswith(" NORMAL  t.txt ")
        send_whole(editor, "\x1b[[B")  # F2
        editor.keys("\x1b[?1;2c\x1b[2 q")  # a terminal's answer, a cursor shape: no keys
        assert editor.status().startswith(" NORMAL  t.txt ")
        assert editor.row(0) == "abc"
        assert editor.quit("q") == 0


def test_names_with_blanks_are_opened_at_start_up(tmp_path):
    (tmp_path / "my notes.txt").write_text("notes\n")
    with Editor(tmp_path, "my notes.txt", "two  blanks.md", "b.txt") as editor:
        assert editor.row(0) == "notes"
        assert editor.status().startswith(" NORMAL  [1/3] my notes.txt")
        editor.command("bn")
        assert editor.status().startswith(" NORMAL  [2/3] two  blanks.md")
        editor.keys("inew\x1b")
        editor.command("w")
        assert editor.message(" NORMAL  [2/3] two  blanks.md") == "1 lines written"
        assert editor.quit("q!") == 0
    assert (tmp_path / "two  blanks.md").read_text() == "new\n"
