"""vemmit's undo and redo, search and help box on a real pseudo-terminal: the help box as
the screen shows it at 80x24, at 120x40 and on consoles too small for it; a search that
wraps around the end, with its message and the highlighted matches until :noh; and edits
undone and redone on the screen, then saved and compared with the file byte for byte."""

import pytest

from vemmit_session import Editor

ESC, F1, CTRL_R = "\x1b", "\x1bOP", "\x12"
BOX_END = b"\xe2\x94\x98\x1b[m"  # the bottom right corner, then the frame's last reset
BOX_BACKGROUND = "303030"        # the 256-colour index 236 as pyte names it
TOP_TITLE, BOTTOM_TITLE = " vemmit keys ", " any key closes "

TABLE = [
    ("", "normal mode"),
    ("h j k l, arrows", "move"),
    ("w  b  e", "next word, word back, word end"),
    ("0  ^  $", "line start, first character, line end"),
    ("gg  G  5G", "first line, last line, line 5"),
    ("x  dd  D", "delete character, line, rest of line"),
    ("yy  p  P", "copy line, paste after, before"),
    ("d c y + motion", "delete, change, copy: dw  c$  y3j"),
    ("i a  I A  o O", "insert: before, after, line start/end, new line"),
    ("v", "select, then d c y"),
    ("u  Ctrl+R", "undo, redo"),
    ("/text  ?text", "search forward, backward"),
    ("n  N", "next, previous match"),
    ("3j  2dd ...", "a count repeats"),
    ("", ""),
    ("", "insert mode"),
    ("Esc", "back to normal mode"),
    ("", ""),
    ("", "commands"),
    (":w  :q", "save, quit"),
    (":wq  :x", "save and quit"),
    (":q!", "quit without saving"),
    (":wa  :qa  :wqa", "save, quit, both for all files"),
    (":e file", "open another file"),
    (":bn  :bp  :ls", "next, previous file, list them"),
    (":bd", "close this file"),
    (":noh", "stop highlighting matches"),
    (":syntax off  on", "colors for Rust, C, Markdown"),
    (":help  F1", "this box"),
]


def open_box(editor, key):
    """Sends the key that opens the help box and waits for the box's frame (which leaves
    the cursor hidden, so it has no cursor sequence at its end)."""
    editor.session.send(key)
    editor.session.expect(BOX_END)


def border(width, title):
    n = max(width - len(title), 0)
    return "\u2500" * (n // 2) + title[:width] + "\u2500" * (n - n // 2 if len(title) < width else 0)


def expected_box(rows, cols):
    """The box's rows as the screen shows them, and its top row and first column."""
    t = max(rows - 1, 1)
    h = min(t, 31)
    above = (t - h) // 2
    width = min(cols, 69)
    inner = max(width - 2, 0)
    x = (cols - width) // 2
    lines = ["\u250c" + border(inner, TOP_TITLE) + "\u2510"]
    if rows - 1 >= 3:
        for keys, description in TABLE[:h - 2]:
            text = " " + keys.ljust(18) + description if keys else " " + description
            lines.append("\u2502" + text[:inner].ljust(inner) + "\u2502")
    bottom = "\u2514" + border(inner, BOTTOM_TITLE) + "\u2518"
    if h == 1:
        lines[0] = bottom  # the bottom border is drawn over the top one
    else:
        lines.append(bottom)
    return lines, above, x


def check_box(editor, rows, cols):
    lines, above, x = expected_box(rows, cols)
    screen = editor.session.screen
    for i, line in enumerate(lines):
        shown = "".join(screen.buffer[above + i][x + k].data for k in range(len(line)))
        assert shown == line, f"box row {i}"
        assert screen.buffer[above + i][x].bg == BOX_BACKGROUND
    assert screen.cursor.hidden


@pytest.mark.parametrize("rows, cols, opening", [(24, 80, F1), (40, 120, ":help\r")])
def test_the_help_box_over_the_text(tmp_path, rows, cols, opening):
    text = "".join(f"line {i} of the text beneath the box\n" for i in range(60))
    (tmp_path / "notes.txt").write_text(text)
    with Editor(tmp_path, "notes.txt", rows=rows, cols=cols) as editor:
        open_box(editor, opening)
        check_box(editor, rows, cols)
        lines, above, x = expected_box(rows, cols)
        assert len(lines) == (23 if rows == 24 else 31)
        assert (above, x) == ((0, 5) if rows == 24 else (4, 25))
        key_cell = editor.cell(above + 2, x + 2)  # the h of "h j k l, arrows"
        assert (key_cell.data, key_cell.fg) == ("h", "cyan")
        assert editor.cell(above + 2, x + 20).fg == "default"  # the description
        assert editor.row(above + 1).startswith("line " if x else "\u2502")  # text beside it
        editor.keys("x")  # closes the box and does nothing else
        assert editor.row(0) == "line 0 of the text beneath the box"
        assert editor.status().startswith(" NORMAL  notes.txt  ")
        assert not editor.session.screen.cursor.hidden
        assert editor.quit("q") == 0


@pytest.mark.parametrize("rows, cols", [(10, 20), (3, 30), (2, 12)])
def test_the_help_box_on_a_console_too_small_for_it(tmp_path, rows, cols):
    (tmp_path / "a.txt").write_text("abc\n")
    with Editor(tmp_path, "a.txt", rows=rows, cols=cols) as editor:
        open_box(editor, F1)
        check_box(editor, rows, cols)
        editor.keys(F1)  # F1 closes it again
        assert editor.row(0) == "abc"
        open_box(editor, ":h\r")
        check_box(editor, rows, cols)
        editor.keys("x")
        assert editor.row(0) == "abc"
        assert editor.quit("q") == 0


def test_a_search_wraps_around_the_end_and_highlights_until_noh(tmp_path):
    lines = [f"fn item_{i}() {{}}" for i in range(200)]
    lines[3] = "fn needle() { needle }"
    (tmp_path / "wrap.rs").write_text("\n".join(lines) + "\n")
    with Editor(tmp_path, "wrap.rs") as editor:
        editor.keys("G")
        editor.keys("/needle\r")
        # Line 3 is now the top of the screen: the view scrolled up to the match.
        assert editor.row(0) == "fn needle() { needle }"
        assert editor.cursor() == (0, 3)
        assert editor.message(" NORMAL  wrap.rs") == "search hit the end, continued at the top"
        assert editor.status().endswith(" 4:4 ")
        for x in list(range(3, 9)) + list(range(14, 20)):
            cell = editor.cell(0, x)
            assert (cell.fg, cell.bg) == ("black", "brown"), x
        assert editor.cell(0, 0).bg != "brown"
        editor.keys("n")
        assert editor.cursor() == (0, 14)
        assert editor.message(" NORMAL  wrap.rs") == ""
        editor.keys("n")
        assert editor.cursor() == (0, 3)
        assert editor.message(" NORMAL  wrap.rs") == "search hit the end, continued at the top"
        editor.keys("N")
        assert editor.message(" NORMAL  wrap.rs") == "search hit the top, continued at the end"
        assert editor.cursor() == (0, 14)
        editor.command("noh")
        assert editor.cell(0, 3).bg != "brown"
        editor.keys("/absent\r")
        assert editor.message(" NORMAL  wrap.rs") == "not found: absent"
        assert editor.cursor() == (0, 14)
        assert editor.quit("q") == 0


def test_edits_undone_and_redone_on_the_screen_are_saved_byte_for_byte(tmp_path):
    path = tmp_path / "undo.txt"
    path.write_bytes(b"alpha\nbeta\ngamma\n")
    with Editor(tmp_path, "undo.txt") as editor:
        editor.keys("dd")
        editor.keys("A!" + ESC)
        editor.keys("03x")
        assert [editor.row(0), editor.row(1)] == ["a!", "gamma"]
        editor.keys("u")
        assert [editor.row(0), editor.row(1)] == ["beta!", "gamma"]
        editor.keys("2u")
        assert [editor.row(0), editor.row(1), editor.row(2)] == ["alpha", "beta", "gamma"]
        assert editor.status().startswith(" NORMAL  undo.txt  ")  # clean again: no [+]
        editor.keys("u")
        assert editor.message(" NORMAL  undo.txt") == "already at the oldest change"
        editor.keys(CTRL_R)
        assert editor.row(0) == "beta"
        assert editor.status().startswith(" NORMAL  undo.txt [+]")
        editor.keys(CTRL_R)
        assert editor.row(0) == "beta!"
        editor.command("w")
        assert path.read_bytes() == b"beta!\ngamma\n"
        editor.keys("2" + CTRL_R)  # one step left to redo, then the message
        assert editor.message(" NORMAL  undo.txt [+]") == "already at the newest change"
        assert editor.row(0) == "a!"
        editor.keys("u")
        editor.keys("ox" + ESC)  # a new change empties the redo history
        editor.keys(CTRL_R)
        assert editor.message(" NORMAL  undo.txt [+]") == "already at the newest change"
        assert [editor.row(0), editor.row(1), editor.row(2)] == ["beta!", "x", "gamma"]
        editor.command("w")
        assert path.read_bytes() == b"beta!\nx\ngamma\n"
        assert editor.quit("q") == 0
