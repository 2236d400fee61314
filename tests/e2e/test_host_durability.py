"""What the host does when a flush fails where no call can answer it: the directory flush
of a save comes before the editor's next screen, whose console write the editor does not
look at. The host says so when the program ends, and a run that would have ended with 0
ends with 1; the file itself was committed whole."""

from harness import run


def test_a_flush_that_fails_before_a_console_write_is_said_at_the_end(tmp_path):
    (tmp_path / "notes.txt").write_bytes(b"old\n")
    env = {"HALVEX_ROOT": str(tmp_path)}
    keys = b"Anew\x1b:w\n:q\n"
    clean = run("vemmit", ["/notes.txt"], input=keys, env=env)
    assert clean.returncode == 0 and clean.stderr == b""
    (tmp_path / "notes.txt").write_bytes(b"old\n")
    # Flush 1 is the saved file's own, 2 the barrier over its directory.
    failed = run("vemmit", ["/notes.txt"], input=keys,
                 env={**env, "HALVEX_FAULT": "host-flush:2:IoError"})
    assert failed.returncode == 1
    assert b"a change may not survive a power cut: I/O error" in failed.stderr
    assert (tmp_path / "notes.txt").read_bytes() == b"oldnew\n"


def test_a_save_whose_file_flush_fails_is_not_saved_and_the_next_save_is(tmp_path):
    """The file's own flush comes after the close has returned; the editor's next call on
    the path answers it, so the edit stays unsaved (and kept) until a save succeeds."""
    (tmp_path / "notes.txt").write_bytes(b"old\n")
    env = {"HALVEX_ROOT": str(tmp_path), "HALVEX_FAULT": "host-flush:1:NoSpaceLeft"}
    refused = run("vemmit", ["/notes.txt"], input=b"Anew\x1b:w\n:q\n", env=env)
    # :q refuses the unsaved buffer; the end of input then ends the editor as a hang-up.
    assert refused.returncode == 129, refused.stderr
    assert (tmp_path / "notes.txt").read_bytes() == b"old\n"
    saved = run("vemmit", ["/notes.txt"], input=b"Anew\x1b:w\n:w\n:q\n", env=env)
    assert saved.returncode == 0 and saved.stderr == b""
    assert (tmp_path / "notes.txt").read_bytes() == b"oldnew\n"
