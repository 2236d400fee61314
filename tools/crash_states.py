#!/usr/bin/python3
"""Power cuts, replayed: every disk state a file system may leave when the power fails
during a run, each one recovered and checked.

    tools/crash_states.py [--sample N] [--jobs J] [--bin DIR] [--runner PROGRAM] [WORKLOAD...]

For each workload the tool runs the program once with HALVEX_TRACE, which records every
change the host kernel makes to host files in the order it makes them (new files and
directories, writes, renames, removes, flushes, console writes). From that record it
builds, after every operation, the states that two models of a file system allow:

- strict: a name change is durable only once its directory is flushed, a file's bytes
  only once the file is; anything not yet durable may or may not have reached the disk,
  in any combination;
- ordered: metadata reaches the disk in program order, as a journal commits it (a prefix
  of the name changes, at least up to the last flush); file bytes as above.

File bytes that are not durable are taken as none, half or all of them. Each distinct state
is written out and checked:

- in the state itself every file of the system holds its old content or its new one, and
  is absent only where it did not exist before or the release drops it;
- the recovery (the same command run again) exits 0;
- the tree it leaves equals, byte for byte, the tree of the run that was not interrupted
  (temporary files of the host kernel count as a difference).

Also checked on the record: nothing the program writes to the console comes before every
earlier change is durable under the strict model.

Workloads: update-from (replace, add, add into new directories, keep, remove, ".old" files
of the update before, boot files on a boot partition), update-fetch (staging from a local
HTTP server, then apply) and vemmit (":w" over an existing file: old or new text in every
state; it has no recovery run). --sample N checks N states per workload and model, chosen
evenly by a fixed rule; without it every state is checked. Exit status 0 when nothing
failed. --bin names the directory of the programs (default build/host/bin); --runner runs
each through PROGRAM (halvex-run for the Halvex executables of build/halvex/bin). Run with
/usr/bin/python3 (the update workloads sign releases with python3-nacl).
"""

import argparse
import hashlib
import http.server
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BIN = REPO / "build" / "host" / "bin"
RUNNER = []
sys.path.insert(0, str(REPO / "tools"))
import make_release  # noqa: E402

TEMP_PREFIX = ".halvex-write-"
NAME_KINDS = {"create", "mkdir", "unlink", "rmdir", "rename"}
DATA_KINDS = {"write", "truncate"}
EXHAUSTIVE_UNSYNCED = 5  # up to this many undurable name changes, every subset is a state
VARIANTS = ("none", "half", "all")
DIRECTORY = "dir"
TIMEOUT = 30


# ---------------------------------------------------------------------------------------
# Trees

def read_tree(top):
    """{"/path": bytes, or DIRECTORY} of everything below `top`."""
    top = Path(top)
    tree = {}
    for entry in sorted(top.rglob("*")):
        relative = "/" + entry.relative_to(top).as_posix()
        tree[relative] = DIRECTORY if entry.is_dir() else entry.read_bytes()
    return tree


def write_tree(top, tree):
    top = Path(top)
    top.mkdir(parents=True, exist_ok=True)
    for path in sorted(tree):
        target = Path(str(top) + path)
        if tree[path] == DIRECTORY:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(tree[path])


def tree_key(tree):
    digest = hashlib.sha256()
    for path in sorted(tree):
        value = tree[path]
        digest.update(path.encode() + b"\0")
        digest.update(b"d" if value == DIRECTORY else b"f" + hashlib.sha256(value).digest())
    return digest.hexdigest()


def differences(tree, expected):
    out = []
    for path in sorted(set(tree) | set(expected)):
        if tree.get(path) != expected.get(path):
            what = ("missing" if path not in tree else
                    "unexpected" if path not in expected else "different")
            out.append(f"{path}: {what}")
    return out


# ---------------------------------------------------------------------------------------
# The record

def parse_record(data, root):
    """The operations of a HALVEX_TRACE record, with paths relative to `root` ("" is the
    root itself)."""
    prefix = str(root)

    def local(path):
        if path != prefix and not path.startswith(prefix + "/"):
            raise ValueError(f"a path outside the root in the record: {path}")
        return path[len(prefix):]

    ops = []
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        fields = data[at:end].decode().split(" ")
        at = end + 1
        kind = fields[0]
        op = {"kind": kind}
        if kind == "console":
            pass
        elif kind == "rename":
            op["path"], op["to"] = local(fields[1]), local(fields[2])
        elif kind == "write":
            op["path"], op["offset"] = local(fields[1]), int(fields[2])
            length = int(fields[3])
            op["bytes"] = data[at:at + length]
            at += length
        elif kind == "truncate":
            op["path"], op["size"] = local(fields[1]), int(fields[2])
        else:
            op["path"] = local(fields[1])
        ops.append(op)
    return ops


def parent_of(path):
    return path.rsplit("/", 1)[0]


class Record:
    """The record laid over the starting tree: which inode each name change and write
    concerns, and for every operation which earlier ones a flush has made durable."""

    def __init__(self, initial, ops):
        self.initial = initial
        self.ops = ops
        self.inode_content = {}  # inode -> bytes at the start
        view = {}
        for path, value in initial.items():
            if value == DIRECTORY:
                view[path] = DIRECTORY
            else:
                inode = len(self.inode_content)
                self.inode_content[inode] = value
                view[path] = inode
        self.start_view = dict(view)
        for index, op in enumerate(ops):
            op["index"] = index
            kind = op["kind"]
            if kind == "create":
                op["inode"] = len(self.inode_content)
                self.inode_content[op["inode"]] = b""
                view[op["path"]] = op["inode"]
            elif kind == "mkdir":
                view[op["path"]] = DIRECTORY
            elif kind in ("unlink", "rmdir"):
                view.pop(op["path"], None)
            elif kind == "rename":
                op["inode"] = view.pop(op["path"])
                view[op["to"]] = op["inode"]
            elif kind in DATA_KINDS:
                op["inode"] = view[op["path"]]
            elif kind == "fsync":
                op["directory"] = view.get(op["path"], DIRECTORY) == DIRECTORY
                op["inode"] = None if op["directory"] else view[op["path"]]

    def durability(self):
        """For every point from 0 to the end: the name changes (indexes) that a directory
        flush before it made durable, the data operations that a file flush made durable,
        and the index of the last flush before it. Grows as the points advance."""
        names, data, last = set(), set(), 0
        for point in range(len(self.ops) + 1):
            yield point, names, data, last
            if point == len(self.ops) or self.ops[point]["kind"] != "fsync":
                continue
            flush = self.ops[point]
            last = point
            for op in self.ops[:point]:
                if flush["directory"] and op["kind"] in NAME_KINDS and \
                        parent_of(op["path"]) == flush["path"]:
                    names.add(op["index"])
                elif not flush["directory"] and op["kind"] in DATA_KINDS and \
                        op["inode"] == flush["inode"]:
                    data.add(op["index"])

    def contents(self, point, durable_data, variant):
        """Each inode's bytes in a state cut at `point`."""
        whole = dict(self.inode_content)
        kept = dict(self.inode_content)
        pending = set()
        for op in self.ops[:point]:
            if op["kind"] not in DATA_KINDS:
                continue
            whole[op["inode"]] = apply_data(whole[op["inode"]], op)
            if op["index"] in durable_data:
                kept[op["inode"]] = apply_data(kept[op["inode"]], op)
            else:
                pending.add(op["inode"])
        for inode in pending:
            if variant == "all":
                kept[inode] = whole[inode]
            elif variant == "half":
                kept[inode] = whole[inode][:len(whole[inode]) // 2]
        return kept

    def state(self, point, names, content):
        """The tree of a state: the name changes in `names` applied to the starting tree,
        entries below a directory that did not reach the disk left out, files with the
        inodes' `content`."""
        entries = dict(self.start_view)
        for op in self.ops[:point]:
            if op["index"] not in names:
                continue
            kind = op["kind"]
            if kind == "create":
                entries[op["path"]] = op["inode"]
            elif kind == "mkdir":
                entries[op["path"]] = DIRECTORY
            elif kind in ("unlink", "rmdir"):
                entries.pop(op["path"], None)
            elif kind == "rename":
                entries.pop(op["path"], None)
                entries[op["to"]] = op["inode"]
        tree = {}
        for path in sorted(entries, key=lambda p: p.count("/")):
            parent = parent_of(path)
            if parent and tree.get(parent) != DIRECTORY:
                continue
            value = entries[path]
            tree[path] = DIRECTORY if value == DIRECTORY else content[value]
        return tree

    def name_changes_before(self, point):
        return [op["index"] for op in self.ops[:point] if op["kind"] in NAME_KINDS]

    def console_ahead(self):
        """Console writes that come while a change is not durable under the strict model."""
        ahead = 0
        for point, names, _, _ in self.durability():
            if point == len(self.ops) or self.ops[point]["kind"] != "console":
                continue
            unsynced = [i for i in self.name_changes_before(point) if i not in names
                        and not is_temp(self.ops[i])]
            ahead += bool(unsynced)
        return ahead


def is_temp(op):
    """A change to a temporary file's own name: invisible to the program."""
    names = [op["path"]] + ([op["to"]] if "to" in op else [])
    return all(n.rsplit("/", 1)[-1].startswith(TEMP_PREFIX) for n in names)


def apply_data(content, op):
    if op["kind"] == "truncate":
        size = op["size"]
        return content[:size] + b"\0" * max(0, size - len(content))
    offset, data = op["offset"], op["bytes"]
    if len(content) < offset:
        content += b"\0" * (offset - len(content))
    return content[:offset] + data + content[offset + len(data):]


def strict_name_sets(mandatory, unsynced):
    """Every subset of the undurable changes when they are few; otherwise each prefix, each
    one left out and each one alone (where reordering faults show)."""
    if len(unsynced) <= EXHAUSTIVE_UNSYNCED:
        for count in range(len(unsynced) + 1):
            for chosen in itertools.combinations(unsynced, count):
                yield mandatory | set(chosen)
        return
    for count in range(len(unsynced) + 1):
        yield mandatory | set(unsynced[:count])
    for left_out in unsynced:
        yield mandatory | (set(unsynced) - {left_out})
        yield mandatory | {left_out}


def crash_states(record, model):
    """{state key: tree} of every state the model allows at any point of the record."""
    states = {}
    for point, durable_names, durable_data, last_flush in record.durability():
        changes = record.name_changes_before(point)
        if model == "strict":
            unsynced = [i for i in changes if i not in durable_names]
            sets = list(strict_name_sets(set(durable_names), unsynced))
        else:
            least = sum(1 for i in changes if i < last_flush)
            sets = [set(changes[:count]) for count in range(least, len(changes) + 1)]
        for variant in VARIANTS:
            content = record.contents(point, durable_data, variant)
            for names in sets:
                tree = record.state(point, names, content)
                states.setdefault(tree_key(tree), tree)
    return states


# ---------------------------------------------------------------------------------------
# Workloads

def digest(data):
    return hashlib.sha256(data).hexdigest()


def manifest_of(files):
    return "".join(f"{digest(data)} {path}\n" for path, data in files).encode()


BOOT_FILES = {"/system/kernel.bin": "/boot/system/kernel.bin",
              "/EFI/BOOT/BOOTX64.EFI": "/boot/EFI/BOOT/BOOTX64.EFI"}


class Workload:
    """A starting tree under root/, a command, its input, and the files of the system that
    must be old or new in every state."""

    name = ""
    recovers = True

    def setup(self, work):
        pass

    def teardown(self):
        pass

    def command(self, root):
        raise NotImplementedError

    def env(self, root):
        return {"HALVEX_ROOT": str(root)}

    input = b"y"

    def recover(self, root):
        """What the user does after the power cut: the same command again."""
        return run(self, root)


class UpdateFrom(Workload):
    name = "update-from"

    def __init__(self):
        big_old = bytes(range(256)) * 300
        big_new = bytes(reversed(range(256))) * 300
        before = [("/system/version.txt", b"1.0.0\n"), ("/system/kernel.bin", b"kernel 1"),
                  ("/EFI/BOOT/BOOTX64.EFI", b"loader 1"), ("/apps/update", b"updater 1"),
                  ("/apps/editor.bin", big_old), ("/apps/same.bin", b"same in both"),
                  ("/system/config.txt", b"config 1\n"), ("/apps/old-tool.bin", b"old tool")]
        after = [("/system/kernel.bin", b"kernel 2"), ("/EFI/BOOT/BOOTX64.EFI", b"loader 2"),
                 ("/apps/update", b"updater 2"), ("/apps/editor.bin", big_new),
                 ("/apps/same.bin", b"same in both"), ("/system/config.txt", b"config 2\n"),
                 ("/apps/new-tool.bin", b"new tool"),
                 ("/apps/games/chess/chess.bin", b"chess"),
                 ("/system/version.txt", b"2.0.0\n")]
        self.initial = {BOOT_FILES.get(p, p): d for p, d in before}
        self.initial["/system/config.txt"] = b"config edited by the user\n"
        self.initial["/system/manifest.txt"] = manifest_of(before)
        # ".old" files of the update before, which this one removes first.
        self.initial["/apps/editor.bin.old"] = b"editor 0"
        self.initial["/boot/system/kernel.bin.old"] = b"kernel 0"
        self.initial["/system/manifest.txt.old"] = b"manifest 0"
        for path, data in after:
            self.initial["/release" + path] = data
        self.initial["/release/system/manifest.txt"] = manifest_of(after)
        self.system_files = sorted({BOOT_FILES.get(p, p) for p, _ in before + after} |
                                   {"/system/manifest.txt"})

    def command(self, root):
        return [str(BIN / "update"), "--from", "/release", "/"]


class UpdateFetch(Workload):
    name = "update-fetch"

    def __init__(self):
        before = [("/system/version.txt", b"1.0.0\n"), ("/apps/a", b"old a\n"),
                  ("/apps/gone", b"gone\n"), ("/apps/notes.txt", b"notes 1\n"),
                  ("/apps/same", b"the same\n")]
        self.release = {"/apps/a": b"new a\n", "/apps/tools/b": b"new b\n",
                        "/apps/notes.txt": b"notes 2\n", "/apps/same": b"the same\n",
                        "/system/version.txt": b"2.0.0\n"}
        self.initial = dict(before)
        self.initial["/apps/notes.txt"] = b"notes edited\n"
        self.initial["/apps/a.old"] = b"a 0\n"
        self.initial["/system/manifest.txt"] = manifest_of(before)
        self.system_files = sorted({p for p, _ in before} | set(self.release) |
                                   {"/system/manifest.txt"})
        self.server = None

    def setup(self, work):
        seed = make_release.read_seed(REPO / "tests" / "fixtures" / "update-test-key.seed")
        www, fetched = Path(work) / "www", Path(work) / "fetched"
        make_release.make_release(self.release, [seed], www, fetched)
        handler = lambda *a, **k: QuietHandler(*a, directory=str(www), **k)  # noqa: E731
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        for entry in fetched.iterdir():
            self.initial["/system/fetched/" + entry.name] = entry.read_bytes()
        self.initial["/system/update-url.txt"] = \
            b"http://127.0.0.1:%d\n" % self.server.server_address[1]

    def teardown(self):
        if self.server:
            self.server.shutdown()

    def recover(self, root):
        """The command again; where it says to fetch first (the clean-up had begun on the
        fetched files), what `fetch` does, then the command again."""
        result = run(self, root)
        if result.returncode == 1 and b"nothing fetched: run 'fetch'" in result.stdout:
            for path, data in self.initial.items():
                if path.startswith("/system/fetched/"):
                    write_tree(root, {path: data})
            result = run(self, root)
        return result

    def command(self, root):
        return [str(BIN / "update")]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Vemmit(Workload):
    name = "vemmit"
    recovers = False
    input = b"Goline three\x1b:w\n:q\n"

    def __init__(self):
        self.initial = {"/notes.txt": b"line one\nline two\n"}
        self.system_files = ["/notes.txt"]

    def command(self, root):
        return [str(BIN / "vemmit"), "/notes.txt"]


WORKLOADS = {w.name: w for w in (UpdateFrom, UpdateFetch, Vemmit)}


# ---------------------------------------------------------------------------------------
# Checking

def program_env(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("HALVEX_")}
    env.update(extra)
    return env


def run(workload, root, extra=None):
    return subprocess.run(RUNNER + workload.command(root), input=workload.input,
                          capture_output=True,
                          env=program_env({**workload.env(root), **(extra or {})}),
                          timeout=TIMEOUT)


def state_problems(workload, tree, initial, final):
    """What is wrong in a crash state itself: files of the system neither old nor new."""
    problems = []
    for path in workload.system_files:
        allowed = set()
        for source in (initial, final):
            allowed.add(source.get(path))
        value = tree.get(path)
        if value in allowed:
            continue
        what = "absent" if value is None else "neither old nor new"
        problems.append(f"{path}: {what}")
    return problems


class Checker:
    def __init__(self, workload, work, initial, final):
        self.workload, self.work = workload, Path(work)
        self.initial, self.final = initial, final
        self.counter = itertools.count()

    def check(self, tree):
        problems = state_problems(self.workload, tree, self.initial, self.final)
        if not self.workload.recovers:
            return problems
        root = self.work / f"state-{next(self.counter)}"
        write_tree(root, tree)
        try:
            result = self.workload.recover(root)
            if result.returncode != 0:
                tail = result.stdout[-200:].decode(errors="replace")
                problems.append(f"the recovery ended with {result.returncode}: {tail!r}")
            problems += differences(read_tree(root), self.final)[:6]
        finally:
            shutil.rmtree(root, ignore_errors=True)
        return problems


def sample_of(states, count):
    """`count` states spread evenly over the states sorted by key: the same ones each run."""
    keys = sorted(states)
    if count is None or count >= len(keys):
        return keys
    step = len(keys) / count
    return [keys[int(i * step)] for i in range(count)]


def check_workload(workload, jobs, sample, out):
    with tempfile.TemporaryDirectory(prefix=f"crash-{workload.name}-") as work:
        workload.setup(work)
        try:
            return check_recorded(workload, Path(work), jobs, sample, out)
        finally:
            workload.teardown()


def check_recorded(workload, work, jobs, sample, out):
    root = work / "recorded"
    write_tree(root, workload.initial)
    initial = read_tree(root)
    log = work / "record.log"
    result = run(workload, root, {"HALVEX_TRACE": str(log)})
    if result.returncode != 0:
        print(f"{workload.name}: the recorded run ended with {result.returncode}: "
              f"{result.stdout[-300:]!r} {result.stderr[-300:]!r}", file=out)
        return 1
    final = read_tree(root)
    record = Record(initial, parse_record(log.read_bytes(), root.resolve()))
    checker = Checker(workload, work, initial, final)
    failed_total = 0
    ahead = record.console_ahead()
    if ahead:
        print(f"{workload.name}: {ahead} console writes come before a change is durable",
              file=out)
        failed_total += ahead
    results = {}
    for model in ("strict", "ordered"):
        states = crash_states(record, model)
        chosen = [k for k in sample_of(states, sample) if k not in results]
        with ThreadPoolExecutor(jobs) as pool:
            for key, problems in zip(chosen, pool.map(lambda k: checker.check(states[k]),
                                                      chosen)):
                results[key] = problems
        checked = sample_of(states, sample)
        failing = [k for k in checked if results[k]]
        absent = [k for k in checked if any(": absent" in p for p in results[k])]
        print(f"{workload.name} {model}: {len(record.ops)} operations, {len(states)} states, "
              f"{len(checked)} checked, {len(failing)} failing, {len(absent)} with a file of "
              f"the system absent", file=out, flush=True)
        for key in failing[:5]:
            print(f"  {'; '.join(results[key][:4])}", file=out)
        failed_total += len(failing)
    return failed_total


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("workloads", nargs="*", default=[])
    parser.add_argument("--sample", type=int, default=None)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    parser.add_argument("--bin", type=Path, default=None)
    parser.add_argument("--runner", type=Path, default=None)
    args = parser.parse_args(argv)
    global BIN, RUNNER
    if args.bin:
        BIN = args.bin.resolve()
    if args.runner:
        RUNNER = [str(args.runner.resolve())]
    names = args.workloads or list(WORKLOADS)
    unknown = [n for n in names if n not in WORKLOADS]
    if unknown:
        parser.error(f"no workload {' '.join(unknown)}; the workloads: {' '.join(WORKLOADS)}")
    failed = 0
    for name in names:
        failed += check_workload(WORKLOADS[name](), args.jobs, args.sample, sys.stdout)
    print(f"crash states: {'no failure' if failed == 0 else f'{failed} failing'}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
