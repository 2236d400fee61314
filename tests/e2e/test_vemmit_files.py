"""vemmit and the files it writes, on a pseudo-terminal: every byte of a file that is not
UTF-8 comes back as it was where the text was not edited, CR LF line ends stay CR LF, :w NAME
writes another file, :w refuses a file another program changed, a write through a symbolic
link changes the file it leads to, and one file named twice is one buffer."""

import os

import pytest

from vemmit_session import Editor

# Files of every shape that is not plain UTF-8 with line feeds, each after a first line the
# test edits, so that the rest must come back byte for byte.
CORPUS = {
    "latin1.txt": "Grüße aus Köln, café\n".encode("latin-1"),
    "mixed.txt": b"ok \xc3\xa9 then \xff\xfe, cut \xe2\x82, surrogate \xed\xa0\x80 end\n",
    "nul.txt": b"a\x00b\x00\n\x00\n",
    "crlf.txt": b"one\r\ntwo\r\n\r\nthree\r\n",
    "no-final-newline.txt": b"last line without an end",
    "crlf-latin1.txt": "zwei Grüße\r\nvier\r\n".encode("latin-1"),
}
FIRST_LINE = b"edit here\n"


def first_line(name):
    return FIRST_LINE.replace(b"\n", b"\r\n") if name.startswith("crlf") else FIRST_LINE


@pytest.mark.parametrize("name", sorted(CORPUS))
def test_bytes_of_every_corpus_file_survive_an_edit_elsewhere(tmp_path, name):
    (tmp_path / name).write_bytes(first_line(name) + CORPUS[name])
    with Editor(tmp_path, name) as editor:
        editor.keys("x")
        editor.command("w")
        assert editor.quit() == 0
    assert (tmp_path / name).read_bytes() == first_line(name)[1:] + CORPUS[name]


@pytest.mark.parametrize("name", sorted(CORPUS))
def test_x_on_an_unchanged_file_changes_no_byte(tmp_path, name):
    (tmp_path / name).write_bytes(CORPUS[name])
    with Editor(tmp_path, name) as editor:
        assert editor.quit("x") == 0
    assert (tmp_path / name).read_bytes() == CORPUS[name]


def test_the_status_row_marks_bytes_of_no_character_and_crlf_and_a_new_file(tmp_path):
    (tmp_path / "latin1.txt").write_bytes(CORPUS["latin1.txt"])
    (tmp_path / "crlf.txt").write_bytes(CORPUS["crlf.txt"])
    with Editor(tmp_path, "latin1.txt", "crlf.txt", "new.txt") as editor:
        assert editor.row(0) == "Gr\ufffd\ufffde aus K\ufffdln, caf\ufffd"
        assert editor.status().startswith(" NORMAL  [1/3] latin1.txt [not UTF-8]  ")
        editor.command("bn")
        assert editor.row(0) == "one"
        assert editor.status().startswith(" NORMAL  [2/3] crlf.txt [CRLF]  ")
        editor.keys("A;\x1b")
        editor.keys("otwo and a half\x1b")
        editor.command("bn")
        assert editor.status().startswith(" NORMAL  [3/3] new.txt [new]  ")
        editor.command("w")
        assert "[new]" not in editor.status()
        assert editor.quit("wqa") == 0
    assert (tmp_path / "crlf.txt").read_bytes() == b"one;\r\ntwo and a half\r\ntwo\r\n\r\nthree\r\n"


def test_w_with_a_name_writes_that_file_and_leaves_the_buffers_own(tmp_path):
    (tmp_path / "notes.txt").write_text("original\n")
    (tmp_path / "taken.txt").write_text("keep me\n")
    with Editor(tmp_path, "notes.txt") as editor:
        editor.keys("x")
        editor.command("w copy.txt")
        assert editor.message(" NORMAL  notes.txt [+]") == "1 lines written to copy.txt"
        editor.command("w taken.txt")
        assert "taken.txt exists" in editor.status()
        assert editor.quit("q!") == 0
    assert (tmp_path / "copy.txt").read_text() == "riginal\n"
    assert (tmp_path / "notes.txt").read_text() == "original\n"
    assert (tmp_path / "taken.txt").read_text() == "keep me\n"


def test_w_refuses_a_file_another_program_changed_until_w_bang(tmp_path):
    path = tmp_path / "shared.txt"
    path.write_text("first\n")
    with Editor(tmp_path, "shared.txt") as editor:
        editor.keys("x")
        path.write_text("another program wrote this\n")
        editor.command("w")
        assert "changed on disk" in editor.status()
        assert path.read_text() == "another program wrote this\n"
        editor.command("w!")
        assert editor.message(" NORMAL  shared.txt") == "1 lines written"
        assert editor.quit("q") == 0
    assert path.read_text() == "irst\n"


def test_a_write_through_a_symbolic_link_changes_its_file_and_keeps_the_link(tmp_path):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "target.txt"
    target.write_text("target\n")
    os.symlink("real/target.txt", tmp_path / "link.txt")
    with Editor(tmp_path, "link.txt") as editor:
        editor.keys("x")
        assert editor.quit("x") == 0
    assert os.path.islink(tmp_path / "link.txt")
    assert target.read_text() == "arget\n"
    assert sorted(os.listdir(tmp_path / "real")) == ["target.txt"]


def test_one_file_named_twice_is_one_buffer(tmp_path):
    (tmp_path / "f").write_text("f\n")
    with Editor(tmp_path, "f", "./f") as editor:
        assert editor.status().startswith(" NORMAL  f  ")
        editor.keys("x")
        editor.command("e ./f")
        assert editor.status().startswith(" NORMAL  f [+]  ")
        editor.command("wa")
        assert editor.message(" NORMAL  f") == "1 files saved"
        assert editor.quit("q") == 0
    assert (tmp_path / "f").read_text() == "\n"


MAX_FILE_BYTES = 1572864


def test_ggdg_on_the_largest_file_of_short_lines_is_undone(tmp_path):
    (tmp_path / "big.txt").write_text(("x" * 63 + "\n") * (MAX_FILE_BYTES // 64))
    with Editor(tmp_path, "big.txt") as editor:
        editor.keys("ggdG")
        assert editor.row(0) == ""
        editor.keys("u")
        assert editor.row(0) == "x" * 63
        assert editor.status().startswith(" NORMAL  big.txt  ")  # clean again, no message
        assert editor.quit("q") == 0


def test_changes_to_one_line_of_one_and_a_half_megabytes_are_undone(tmp_path):
    (tmp_path / "one.txt").write_text("a" + "o" * 1499999)
    with Editor(tmp_path, "one.txt") as editor:
        editor.keys("x")
        assert editor.row(0) == "o" * 80
        editor.keys("u")
        assert editor.row(0) == "a" + "o" * 79
        editor.keys("iab\x1b")
        assert editor.row(0) == "aba" + "o" * 77
        editor.keys("u")
        assert editor.row(0) == "a" + "o" * 79
        assert editor.status().startswith(" NORMAL  one.txt  ")
        assert editor.quit("q") == 0


def test_an_edit_that_would_outgrow_the_largest_file_is_refused(tmp_path):
    (tmp_path / "mb.txt").write_text(("y" * 99 + "\n") * 10000)
    with Editor(tmp_path, "mb.txt") as editor:
        editor.keys("yGP")
        assert editor.message(" NORMAL  mb.txt") == "the file would be larger than 1.5 MiB"
        assert editor.quit("x") == 0
    assert (tmp_path / "mb.txt").stat().st_size == 1000000
