"""Ctrl-C and the end of input on a real terminal: at every question of install and update
they cancel with the program's own message and change nothing; during work Ctrl-C ends
the program within a second with one line that says what state it left, status 130 and
the terminal put back. The installer has written nothing before its last answer."""

import sys
import time

import pytest

import http_peers
from harness import REPO, PtySession, run
from test_install import digest, marked_image, system_root  # noqa: F401 (a fixture)
from update_trees import manifest_of, read_tree, write_tree

sys.path.insert(0, str(REPO / "tools"))
import make_release  # noqa: E402  (tools/ is not a package)

MIB = 1 << 20
COOKED = {"icanon", "echo", "isig", "iexten"}
RAW = ["-icanon", "-echo"]
CTRL_C, CTRL_D = b"\x03", b"\x04"
TEST_SEED = make_release.read_seed(REPO / "tests" / "fixtures" / "update-test-key.seed")


def assert_cooked(session):
    settings = session.stty_settings()
    assert COOKED <= settings, sorted(settings)


def ended_by(session, status, last_line, timeout=10):
    """The program ends with `status`, its last line is `last_line`, the terminal is
    cooked again."""
    assert session.wait_exit(timeout) == status, session.raw[-2000:]
    assert session.raw.endswith(last_line + b"\r\n"), session.raw[-2000:]
    assert_cooked(session)


# ---- install ------------------------------------------------------------------------------

def install_session(root, image):
    env = {"HALVEX_ROOT": str(root), "HALVEX_DISKS": f"disk0={image}:desc=test image"}
    return PtySession("install", ["disk0"], env=env)


# Each question, with the answers that lead to it.
INSTALL_QUESTIONS = [
    ("confirmation", [], b"anything else cancels: "),
    ("root's password", [b"disk0"], b"password for root: "),
    ("root's password again", [b"disk0", b"root-pw"], b"again: "),
    ("user name", [b"disk0", b"root-pw", b"root-pw"], b"name of the first user: "),
    ("user's password", [b"disk0", b"root-pw", b"root-pw", b"alice"], b"password for alice: "),
    ("user's password again", [b"disk0", b"root-pw", b"root-pw", b"alice", b"alice-pw"],
     b"again: "),
]
CANCELS = [("Ctrl-C", b"typed" + CTRL_C), ("Ctrl-D", CTRL_D)]


@pytest.mark.parametrize("cancel", [c[1] for c in CANCELS], ids=[c[0] for c in CANCELS])
@pytest.mark.parametrize("answers, prompt", [q[1:] for q in INSTALL_QUESTIONS],
                         ids=[q[0] for q in INSTALL_QUESTIONS])
def test_every_install_question_cancels_and_nothing_is_written(system_root, tmp_path, answers,
                                                               prompt, cancel):
    image = marked_image(tmp_path / "disk.img", 300 * MIB)
    before = digest(image)
    with install_session(system_root, image) as session:
        for answer in answers:
            session.expect(b": ")
            session.send(answer + b"\r")
        session.expect(prompt)
        session.send(cancel)
        ended_by(session, 1, b"cancelled, nothing was written")
    assert digest(image) == before


def test_ctrl_c_while_formatting_ends_the_install_and_says_to_run_it_again(system_root, tmp_path):
    # A large disk makes the root's format long enough to be interrupted in the middle.
    image = tmp_path / "disk.img"
    with open(image, "wb") as f:
        f.truncate(1 << 41)
    with install_session(system_root, image) as session:
        for answer in [b"disk0", b"root-pw", b"root-pw", b"alice", b"alice-pw", b"alice-pw"]:
            session.expect(b": ")
            session.send(answer + b"\r")
        session.expect(b"formatting the root (ext3)")
        session.send(CTRL_C)
        ended_by(session, 130,
                 b"install: interrupted, the disk is in an unknown state now, run install again")
        assert b"files installed" not in session.raw


# ---- update ---------------------------------------------------------------------------------

def from_trees(tmp_path, big_bytes=0):
    """A release A (2.0.0) and an installed B (1.0.0); with `big_bytes`, A brings a file of
    that size, sparse on disk, whose copy takes a while."""
    a, b = tmp_path / "A", tmp_path / "B"
    release = {"/system/version.txt": b"2.0.0\n", "/apps/x": b"new x\n"}
    installed = {"/system/version.txt": b"1.0.0\n", "/apps/x": b"old x\n"}
    write_tree(a, release)
    write_tree(b, installed)
    manifest = manifest_of(release.items())
    if big_bytes:
        with open(a / "apps" / "big.bin", "wb") as f:
            f.truncate(big_bytes)
        manifest += b"%s /apps/big.bin\n" % digest(a / "apps" / "big.bin").encode()
    write_tree(a, {"/system/manifest.txt": manifest})
    write_tree(b, {"/system/manifest.txt": manifest_of(installed.items())})
    return a, b


@pytest.mark.parametrize("key", [CTRL_C, CTRL_D], ids=["Ctrl-C", "Ctrl-D"])
def test_ctrl_c_and_ctrl_d_at_the_update_question_cancel(tmp_path, key):
    a, b = from_trees(tmp_path)
    before = read_tree(b)
    with PtySession("update", ["--from", str(a), str(b)]) as session:
        session.expect(b"files? [y/N] ")
        session.send(key)
        ended_by(session, 1, b"cancelled, nothing changed")
    assert read_tree(b) == before


def test_the_end_of_input_at_the_update_question_cancels(tmp_path):
    a, b = from_trees(tmp_path)
    before = read_tree(b)
    result = run("update", ["--from", str(a), str(b)], input=b"")
    assert result.returncode == 1
    assert result.stdout.endswith(b"files? [y/N] \ncancelled, nothing changed\n")
    assert read_tree(b) == before


def temporary_files(directory):
    return [p for p in directory.iterdir() if p.name.startswith(".halvex-write-")]


def test_ctrl_c_during_a_long_copy_leaves_an_update_the_next_run_finishes(tmp_path):
    a, b = from_trees(tmp_path, big_bytes=256 << 20)
    with PtySession("update", ["--from", str(a), str(b)]) as session:
        session.expect(b"files? [y/N] ", timeout=60)
        session.send(b"y")
        deadline = time.monotonic() + 60
        while not temporary_files(b / "apps"):  # the copy of big.bin has begun
            assert time.monotonic() < deadline and session.proc.poll() is None, session.raw
            session._read_available(0.01)
        session.send(CTRL_C)
        ended_by(session, 130, b"update: interrupted, the update is incomplete: run the same "
                               b"command again to finish it")
    assert not (b / "apps" / "big.bin").exists()  # no half copy takes the file's place
    result = run("update", ["--from", str(a), str(b)], input=b"y", timeout=300)
    assert result.returncode == 0, result.stdout
    assert b"an earlier update to this version was interrupted, it continues" in result.stdout
    assert (b / "apps" / "big.bin").stat().st_size == 256 << 20
    assert (b / "system" / "version.txt").read_bytes() == b"2.0.0\n"


@pytest.fixture
def stalled_server():
    server = http_peers.RawServer([(b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nne", "stall")])
    yield server
    server.stop()


def test_ctrl_c_during_a_held_download_ends_at_once_with_nothing_changed(tmp_path,
                                                                         stalled_server):
    root = tmp_path / "root"
    installed = {"/system/version.txt": b"1.0.0\n", "/apps/a": b"old a\n"}
    write_tree(root, installed)
    write_tree(root, {"/system/manifest.txt": manifest_of(installed.items()),
                      "/system/update-url.txt": b"http://127.0.0.1:%d\n" % stalled_server.port})
    make_release.make_release({"/apps/a": b"new a\n", "/system/version.txt": b"2.0.0\n"},
                              [TEST_SEED], tmp_path / "www", root / "system" / "fetched",
                              False, 0)
    before = read_tree(root, skip=("/system/download", "/system/fetched"))
    with PtySession("update", env={"HALVEX_ROOT": str(root)}) as session:
        session.expect(b"files? [y/N] ")
        session.send(b"y")
        deadline = time.monotonic() + 10
        while not stalled_server.requests:  # the server holds the answer from now on
            assert time.monotonic() < deadline, session.raw
            session._read_available(0.01)
        session.send(CTRL_C)
        # Well before the server's 30 s receive time-out, which would end it with status 1.
        ended_by(session, 130, b"update: interrupted, nothing changed")
    assert read_tree(root, skip=("/system/download", "/system/fetched")) == before
