"""vemmit's screen on a real pseudo-terminal read through pyte: the first screens of Rust, C
and Markdown files with their colours, status line and cursor; characters that have no
glyph; empty, missing and oversized files; resizing; scrolling with the cursor keys; and
the terminal modes entered and left."""

import shutil
from pathlib import Path

import pytest

from harness import run
from vemmit_session import (ATTRIBUTE, COMMENT, ENTER_SCREEN, FRAME_START, KEYWORD,
                            LEAVE_SCREEN, MACRO, NUMBER, STRING, TYPE_NAME, Editor, status_line)

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "editor"
MAX_FILE_BYTES = 1572864
UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"
HOME, END, PAGE_UP, PAGE_DOWN = "\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~"

# Per fixture: tokens as (row, column, text, foreground colour, bold).
TOKENS = {
    "screen_sample.rs": [
        (0, 0, "// Counts the words of a line.", COMMENT, False),
        (1, 0, "#[derive(Debug)]", ATTRIBUTE, False),
        (2, 0, "struct", KEYWORD, False),
        (2, 7, "Counter", TYPE_NAME, False),
        (3, 11, "u64", TYPE_NAME, False),
        (6, 0, "fn", KEYWORD, False),
        (6, 3, "count", "default", False),
        (8, 4, "println!", MACRO, False),
        (8, 13, '"{} words"', STRING, False),
        (9, 12, "0x10", NUMBER, False),
    ],
    "screen_sample.c": [
        (0, 0, "#include", MACRO, False),
        (2, 0, "/* Prints a greeting. */", COMMENT, False),
        (3, 0, "int", TYPE_NAME, False),
        (4, 4, "const", KEYWORD, False),
        (4, 23, '"world"', STRING, False),
        (6, 4, "return", KEYWORD, False),
        (6, 11, "0", NUMBER, False),
    ],
    "screen_sample.md": [
        (0, 0, "# Notes", MACRO, True),
        (2, 5, "**strong**", "default", True),
        (2, 26, "`code`", STRING, False),
        (4, 0, "-", KEYWORD, False),
        (4, 4, "[link](https://example.org)", ATTRIBUTE, False),
        (7, 0, "fenced block", STRING, False),
    ],
}


def assert_token(editor, row, col, text, colour, bold):
    assert editor.row(row)[col:col + len(text)] == text
    for x in range(col, col + len(text)):
        cell = editor.cell(row, x)
        assert (cell.fg, cell.bold) == (colour, bold), (row, x, text)


@pytest.mark.parametrize("rows,cols", [(24, 80), (40, 120)])
@pytest.mark.parametrize("name", sorted(TOKENS))
def test_the_first_screen_shows_the_file_in_colour_with_the_status_line(tmp_path, name, rows,
                                                                         cols):
    shutil.copy(FIXTURES / name, tmp_path / name)
    lines = (FIXTURES / name).read_text().split("\n")[:-1]
    with Editor(tmp_path, name, rows=rows, cols=cols) as editor:
        for y, line in enumerate(lines):
            assert editor.row(y) == line
        for y in range(len(lines), rows - 1):
            assert editor.row(y) == "~"
            assert editor.cell(y, 0).fg == "blue"
        for token in TOKENS[name]:
            assert_token(editor, *token)
        assert editor.status() == status_line(" NORMAL  " + name, "F1 help  1:1 ", cols)
        assert all(editor.cell(rows - 1, x).reverse for x in range(cols))
        assert not editor.cell(0, 0).reverse
        assert editor.cursor() == (0, 0)
        assert editor.quit() == 0


def test_tabs_control_characters_and_invalid_utf8_have_glyphs(tmp_path):
    (tmp_path / "odd.txt").write_bytes(b"a\tb\x01c\x7f\x1b[2J\r\n\xff\xfex\xc3\n\t\tz\n")
    with Editor(tmp_path, "odd.txt") as editor:
        assert editor.row(0) == "a   b?c??[2J?"
        assert editor.row(1) == "\ufffd\ufffdx\ufffd"
        assert editor.row(2) == "        z"
        editor.keys(DOWN + DOWN + RIGHT)
        assert editor.cursor() == (2, 4)  # the second tab, at its first cell
        editor.keys(END)
        assert editor.cursor() == (2, 8)
        assert editor.status().endswith("3:3 ")
        assert editor.quit() == 0
    assert (tmp_path / "odd.txt").read_bytes().startswith(b"a\tb\x01")


@pytest.mark.parametrize("make", ["empty", "missing"])
def test_an_empty_or_missing_file_is_one_empty_line(tmp_path, make):
    if make == "empty":
        (tmp_path / "new.txt").write_bytes(b"")
    with Editor(tmp_path, "new.txt") as editor:
        assert editor.row(0) == ""
        assert [editor.row(y) for y in range(1, 23)] == ["~"] * 22
        left = " NORMAL  new.txt" + (" [new]" if make == "missing" else "")
        assert editor.status() == status_line(left, "F1 help  1:1 ", 80)
        assert editor.quit("q") == 0
    assert (tmp_path / "new.txt").exists() == (make == "empty")


def test_a_file_of_the_limit_opens_and_one_byte_more_is_refused(tmp_path):
    line = b"x" * 63 + b"\n"
    (tmp_path / "limit.txt").write_bytes(line * (MAX_FILE_BYTES // len(line)))
    (tmp_path / "big.txt").write_bytes(line * (MAX_FILE_BYTES // len(line)) + b"y")
    (tmp_path / "dir").mkdir()
    with Editor(tmp_path, "limit.txt") as editor:
        assert editor.row(0) == "x" * 63
        assert editor.quit() == 0
    for names, message in ((["limit.txt", "big.txt"], b"vemmit: big.txt: too large\n"),
                           (["dir"], b"vemmit: dir: is a directory\n")):
        result = run("vemmit", names, cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, message)
    assert (tmp_path / "big.txt").stat().st_size == MAX_FILE_BYTES + 1


def test_a_second_file_that_cannot_be_held_is_refused_and_the_edit_is_kept(tmp_path):
    lines = b"x\n" * (MAX_FILE_BYTES // 2)  # the most lines a full file can have
    (tmp_path / "a.txt").write_bytes(lines)
    (tmp_path / "b.txt").write_bytes(lines)
    result = run("vemmit", ["a.txt", "b.txt"], cwd=tmp_path)
    assert (result.returncode, result.stdout) == (1, b"vemmit: b.txt: out of memory\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.keys("x")
        editor.command("e b.txt")
        assert editor.message(" NORMAL  a.txt [+]") == "not enough memory to open b.txt"
        editor.command("w")
        assert editor.quit("q") == 0
    assert (tmp_path / "a.txt").read_bytes() == b"\n" + lines[2:]


def test_the_screen_modes_are_entered_and_left_in_order_around_the_frames(tmp_path):
    (tmp_path / "a.txt").write_bytes(b"text\n")
    with Editor(tmp_path, "a.txt") as editor:
        assert editor.quit("q") == 0
        raw = editor.session.raw
        assert raw.startswith(ENTER_SCREEN + FRAME_START)
        assert raw.endswith(b"\x1b[?25h" + LEAVE_SCREEN)
        assert raw.count(ENTER_SCREEN) == 1 and raw.count(LEAVE_SCREEN) == 1
        settings = editor.session.stty_settings()
        assert {"icanon", "echo", "isig"} <= settings


@pytest.mark.parametrize("rows,cols", [(40, 120), (10, 40), (3, 20)])
def test_a_resize_redraws_the_whole_screen_at_the_new_size(tmp_path, rows, cols):
    (tmp_path / "a.rs").write_text("".join(f"fn line{i}() {{}}\n" for i in range(60)))
    with Editor(tmp_path, "a.rs") as editor:
        editor.session.resize(rows, cols)
        editor.session.expect(b"\x1b[?25h")
        editor.rows, editor.cols = rows, cols
        for y in range(rows - 1):
            assert editor.row(y) == f"fn line{y}() {{}}"[:cols]
        right = "F1 help  1:1 "
        left = " NORMAL  a.rs"
        expected = (status_line(left, right, cols) if len(left) + len(right) <= cols
                    else left[:cols].ljust(cols))
        assert editor.status() == expected
        assert editor.cell(0, 0).fg == KEYWORD
        assert editor.cursor() == (0, 0)
        assert editor.quit() == 0


def test_the_cursor_keys_move_and_scroll_the_view(tmp_path):
    lines = [f"line {i}" for i in range(1, 101)]
    lines[60] = "long " + "x" * 150
    (tmp_path / "a.txt").write_text("\n".join(lines) + "\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.keys(PAGE_DOWN)
        assert editor.cursor() == (22, 0)
        assert editor.row(0) == "line 2"
        assert editor.status().endswith("24:1 ")
        editor.keys(PAGE_DOWN + DOWN * 14 + END)
        assert editor.status().endswith("61:155 ")
        assert editor.cursor() == (22, 79)
        assert editor.row(22) == "x" * 80
        editor.keys(HOME)
        assert editor.cursor() == (22, 0)
        assert editor.row(22) == lines[60][:80]
        editor.keys(UP + RIGHT + RIGHT + LEFT)
        assert editor.status().endswith("60:2 ")
        assert editor.cursor() == (21, 1)
        editor.keys(PAGE_UP * 3)
        assert editor.cursor() == (0, 1)
        assert editor.row(0) == "line 1"
        editor.keys(b"\x81")  # the raw byte of Down
        assert editor.status().endswith("2:2 ")
        assert editor.quit() == 0


def test_no_character_of_an_earlier_status_row_stays_visible(tmp_path):
    # The left text of 71 characters and the right text do not fit on 80 columns together:
    # the row must still be blank after the left text once the longer message is gone.
    name = "n" * 62
    for other in (name, "b", "c"):
        (tmp_path / other).write_text("x\n")
    with Editor(tmp_path, name, "b", "c") as editor:
        editor.command("ls")
        assert editor.status().startswith(f" NORMAL  [1/3] {name}  [1*] {name}"[:80])
        editor.keys(RIGHT)
        assert editor.status() == f" NORMAL  [1/3] {name}".ljust(80)
        assert all(editor.cell(23, x).reverse for x in range(80))
        assert editor.quit() == 0
