"""vemmit's ":" command line on a real pseudo-terminal: typing and leaving it, every command
with its message, several files on the command line, and saves that give back the file
byte for byte."""

from pathlib import Path

import pytest

from vemmit_session import LEAVE_SCREEN, Editor, status_line

ESC, BACKSPACE = "\x1b", "\x7f"


def files(directory, **contents):
    for name, data in contents.items():
        (directory / name.replace("_", ".")).write_bytes(data)


def test_the_command_line_is_typed_in_the_status_row_and_left_with_esc_or_backspace(tmp_path):
    files(tmp_path, a_txt=b"a\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.keys(":q!")
        assert editor.status().rstrip() == ":q!"
        assert editor.cursor() == (23, 3)
        assert not editor.cell(23, 0).reverse
        editor.keys(ESC)
        assert editor.status().startswith(" NORMAL  a.txt ")
        assert editor.cursor() == (0, 0)
        editor.keys(":x" + BACKSPACE)
        assert editor.status().rstrip() == ":"
        editor.keys(BACKSPACE)
        assert editor.status().startswith(" NORMAL  a.txt ")
        assert editor.session.proc.poll() is None
        assert editor.quit("q") == 0


def test_a_command_longer_than_the_row_shows_its_end_without_scrolling_the_screen(tmp_path):
    files(tmp_path, a_txt=b"first\nsecond\n")
    with Editor(tmp_path, "a.txt", rows=6, cols=20) as editor:
        editor.keys(":e " + "d" * 20 + "/file.txt")
        assert editor.row(0) == "first"
        assert editor.status() == ":" + ("d" * 20 + "/file.txt")[-18:] + " "
        assert editor.cursor() == (5, 19)
        editor.keys("\r")
        assert editor.row(0) == ""
        assert editor.status().startswith(" NORMAL  [2/2] ddd")
        assert editor.quit() == 0


@pytest.mark.parametrize("command,message", [
    ("e", ":e needs a file name"),
    ("e dir", "dir: is a directory"),
    ("wq!", "unknown command: :wq!"),
    ("E", "unknown command: :E"),
    ("set  number ", "unknown command: :set  number"),
    ("syntax on", "no colors for this kind of file (Rust, C, Markdown)"),
    ("noh", ""),
    ("e a.txt", ""),
    ("wa", "0 files saved"),
    ("bd x", None),  # closes the only buffer: the editor ends
])
def test_commands_answer_in_the_status_row(tmp_path, command, message):
    files(tmp_path, a_txt=b"a\n")
    (tmp_path / "dir").mkdir()
    with Editor(tmp_path, "a.txt") as editor:
        if message is None:
            editor.keys(":" + command)
            editor.session.send("\r")
            assert editor.session.wait_exit() == 0
            return
        editor.command(command)
        if message:
            assert editor.message(" NORMAL  a.txt") == message
        else:
            assert editor.status() == status_line(" NORMAL  a.txt", "F1 help  1:1 ", 80)
        assert editor.quit("q") == 0


@pytest.mark.parametrize("command", ["q", "qa", "q!", "qa!", "wq", "x", "xa", "wqa"])
def test_every_quitting_command_ends_the_editor_with_the_normal_screen(tmp_path, command):
    files(tmp_path, a_txt=b"a\n", b_txt=b"b")
    with Editor(tmp_path, "a.txt", "b.txt") as editor:
        assert editor.quit(command) == 0
        assert editor.session.raw.endswith(b"\x1b[?2048l\x1b[?1049l")
    assert (tmp_path / "a.txt").read_bytes() == b"a\n"
    assert (tmp_path / "b.txt").read_bytes() == b"b"


def test_several_files_are_listed_switched_and_closed(tmp_path):
    files(tmp_path, a_rs=b"fn a() {}\n", b_txt=b"two\nlines\n", c_md=b"# c\n")
    with Editor(tmp_path, "a.rs", "b.txt", "c.md") as editor:
        assert editor.status().startswith(" NORMAL  [1/3] a.rs ")
        editor.command("ls")
        assert editor.message(" NORMAL  [1/3] a.rs") == "[1*] a.rs  [2] b.txt  [3] c.md"
        editor.command("bn")
        assert editor.status().startswith(" NORMAL  [2/3] b.txt ")
        assert editor.row(0) == "two"
        editor.command("bp")
        editor.command("bp")
        assert editor.status().startswith(" NORMAL  [3/3] c.md ")
        assert editor.cell(0, 0).bold
        editor.command("bn")
        assert editor.status().startswith(" NORMAL  [1/3] a.rs ")
        editor.command("e b.txt")
        assert editor.status().startswith(" NORMAL  [2/3] b.txt ")
        editor.command("bd")
        assert editor.status().startswith(" NORMAL  [2/2] c.md ")
        editor.command("bd")
        assert editor.status().startswith(" NORMAL  a.rs ")
        editor.command("ls")
        assert editor.message(" NORMAL  a.rs") == "[1*] a.rs"
        editor.keys(":bd")
        editor.session.send("\r")
        assert editor.session.wait_exit() == 0
    assert (tmp_path / "b.txt").read_bytes() == b"two\nlines\n"


def test_e_opens_a_new_file_that_the_first_w_creates(tmp_path):
    files(tmp_path, a_txt=b"a\n")
    with Editor(tmp_path, "a.txt") as editor:
        editor.command("e  new.txt")
        assert editor.status().startswith(" NORMAL  [2/2] new.txt ")
        assert not (tmp_path / "new.txt").exists()
        editor.command("w")
        assert editor.message(" NORMAL  [2/2] new.txt") == "1 lines written"
        assert editor.quit("x") == 0
    assert (tmp_path / "new.txt").read_bytes() == b"\n"


def test_syntax_off_and_on_switch_the_colours(tmp_path):
    files(tmp_path, a_rs=b"fn main() {}\n")
    with Editor(tmp_path, "a.rs") as editor:
        assert editor.cell(0, 0).fg == "c678dd"
        editor.command("syntax off")
        assert editor.cell(0, 0).fg == "default"
        editor.command("syn")
        assert editor.cell(0, 0).fg == "c678dd"
        assert editor.status() == status_line(" NORMAL  a.rs", "F1 help  1:1 ", 80)
        assert editor.quit() == 0


@pytest.mark.parametrize("data,lines", [
    (b"a", 1),
    (b"a\n", 1),
    (b"a\n\n", 2),
    (b"one\r\ntwo\r\n", 2),
    (b"\n\n\n\n", 4),
    (b"tab\there\x01\x7f\nno end", 2),
    ("ünïcödé ✓ 😀\n".encode(), 1),
])
def test_a_save_gives_back_the_file_byte_for_byte(tmp_path, data, lines):
    files(tmp_path, a_txt=data)
    with Editor(tmp_path, "a.txt") as editor:
        editor.command("w")
        marks = " [CRLF]" if b"\r\n" in data else ""
        assert editor.message(" NORMAL  a.txt" + marks) == f"{lines} lines written"
        assert editor.quit("q") == 0
    assert (tmp_path / "a.txt").read_bytes() == data


def test_a_save_gives_back_bytes_that_are_no_utf8(tmp_path):
    files(tmp_path, a_txt=b"a\xffb\n")
    with Editor(tmp_path, "a.txt") as editor:
        assert editor.quit("x") == 0
    assert (tmp_path / "a.txt").read_bytes() == b"a\xffb\n"


def test_a_failed_save_says_so_and_leaves_the_file(tmp_path):
    files(tmp_path, a_txt=b"a\n")
    (tmp_path / "sub").mkdir()
    with Editor(tmp_path, "a.txt", "sub/missing/b.txt") as editor:
        editor.command("bn")
        editor.command("x")
        assert editor.message(" NORMAL  [2/2] sub/missing/b.txt [new]") == "not saved: not found"
        assert editor.session.proc.poll() is None
        assert editor.quit("q") == 0
    assert (tmp_path / "a.txt").read_bytes() == b"a\n"


# A name that exists on no machine: were the host's guard missing, the save would fail with
# "not found" and make nothing.
MACHINE_FILE = "/system/halvex-test-none.txt"
HOST_LINE = (b"halvex host kernel: " + MACHINE_FILE.encode() + b" belongs to this Linux "
             b"machine, not to a Halvex root: set HALVEX_ROOT to the Halvex root directory\r\n")
REFUSED = "not saved: not permitted for this user"


@pytest.mark.parametrize("reason_call", ["answered", "failing"])
def test_a_save_the_host_refuses_says_why_in_the_status_row_and_never_under_the_screen(
        tmp_path, reason_call):
    """Without HALVEX_ROOT the host refuses writes to the machine's own /system. The editor
    shows the host's reason; the host's own line never lands on the editor's screen, and is
    said after the screen is left only when the editor did not show the reason (a kernel
    without the call)."""
    env = {"HALVEX_FAULT": "failure_reason:1:NotSupported"} if reason_call == "failing" else {}
    left = " NORMAL  " + MACHINE_FILE + " [+] [new]"
    with Editor(tmp_path, MACHINE_FILE, cols=160, env=env) as editor:
        editor.keys("ihello" + ESC)
        editor.command("w")
        message = editor.message(left)
        if reason_call == "answered":
            assert message == "not saved: /system belongs to this Linux machine: set HALVEX_ROOT"
        else:
            assert message.startswith(REFUSED) and "HALVEX_ROOT" not in message
        assert "halvex host kernel" not in editor.session.screen_text()
        assert editor.quit("q!") == 0
    raw = editor.session.raw
    leave = raw.rindex(LEAVE_SCREEN)
    assert HOST_LINE not in raw[:leave]
    assert raw[leave:].count(HOST_LINE) == (0 if reason_call == "answered" else 1)
    assert not Path(MACHINE_FILE).exists()


def test_unsaved_changes_are_marked_and_refuse_quit_and_close_until_saved(tmp_path):
    files(tmp_path, a_txt=b"abc\n", b_txt=b"xyz\n")
    with Editor(tmp_path, "a.txt", "b.txt") as editor:
        editor.keys("x")  # deletes the a: the buffer has unsaved changes
        assert editor.status().startswith(" NORMAL  [1/2] a.txt [+] ")
        editor.command("q")
        assert editor.message(" NORMAL  [1/2] a.txt [+]") == \
            "unsaved changes in a.txt: :w saves, :q! discards"
        editor.command("bd")
        assert editor.message(" NORMAL  [1/2] a.txt [+]") == \
            "unsaved changes: :w saves, :bd! closes anyway"
        editor.command("bn")
        editor.keys("x")
        editor.command("ls")
        assert editor.message(" NORMAL  [2/2] b.txt [+]") == "[1] a.txt+  [2*] b.txt+"
        editor.command("wq")
        assert editor.message(" NORMAL  [2/2] b.txt") == \
            "unsaved changes in a.txt: :w saves, :q! discards"
        assert (tmp_path / "b.txt").read_bytes() == b"yz\n"
        editor.command("bp")
        editor.command("w")
        assert editor.message(" NORMAL  [1/2] a.txt") == "1 lines written"
        assert (tmp_path / "a.txt").read_bytes() == b"bc\n"
        editor.keys("x")
        editor.command("bd!")
        assert editor.status().startswith(" NORMAL  b.txt ")
        assert editor.quit("q") == 0
    assert (tmp_path / "a.txt").read_bytes() == b"bc\n"


def test_write_all_saves_every_changed_buffer(tmp_path):
    files(tmp_path, a_txt=b"abc\n", b_txt=b"xyz\n", c_txt=b"123\n")
    with Editor(tmp_path, "a.txt", "b.txt", "c.txt") as editor:
        editor.command("bn")
        editor.keys("x")
        editor.command("bn")
        editor.keys("x")
        editor.command("wa")
        assert editor.message(" NORMAL  [3/3] c.txt") == "2 files saved"
        editor.keys("x")
        assert editor.quit("xa") == 0
    assert [(tmp_path / n).read_bytes() for n in ("a.txt", "b.txt", "c.txt")] == \
        [b"abc\n", b"yz\n", b"3\n"]
