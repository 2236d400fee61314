"""Power cuts: tools/crash_states.py records the host kernel's changes during one run of
each workload, builds every disk state of the strict and the ordered model, recovers each
and compares with the run that was not cut. A sample of the states runs here; every state
runs with --slow (`./halvex bench slow`). The model itself is checked on small records
whose states are known."""

import subprocess
import sys

import pytest

import harness

sys.path.insert(0, str(harness.REPO / "tools"))
import crash_states  # noqa: E402

TOOL = harness.REPO / "tools" / "crash_states.py"
SAMPLE = 60


def run_tool(*args):
    programs = ["--bin", str(harness.build_dir() / "bin")]
    if harness.kind == "halvex":
        programs += ["--runner", str(harness.HALVEX_RUN)]
    return subprocess.run([sys.executable, str(TOOL), *programs, *args], capture_output=True,
                          text=True, timeout=900)


def assert_no_failure(result):
    lines = [line for line in result.stdout.splitlines() if " states, " in line]
    assert len(lines) == 2 * len(crash_states.WORKLOADS), result.stdout + result.stderr
    assert result.returncode == 0, result.stdout + result.stderr
    assert all(" 0 failing, 0 with a file of the system absent" in line for line in lines)


def test_a_sample_of_the_power_cut_states_recovers_to_the_uninterrupted_tree():
    assert_no_failure(run_tool("--sample", str(SAMPLE)))


@pytest.mark.slow
def test_every_power_cut_state_recovers_to_the_uninterrupted_tree():
    assert_no_failure(run_tool())


def record_of(initial, lines):
    ops = crash_states.parse_record("".join(lines).encode(), "/r")
    return crash_states.Record(initial, ops)


# A file written and committed, then a removal in another directory: the commit's rename is
# flushed only by the barrier that comes before the removal.
FLUSHED = ["create /r/a/.halvex-write-1-1\n", "truncate /r/a/.halvex-write-1-1 3\n",
           "write /r/a/.halvex-write-1-1 0 3\nnew", "fsync /r/a/.halvex-write-1-1\n",
           "rename /r/a/.halvex-write-1-1 /r/a/f\n", "fsync /r/a\n", "unlink /r/b/g\n"]
UNFLUSHED = [line for line in FLUSHED if line != "fsync /r/a\n"]
START = {"/a": "dir", "/a/f": b"old", "/b": "dir", "/b/g": b"gone"}


def states_of(lines, model):
    return list(crash_states.crash_states(record_of(START, lines), model).values())


@pytest.mark.parametrize("model", ["strict", "ordered"])
def test_a_change_flushed_before_the_next_is_never_lost_without_it(model):
    for tree in states_of(FLUSHED, model):
        assert tree["/a/f"] in (b"old", b"new"), "a committed file is whole"
        if "/b/g" not in tree:
            assert tree["/a/f"] == b"new", "the later removal without the earlier commit"


def test_the_strict_model_lets_a_later_change_reach_the_disk_before_an_unflushed_one():
    reordered = [t for t in states_of(UNFLUSHED, "strict")
                 if "/b/g" not in t and t["/a/f"] == b"old"]
    assert reordered, "the removal durable while the commit's rename is not"
    assert not [t for t in states_of(UNFLUSHED, "ordered")
                if "/b/g" not in t and t["/a/f"] == b"old"], "a journal keeps program order"


def test_bytes_that_were_never_flushed_are_none_half_or_all_of_them():
    lines = ["create /r/a/t\n", "write /r/a/t 0 4\nabcd", "rename /r/a/t /r/a/f\n"]
    contents = {t.get("/a/f") for t in states_of(lines, "strict")}
    assert contents == {b"old", b"", b"ab", b"abcd"}
