"""The host kernel's console on a real pseudo-terminal: raw mode while a program runs, the
terminal put back on every way out, the resize byte, and the end of input. Also the
settings' strictness (HALVEX_FAULT, HALVEX_ROOT) as a user meets it."""

import signal

import pytest

from harness import PtySession, run

LEAVE_SCREEN = b"\x1b[?1049l\x1b[?25h"
RAW = ["-icanon", "-echo", "-isig", "-iexten", "icrnl", "opost", "onlcr"]
COOKED = ["icanon", "echo", "isig", "iexten"]


def assert_cooked(session):
    settings = session.stty_settings()
    assert set(COOKED) <= settings, sorted(settings)


def test_a_panic_restores_the_terminal_and_leaves_the_alternate_screen():
    with PtySession("probe", ["panic"]) as session:
        assert session.wait_exit() == 101
        assert session.raw == b"\x1b[?1049h\x1b[?25lpanic\r\n" + LEAVE_SCREEN
        assert_cooked(session)


@pytest.mark.parametrize("number", [signal.SIGQUIT, signal.SIGABRT, signal.SIGSEGV])
def test_a_fatal_signal_restores_the_terminal_and_ends_the_program_with_it(number):
    with PtySession("probe", ["wait"]) as session:
        session.wait_for_settings(RAW)
        session.signal(number)
        assert session.wait_exit() == -number
        # The program switched no terminal mode, so the host writes nothing of its own.
        assert session.raw == b""
        assert_cooked(session)


def test_after_a_fatal_signal_only_the_modes_the_program_switched_are_put_back():
    with PtySession("probe", ["hold", "\x1b[?2004h\x1b[?1049h\x1b[?2004l\x1b[?2048h"]) as session:
        session.wait_for_settings(RAW)
        session.expect(b"\x1b[?2048h")
        session.signal(signal.SIGSEGV)
        assert session.wait_exit() == -signal.SIGSEGV
        assert session.raw.endswith(b"\x1b[?2048h\x1b[?2048l\x1b[?1049l")
        assert_cooked(session)


def test_after_a_fatal_signal_the_shell_goes_on_on_a_line_of_its_own():
    with PtySession("probe", ["hold", "half-a-line"]) as session:
        session.wait_for_settings(RAW)
        session.expect(b"half-a-line")
        session.signal(signal.SIGSEGV)
        assert session.wait_exit() == -signal.SIGSEGV
        assert session.raw == b"half-a-line\r\n"


def test_evil_is_killed_by_its_fault_after_its_line_with_the_terminal_restored():
    with PtySession("evil") as session:
        assert session.wait_exit() == -signal.SIGSEGV
        # Nothing after the line: no screen was entered, so none is left, and the shell's
        # "Segmentation fault" lands on the next line.
        assert session.raw == b"reading kernel memory at 0x30000...\r\n"
        assert_cooked(session)


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP])
def test_sigterm_and_sighup_end_the_input_so_the_program_ends_in_order(number):
    with PtySession("probe", ["wait"]) as session:
        session.wait_for_settings(RAW)
        session.signal(number)
        assert session.wait_exit() == 129
        assert session.raw == b"end\r\n"
        assert_cooked(session)


def test_a_program_that_never_looks_at_its_console_is_ended_by_sigterm_all_the_same():
    with PtySession("probe", ["busy"]) as session:
        session.expect(b"busy\r\n")
        session.signal(signal.SIGTERM)  # the grace time runs out: the signal ends it
        assert session.wait_exit(timeout=30) == -signal.SIGTERM
        assert_cooked(session)


def test_a_second_sigterm_ends_a_program_at_once():
    with PtySession("probe", ["busy"]) as session:
        session.expect(b"busy\r\n")
        session.signal(signal.SIGTERM)
        session.signal(signal.SIGTERM)
        assert session.wait_exit() == -signal.SIGTERM
        assert_cooked(session)


def test_sigint_arrives_as_ctrl_c_each_time_it_is_read():
    with PtySession("probe", ["wait"]) as session:
        session.wait_for_settings(RAW)
        session.signal(signal.SIGINT)
        session.expect(b"3\r\n")
        assert session.proc.poll() is None
        session.signal(signal.SIGINT)
        session.expect(b"3\r\n")
        assert session.proc.poll() is None


def test_a_normal_exit_restores_the_settings_and_writes_nothing_of_its_own():
    with PtySession("probe", ["size"], rows=33, cols=101) as session:
        assert session.wait_exit() == 0
        assert session.raw == b"33 101\r\n"
        assert_cooked(session)


def test_keys_arrive_as_bytes_with_enter_as_line_feed():
    with PtySession("probe", ["wait"]) as session:
        session.wait_for_settings(RAW)
        # Enter, Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+V, Backspace, ESC, a: no signal, no
        # flow control, no line editing; only carriage return becomes line feed.
        session.send(b"\r\x03\x1a\x13\x16\x7f\x1ba")
        session.expect(b"10\r\n3\r\n26\r\n19\r\n22\r\n127\r\n27\r\n97\r\n")
        assert session.proc.poll() is None


def test_a_resize_arrives_as_the_byte_0x90():
    with PtySession("probe", ["wait"]) as session:
        session.wait_for_settings(RAW)
        session.resize(30, 100)
        session.expect(b"144\r\n")
        session.send(b"x")
        session.expect(b"120\r\n")


def test_console_size_follows_the_terminal():
    with PtySession("probe", ["size"], rows=50, cols=132) as session:
        session.expect(b"50 132\r\n")
        assert session.wait_exit() == 0


def test_the_end_of_piped_input_is_a_failed_read_the_program_sees():
    result = run("probe", ["wait"], input=b"ab")
    assert result.returncode == 129
    assert result.stdout == b"97\n98\nend\n"


def test_input_that_is_closed_from_the_start_is_the_end_at_once():
    result = run("probe", ["wait"], input=b"")
    assert (result.returncode, result.stdout) == (129, b"end\n")


def test_a_hung_up_terminal_ends_the_program():
    session = PtySession("probe", ["wait"])
    try:
        session.wait_for_settings(RAW)
        session.send(b"a")
        session.expect(b"97\r\n")
        session.close_master()
        assert session.wait_exit() == 129
    finally:
        session.close()


def test_off_a_terminal_the_size_is_24_by_80_and_nothing_else_is_written():
    result = run("probe", ["size"])
    assert (result.returncode, result.stdout) == (0, b"24 80\n")


def test_a_kill_fault_ends_the_program_at_that_call():
    result = run("probe", ["size"], env={"HALVEX_FAULT": "console_write:2:kill"})
    assert result.returncode == -signal.SIGKILL
    assert result.stdout == b"24"


@pytest.mark.parametrize("setting", ["console_write:2", "console_wrte:1:kill",
                                     "console_write:1:NoSpace", "console_write:0:kill",
                                     "console_write:1:kill,"])
def test_a_malformed_fault_setting_stops_the_host_before_the_program(setting):
    result = run("probe", ["size"], env={"HALVEX_FAULT": setting})
    assert result.returncode == 2
    assert result.stdout == b""
    assert b"HALVEX_FAULT" in result.stderr


def test_a_missing_root_stops_the_host_before_the_program(tmp_path):
    result = run("probe", ["size"], env={"HALVEX_ROOT": str(tmp_path / "missing")})
    assert result.returncode == 2
    assert b"HALVEX_ROOT" in result.stderr


def test_paths_resolve_below_the_root_and_never_leave_it(tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    (root / "source").write_bytes(b"content")
    (tmp_path / "secret").write_bytes(b"secret")
    (root / "out").symlink_to("..")
    env = {"HALVEX_ROOT": str(root)}
    assert run("probe", ["copy", "/source", "/copy"], env=env).stdout == b"copied\n"
    assert (root / "copy").read_bytes() == b"content"
    for source in ["/../secret", "/out/secret", "../secret"]:
        result = run("probe", ["copy", source, "/stolen"], env=env)
        assert (result.returncode, result.stdout) == (1, b"invalid path\n"), source
    result = run("probe", ["copy", "/source", "/out/planted"], env=env)
    assert (result.returncode, result.stdout) == (1, b"invalid path\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["root", "secret"]
    assert sorted(p.name for p in root.iterdir()) == ["copy", "out", "source"]


def test_a_name_halvex_refuses_is_refused_on_the_host_too(tmp_path):
    (tmp_path / "source").write_bytes(b"content")
    result = run("probe", ["copy", "/source", "/a:b"], env={"HALVEX_ROOT": str(tmp_path)})
    assert result.returncode == 1
    assert result.stdout.startswith(b"invalid name (1 to 64 characters")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["source"]
