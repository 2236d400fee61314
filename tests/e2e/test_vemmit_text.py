"""vemmit on real text and a real terminal, read through pyte: a file of Japanese, Korean,
emoji, accents made of combining marks and tabs at two screen sizes, with every character
in its cells; motions and edits across lines of mixed widths; bracketed pastes in each mode;
and keys that arrive in one burst."""

import os
import select
import time

import pytest

from vemmit_session import FRAME_END, Editor, status_line

LINES = [
    "日本語のテキスト\tです",
    "한국어 텍스트 입니다",
    "emoji 😀 and 👍 done 🌸",
    "cafe\u0301 nai\u0308ve n\u0303o",
    "\tindented\tx",
    "a" * 39 + "日本",
    "plain ascii " * 8,
]
PASTE_START, PASTE_END = "\x1b[200~", "\x1b[201~"


def mixed_file(tmp_path):
    (tmp_path / "mixed.txt").write_text("".join(line + "\n" for line in LINES))


def send_within(session, data, timeout=30):
    """Writes all of `data` while reading the output, failing when the editor stops taking
    input (a write to a full terminal buffer would otherwise wait for ever)."""
    data = data.encode()
    deadline = time.monotonic() + timeout
    os.set_blocking(session.master, False)
    try:
        while data:
            assert time.monotonic() < deadline, f"the editor stopped reading, {len(data)} left"
            _, writable, _ = select.select([], [session.master], [], 0.05)
            if writable:
                try:
                    data = data[os.write(session.master, data):]
                except BlockingIOError:
                    pass
            session._read_available(0)
    finally:
        os.set_blocking(session.master, True)


def right_text(row, col):
    return f"F1 help  {row}:{col} "


@pytest.mark.parametrize("rows,cols", [(24, 80), (10, 40)])
def test_mixed_scripts_are_drawn_in_the_cells_the_terminal_gives_them(tmp_path, rows, cols):
    mixed_file(tmp_path)
    with Editor(tmp_path, "mixed.txt", rows=rows, cols=cols) as editor:
        wide_cut = "a" * 39 + ("日本" if cols == 80 else ">")
        assert [editor.row(y) for y in range(len(LINES))] == [
            "日本語のテキスト    です",
            "한국어 텍스트 입니다",
            "emoji 😀 and 👍 done 🌸",
            "café naïve ño",  # pyte joins each mark to its base
            "    indented    x",
            wide_cut,
            LINES[6][:cols].rstrip(),
        ]
        assert [editor.row(y) for y in range(len(LINES), rows - 1)] == ["~"] * (rows - 1 - len(LINES))
        assert [editor.cell(0, x).data for x in range(5)] == ["日", "", "本", "", "語"]
        assert editor.cell(2, 6).data == "😀" and editor.cell(2, 8).data == " "
        assert editor.cell(3, 3).data == "é" and editor.cell(3, 4).data == " "
        assert editor.status() == status_line(" NORMAL  mixed.txt", right_text(1, 1), cols)
        assert editor.cursor() == (0, 0)
        assert editor.quit("q") == 0


@pytest.mark.parametrize("rows,cols", [(24, 80), (10, 40)])
def test_motions_count_code_points_and_keep_the_display_column(tmp_path, rows, cols):
    mixed_file(tmp_path)
    with Editor(tmp_path, "mixed.txt", rows=rows, cols=cols) as editor:
        steps = [
            ("$", (0, 22), (1, 11)),  # す, after the tab
            ("j", (1, 18), (2, 11)),  # past the end of the Korean line: its last character
            ("j", (2, 21), (3, 20)),  # 🌸 covers display column 22
            ("k", (1, 18), (2, 11)),
            ("0", (1, 0), (2, 1)),
            ("l", (1, 2), (2, 2)),
            ("2l", (1, 6), (2, 4)),
            ("4j", (5, 6), (6, 7)),
        ]
        for keys, cursor, position in steps:
            editor.keys(keys)
            assert editor.cursor() == cursor, keys
            assert editor.status().endswith(right_text(*position)), keys
        editor.keys("$")
        if cols == 80:
            assert editor.cursor() == (5, 41)
        else:  # 本 is brought wholly into view; 本 of the first line is cut by the left edge
            assert editor.cursor() == (5, 38)
            assert editor.row(5) == "a" * 36 + "日本"
            assert editor.row(0) == "<語のテキスト    です"
        assert editor.status().endswith(right_text(6, 41))
        editor.keys("0")
        assert editor.row(5) == "a" * 39 + ("日本" if cols == 80 else ">")
        assert editor.quit("q") == 0


@pytest.mark.parametrize("rows,cols", [(24, 80), (10, 40)])
def test_mixed_text_edits_like_ascii(tmp_path, rows, cols):
    mixed_file(tmp_path)
    with Editor(tmp_path, "mixed.txt", rows=rows, cols=cols) as editor:
        editor.keys("jwdw")  # the word 텍스트 and its blank
        assert editor.row(1) == "한국어 입니다"
        editor.session.send(PASTE_START + "日本 " + PASTE_END)
        editor.session.expect(FRAME_END)
        assert editor.row(1) == "한국어 日本 입니다"
        assert editor.cursor() == (1, 11)  # on the pasted blank
        editor.keys("jj0xx")
        assert editor.row(3) == "fé naïve ño"
        editor.keys("ggA")
        editor.session.send(PASTE_START + "é!" + PASTE_END)
        editor.session.expect(FRAME_END)
        assert editor.row(0) == "日本語のテキスト    ですé!"
        editor.keys("\x1b")
        assert editor.quit("wq") == 0
    lines = (tmp_path / "mixed.txt").read_text().split("\n")
    assert lines[0] == LINES[0] + "é!"
    assert lines[1] == "한국어 日本 입니다"
    assert lines[3] == "fe\u0301 nai\u0308ve n\u0303o"
    assert lines[4:7] == LINES[4:7]


def test_a_paste_is_text_in_every_mode_and_one_undo_step(tmp_path):
    (tmp_path / "a.py").write_text("end\n")
    with Editor(tmp_path, "a.py") as editor:
        code = "def f():\n    if x:\n        return 1\n"
        editor.keys("O")
        editor.session.send(PASTE_START + code + PASTE_END)
        editor.session.expect(FRAME_END)
        assert [editor.row(y) for y in range(4)] == ["def f():", "    if x:", "        return 1", ""]
        editor.keys("\x1b")
        editor.session.send(PASTE_START + ":q!\ndd" + PASTE_END)  # Normal mode: not commands
        editor.session.expect(FRAME_END)
        assert [editor.row(y) for y in range(5)] == ["def f():", "    if x:", "        return 1",
                                                     ":q!", "dd"]
        editor.keys("u")
        assert editor.row(3) == ""
        editor.keys("ggvlh")
        editor.session.send(PASTE_START + "# " + PASTE_END)  # Visual mode ends, text goes in
        editor.session.expect(FRAME_END)
        assert editor.row(0) == "# def f():"
        assert editor.status().startswith(" NORMAL ")
        assert editor.quit("wq") == 0
    assert (tmp_path / "a.py").read_text() == "# " + code + "\nend\n"


def test_a_paste_larger_than_the_terminal_buffer_stays_one_paste(tmp_path):
    (tmp_path / "a.txt").write_text("end\n")
    with Editor(tmp_path, "a.txt") as editor:
        text = "dd\n:q!\n" * 5000  # 35000 bytes: the terminal writes them in pieces
        send_within(editor.session, PASTE_START + text + PASTE_END)
        editor.session.expect(FRAME_END, timeout=60)
        assert editor.row(0) == "dd" and editor.row(1) == ":q!"
        editor.keys("u")
        assert editor.row(0) == "end" and editor.row(1) == "~"
        editor.keys("\x12")  # Ctrl+R
        assert editor.quit("wq") == 0
    assert (tmp_path / "a.txt").read_text() == text + "end\n"


def test_a_resize_during_a_paste_is_no_text_and_redraws_at_the_new_size(tmp_path):
    (tmp_path / "a.txt").write_text("end\n")
    with Editor(tmp_path, "a.txt", rows=10, cols=40) as editor:
        editor.session.send(PASTE_START + "日本")
        editor.session.resize(12, 50)
        editor.session.send("語" + PASTE_END)
        editor.session.expect(b"1:3 ")
        editor.session.expect(FRAME_END)
        assert editor.row(0) == "日本語end"
        assert editor.session.screen.display[11] == status_line(" NORMAL  a.txt [+]",
                                                                right_text(1, 3), 50)
        assert editor.quit("wq") == 0
    assert (tmp_path / "a.txt").read_text() == "日本語end\n"


def test_a_paste_that_stalls_is_text_up_to_its_end_marker(tmp_path):
    (tmp_path / "a.txt").write_text("one\ntwo\nthree\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.session.send(PASTE_START + "dd")
        editor.session.expect(b"receiving a paste (Esc or Ctrl-C ends it)")  # over a second
        editor.session.expect(FRAME_END)
        editor.session.send("dddd\n:q!\n" + PASTE_END)
        editor.session.expect(FRAME_END)
        assert [editor.row(y) for y in range(5)] == ["dddddd", ":q!", "one", "two", "three"]
        assert editor.quit("wq") == 0
    assert (tmp_path / "a.txt").read_text() == "dddddd\n:q!\none\ntwo\nthree\n"


@pytest.mark.parametrize("key", ["\x03", "\x1b"])
def test_ctrl_c_or_esc_after_a_stalled_paste_ends_it_with_the_text_so_far(tmp_path, key):
    (tmp_path / "a.txt").write_text("end\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.session.send(PASTE_START + "xy")
        editor.session.expect(b"receiving a paste")
        editor.session.expect(FRAME_END)
        editor.session.send(key)
        editor.session.expect(FRAME_END)
        assert editor.row(0) == "xyend"
        editor.keys("x")  # keys are keys again
        assert editor.row(0) == "xend"
        assert editor.quit("q!") == 0


def test_an_escape_and_the_keys_after_it_in_one_burst_are_each_a_key(tmp_path):
    (tmp_path / "a.txt").write_text("hello\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.session.send("iabc\x1b:wq\r")
        assert editor.session.wait_exit() == 0
    assert (tmp_path / "a.txt").read_text() == "abchello\n"


@pytest.mark.parametrize("typed,burst", [("G", "ggddG"), ("50G", "dd20kjj"), ("", "$0j$")])
def test_keys_typed_ahead_leave_the_screen_that_slow_typing_leaves(tmp_path, typed, burst):
    text = "".join(f"line {i} 日本語のテキスト and more words to scroll sideways\n"
                   for i in range(100))
    screens = []
    for together in (False, True):
        (tmp_path / "a.txt").write_text(text)
        with Editor(tmp_path, "a.txt", rows=10, cols=30) as editor:
            editor.keys(typed)
            if together:
                editor.session.send(burst)
                editor.session.expect(FRAME_END)
            else:
                editor.keys(burst)
            screens.append((editor.session.screen.display, editor.cursor()))
            assert editor.quit("q!") == 0
    assert screens[0] == screens[1]
