"""The crash sweep: the representative update stopped at every kernel call it makes, then run
again. For each call kind and each n, a fresh copy of the starting state is updated with
HALVEX_FAULT stopping the n-th call of that kind: killed (as a power cut would) or failed
with "no space left". A second run, answering y, must then leave exactly the tree of a
completed update: every file the release's, or the user's with the ".new" beside it, every
replaced file's previous content in its ".old", nothing else changed, and the release's
BIOS boot code on the system disk.

A kind's count is found by the sweep itself: the first n that the run no longer reaches
(it ends normally) is one past the count. The states are run in parallel; the whole sweep
takes a few seconds, so `./halvex test` runs all of it."""

import os
import re
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from harness import run
from update_trees import Scenario, copy_tree

KILLED = -9
# Every call the updater makes in from mode, by the names HALVEX_FAULT knows.
ALL_CALLS = ["console_write", "read_file", "list_dir", "create", "write_file",
             "console_read_byte", "remove", "rename", "stat", "open", "read", "write", "close",
             "bios_boot_write", "exit"]
# The calls that reach the file system or the disk, where "no space left" can happen.
FILE_CALLS = ["read_file", "list_dir", "create", "write_file", "remove", "rename", "stat",
              "open", "read", "write", "close", "bios_boot_write"]
BATCH = 8
WORKERS = min(8, max(2, os.cpu_count() or 2))
UPDATE_ARGS = ["--from", "/release", "/"]
ERROR_LINE = re.compile(rb"(^|\n)(update: [^\n]*: no space left|"
                        rb"writing the BIOS boot code failed: no space left)\n")


class Sweep:
    def __init__(self, top, action, scenario=None):
        self.scenario = scenario or Scenario()
        self.pristine = Path(top) / "pristine"
        self.scenario.lay_out(self.pristine)
        self.top = Path(top)
        self.action = action
        self.tried = 0
        self.failures = []

    def state(self, call, n):
        """One state: the stopped run and the run that finishes the update. Returns whether
        the stopped run reached the n-th call, and what is wrong afterwards (empty when
        the update is complete)."""
        top = self.top / f"{call}-{n}"
        copy_tree(self.pristine, top)
        env = self.scenario.env(top)
        first = run("update", UPDATE_ARGS, input=b"y",
                    env={**env, "HALVEX_FAULT": f"{call}:{n}:{self.action}"})
        reached = self._reached(first)
        problems = self._first_run_problems(first) if reached else []
        second = run("update", UPDATE_ARGS, input=b"y", env=env)
        if second.returncode != 0:
            problems.append(f"the second run ended with {second.returncode}: "
                            f"{second.stdout[-300:]!r}")
        problems += self.scenario.problems(top)
        return reached, problems

    def _reached(self, first):
        # A failed call leaves no sign of having been reached, so the failing sweep takes
        # its counts from the kill sweep and tries only n that exist.
        return first.returncode == KILLED if self.action == "kill" else True

    def _first_run_problems(self, first):
        if self.action == "kill":
            return []
        if first.returncode == 0:
            return []
        if first.returncode != 1 or not ERROR_LINE.search(first.stdout):
            return [f"the failing run ended with {first.returncode} without its error line: "
                    f"{first.stdout[-300:]!r}"]
        return []

    def sweep_kind(self, pool, call, count=None):
        """Every n of one call kind, in parallel batches, up to the first n not reached
        (or up to `count` when it is known)."""
        n = 1
        while True:
            batch = list(range(n, n + BATCH))
            if count is not None:
                batch = [m for m in batch if m <= count]
                if not batch:
                    return
            results = list(pool.map(lambda m: (m, *self.state(call, m)), batch))
            for m, reached, problems in results:
                if not reached:
                    return
                self.tried += 1
                if problems:
                    self.failures.append((f"{call}:{m}:{self.action}", problems))
            n += BATCH


@pytest.fixture(scope="module", params=[True, False],
                ids=["installed-manifest", "first-manifest"])
def kill_sweep(request, tmp_path_factory):
    """The kill sweep over every kind, and from it the calls of each kind that one
    uninterrupted run makes (a kind's count is the number of n a kill reached). Once for a
    target with an installed manifest, once for one that gets its first."""
    sweep = Sweep(tmp_path_factory.mktemp("kill"), "kill", Scenario(request.param))
    counts = {}
    with ThreadPoolExecutor(WORKERS) as pool:
        for call in ALL_CALLS:
            before = sweep.tried
            sweep.sweep_kind(pool, call)
            counts[call] = sweep.tried - before
    return sweep, counts


def report(capsys, name, sweep):
    which = "with" if sweep.scenario.has_installed_manifest else "without"
    with capsys.disabled():
        print(f"\n{name} ({which} an installed manifest): {sweep.tried} states tried, "
              f"{len(sweep.failures)} failed")
        for fault, problems in sweep.failures[:20]:
            print(f"  {fault}: {'; '.join(problems[:4])}")


def test_a_kill_at_any_call_is_finished_by_running_the_update_again(kill_sweep, capsys):
    sweep, counts = kill_sweep
    report(capsys, "kill sweep", sweep)
    # Replaced files are copied aside: a rename is only a removed file's move.
    assert counts["close"] >= 30 and counts["bios_boot_write"] == 1, counts
    assert sweep.failures == []


def test_a_full_disk_at_any_call_is_reported_and_the_next_run_finishes(kill_sweep, tmp_path,
                                                                       capsys):
    killed, counts = kill_sweep
    sweep = Sweep(tmp_path, "NoSpaceLeft", killed.scenario)
    with ThreadPoolExecutor(WORKERS) as pool:
        for call in FILE_CALLS:
            sweep.sweep_kind(pool, call, counts[call])
    report(capsys, "full-disk sweep", sweep)
    assert sweep.tried == sum(counts[c] for c in FILE_CALLS)
    assert sweep.failures == []


def test_a_resumed_update_that_is_killed_again_still_finishes(tmp_path, kill_sweep, capsys):
    """A bounded sample of double interruptions: the first run killed at each of its moves
    aside (rename), whole-file writes and every fifth close (the commits of the copies),
    the resumed run then killed at each of its own, and a third run that must finish."""
    killed, counts = kill_sweep
    scenario = killed.scenario
    pristine = tmp_path / "pristine"
    scenario.lay_out(pristine)
    steps = {"rename": 1, "write_file": 1, "close": 5}

    def sample():
        return [(c, n) for c, step in steps.items() for n in range(1, counts[c] + 1, step)]

    firsts = sample()

    def state(first, second):
        top = tmp_path / f"{first[0]}-{first[1]}-{second[0]}-{second[1]}"
        copy_tree(pristine, top)
        env = scenario.env(top)
        runs = [f"{first[0]}:{first[1]}:kill", f"{second[0]}:{second[1]}:kill", None]
        statuses = []
        for fault in runs:
            extra = {"HALVEX_FAULT": fault} if fault else {}
            statuses.append(run("update", UPDATE_ARGS, input=b"y", env={**env, **extra}).returncode)
        problems = scenario.problems(top)
        if statuses[-1] != 0:
            problems.append(f"the last run ended with {statuses[-1]}")
        return (first, second, statuses, problems)

    pairs = [(f, second) for f in firsts for second in sample()]
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(lambda pair: state(*pair), pairs))
    failed = [r for r in results if r[3]]
    which = "with" if scenario.has_installed_manifest else "without"
    with capsys.disabled():
        print(f"\ndouble-kill sample ({which} an installed manifest): {len(results)} states "
              f"tried, {len(failed)} failed")
    assert failed == []
