"""The runtime as a user meets it, through real host programs: the frame's help and usage
lines, evil ended by its fault, line input on a terminal and the file copy."""

import os
import re
import signal

import pytest

from harness import PtySession, run

EVIL_HELP = (b"usage: evil\nTest program: reads kernel memory, which must kill it with a "
             b"page fault.\n")
EVIL_USAGE = b"evil: takes no arguments\nusage: evil (see 'evil -h')\n"


@pytest.mark.parametrize("args, status, output", [
    (["-h"], 0, EVIL_HELP),
    (["\t-h\n"], 0, EVIL_HELP),
    (["", "-h", ""], 0, EVIL_HELP),
    (["x"], 2, EVIL_USAGE),
    (["-h", "more"], 2, EVIL_USAGE),
])
def test_evil_frame(args, status, output):
    result = run("evil", args)
    assert (result.returncode, result.stdout) == (status, output)


# A word holding a blank would reach the program quoted, so blank-only argument strings
# are made of empty words.
@pytest.mark.parametrize("args", [[], ["", ""], ["\t", "\u3000"]])
def test_evil_is_ended_by_its_fault_after_its_first_line(args):
    result = run("evil", args)
    assert result.returncode == -signal.SIGSEGV
    assert result.stdout == b"reading kernel memory at 0x30000...\n"


def test_probe_reports_a_missing_argument():
    result = run("probe", [])
    assert result.returncode == 2
    assert result.stdout == (b"probe: missing argument\nusage: probe <action> "
                             b"(see 'probe -h')\n")


@pytest.mark.parametrize("status, linux_status", [("0", 0), ("1", 1), ("-1", 255), ("256", 0),
                                                  ("-2147483648", 0), ("2147483647", 255)])
def test_status_reaches_the_kernel_sign_extended(status, linux_status):
    assert run("probe", ["status", status]).returncode == linux_status


def test_invalid_utf8_in_the_arguments_is_cut_silently():
    result = run("probe", ["status", b"3\xff9"])
    assert result.returncode == 3


@pytest.mark.parametrize("keys, line, echo", [
    (b"ab\x7fc\r", b"[ac]", b"ab\b \bc"),
    (b"\x1b[Ax\x1bOPy\x1b[1;5Cz\r", b"[xyz]", b"xyz"),
    (b"\x7f\x01\tq\r", b"[q]", b"q"),
])
def test_line_input_on_a_terminal(keys, line, echo):
    with PtySession("probe", ["line"]) as session:
        session.wait_for_settings(["-icanon", "-echo"])
        session.send(keys)
        session.expect(line + b"\r\n")
        assert session.wait_exit() == 0
        assert session.raw.startswith(echo + b"\r\n")


def test_hidden_line_input_shows_nothing_but_the_line_end():
    with PtySession("probe", ["hidden"]) as session:
        session.wait_for_settings(["-icanon", "-echo"])
        session.send(b"s3cret\x7f!\r")
        session.expect(b"[s3cre!]")
        assert session.wait_exit() == 0
        assert session.raw == b"\r\n[s3cre!]\r\n"


def test_yes_key_reads_one_key_at_a_time():
    with PtySession("probe", ["yes"]) as session:
        session.wait_for_settings(["-icanon", "-echo"])
        session.send(b"\x1b[Ay")
        session.expect(b"no\r\nyes\r\n")
        assert session.wait_exit() == 0


def test_too_few_answers_cancel_the_question():
    result = run("probe", ["line"], input=b"abc")
    assert (result.returncode, result.stdout) == (1, b"abc\ncancelled\n")


def test_copy_commits_only_a_complete_copy(tmp_path):
    source = tmp_path / "source"
    source.write_bytes(os.urandom(200_000))
    destination = tmp_path / "destination"
    destination.write_bytes(b"old")
    result = run("probe", ["copy", str(source), str(destination)])
    assert (result.returncode, result.stdout) == (0, b"copied\n")
    assert destination.read_bytes() == source.read_bytes()

    destination.write_bytes(b"old")
    result = run("probe", ["copy", str(source), str(destination)],
                 env={"HALVEX_FAULT": "write:2:NoSpaceLeft"})
    assert (result.returncode, result.stdout) == (1, b"no space left\n")
    assert destination.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["destination", "source"]

    result = run("probe", ["copy", str(tmp_path / "missing"), str(destination)])
    assert (result.returncode, result.stdout) == (1, b"not found\n")
    assert destination.read_bytes() == b"old"


def test_wild_addresses_and_lengths_get_errors_not_crashes():
    result = run("probe", ["wild"])
    assert result.returncode == 0
    answers = result.stdout.decode().split()
    assert len(answers) == 12
    # Every call fails with a kernel error: a bad address is an invalid argument, a length
    # no buffer can have is refused before anything is copied, and call 9999 is unknown.
    assert all(int(a) < 0 for a in answers), answers
    assert answers[0] == "-1" and answers[-1] == "-9"
