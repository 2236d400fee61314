"""vemmit survives a hang-up on a real terminal: SIGHUP, SIGTERM or a closed terminal write
every buffer with unsaved changes to NAME.save (NAME.save.1 and on when that is taken),
leave the file itself alone, turn the terminal's modes off, and the next start on NAME
says that the copy is there. Ctrl-C and Ctrl-D at the quit refusal change nothing."""

import signal

import pytest

from harness import run
from vemmit_session import ENTER_SCREEN, LEAVE_SCREEN, Editor

COOKED = {"icanon", "echo", "isig", "iexten"}


def edited(tmp_path, *names):
    """vemmit on the files, each changed: "changed " typed at the start of the first."""
    editor = Editor(tmp_path, *names)
    editor.keys("ichanged \x1b")
    return editor


@pytest.mark.parametrize("hang_up", ["SIGHUP", "SIGTERM", "closed terminal"])
def test_a_hang_up_saves_every_changed_buffer_beside_its_file(tmp_path, hang_up):
    (tmp_path / "one.txt").write_bytes(b"first\n")
    (tmp_path / "two.txt").write_bytes(b"second\n")
    (tmp_path / "same.txt").write_bytes(b"kept\n")
    with edited(tmp_path, "one.txt", "two.txt", "same.txt") as editor:
        editor.command("bn")
        editor.keys("ddiother\x1b")
        session = editor.session
        if hang_up == "closed terminal":
            session.close_master()
        else:
            session.signal(getattr(signal, hang_up))
        assert session.wait_exit() == 129
        if hang_up != "closed terminal":
            tail = session.raw[session.raw.rindex(ENTER_SCREEN):]
            assert LEAVE_SCREEN in tail  # no paste markers, no size reports any more
            assert b"the changes to one.txt are in one.txt.save" in tail
            assert COOKED <= session.stty_settings()
    assert (tmp_path / "one.txt.save").read_bytes() == b"changed first\n"
    assert (tmp_path / "two.txt.save").read_bytes() == b"other\n"
    assert (tmp_path / "one.txt").read_bytes() == b"first\n"
    assert (tmp_path / "two.txt").read_bytes() == b"second\n"
    assert not (tmp_path / "same.txt.save").exists()


def test_a_taken_save_name_is_never_overwritten(tmp_path):
    (tmp_path / "f.txt").write_bytes(b"text\n")
    (tmp_path / "f.txt.save").write_bytes(b"an earlier copy\n")
    (tmp_path / "f.txt.save.1").write_bytes(b"another\n")
    with edited(tmp_path, "f.txt") as editor:
        editor.session.signal(signal.SIGTERM)
        assert editor.session.wait_exit() == 129
    assert (tmp_path / "f.txt.save").read_bytes() == b"an earlier copy\n"
    assert (tmp_path / "f.txt.save.1").read_bytes() == b"another\n"
    assert (tmp_path / "f.txt.save.2").read_bytes() == b"changed text\n"


def test_a_new_file_that_was_never_written_is_saved_too(tmp_path):
    with edited(tmp_path, "new.txt") as editor:
        editor.session.signal(signal.SIGHUP)
        assert editor.session.wait_exit() == 129
    assert (tmp_path / "new.txt.save").read_bytes() == b"changed \n"
    assert not (tmp_path / "new.txt").exists()


def test_the_next_start_says_the_saved_copy_is_there(tmp_path):
    (tmp_path / "f.txt").write_bytes(b"text\n")
    (tmp_path / "f.txt.save").write_bytes(b"changed text\n")
    with Editor(tmp_path, "f.txt") as editor:
        assert "f.txt.save exists" in editor.status()
        editor.keys("l")
        assert "f.txt.save" not in editor.status()  # a message, gone with the next key
        assert editor.quit() == 0


def test_without_changes_a_hang_up_writes_nothing(tmp_path):
    (tmp_path / "f.txt").write_bytes(b"text\n")
    with Editor(tmp_path, "f.txt") as editor:
        editor.session.signal(signal.SIGTERM)
        assert editor.session.wait_exit() == 129
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f.txt"]


def test_the_end_of_piped_input_saves_like_a_hang_up(tmp_path):
    (tmp_path / "f.txt").write_bytes(b"text\n")
    result = run("vemmit", ["f.txt"], input=b"ione \x1b", cwd=tmp_path)
    assert result.returncode == 129
    assert (tmp_path / "f.txt.save").read_bytes() == b"one text\n"
    assert (tmp_path / "f.txt").read_bytes() == b"text\n"


@pytest.mark.parametrize("key", [b"\x03", b"\x04"], ids=["Ctrl-C", "Ctrl-D"])
def test_ctrl_c_and_ctrl_d_at_the_quit_refusal_change_nothing(tmp_path, key):
    (tmp_path / "f.txt").write_bytes(b"text\n")
    with edited(tmp_path, "f.txt") as editor:
        editor.command("q")
        assert "f.txt" in editor.status()  # refused: unsaved changes
        editor.keys(key)
        assert editor.session.proc.poll() is None
        assert editor.row(0) == "changed text"
        assert editor.quit() == 0
    assert (tmp_path / "f.txt").read_bytes() == b"text\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f.txt"]


def test_an_option_is_refused_with_the_usage_and_opens_nothing(tmp_path):
    for option in ("--help", "-h"):
        result = run("vemmit", [option], cwd=tmp_path)
        assert result.returncode == 0
        assert result.stdout.startswith(b"usage: vemmit <file>...\n")
    result = run("vemmit", ["a.txt", "--bogus"], cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == (b"vemmit: unknown option --bogus\n"
                             b"usage: vemmit <file>... (see 'vemmit -h')\n")
    assert list(tmp_path.iterdir()) == []
