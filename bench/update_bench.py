#!/usr/bin/python3
"""update --from against rsync -a --checksum: 2,000 files, 500 MiB, 10% of the files changed.

A manifest holds at most 16384 bytes, about 200 entries, so the release is ten system trees
of 200 files (50 MiB) each, updated one after another in one timed command; rsync copies
the same ten trees in the same run, also with --fsync --backup, since every file the
updater writes is committed durably and the previous content kept. Before each pair of runs both targets are put back in
their starting state (the changed files and the updater's side files only). Bytes read are
counted in a separate run under strace: the updater should read each unchanged file once
(the plan's hash) and each changed file's source once, where rsync --checksum reads both
sides whole."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from benchlib import HOST_BIN, SCRATCH, paired_wall_seconds, report

TREES = 10
FILES_PER_TREE = 200
FILE_BYTES = 500 * 1024 * 1024 // (TREES * FILES_PER_TREE)
CHANGED_EVERY = 10  # one file in ten changes
BENCH = SCRATCH / "update"
UPDATE = HOST_BIN / "update"


def file_path(index):
    return f"/apps/f{index:03d}.bin"


def manifest(entries):
    return "".join(f"{hashlib.sha256(data).hexdigest()} {path}\n" for path, data in entries)


def write_trees():
    """source/N, before/N (the installed system) and the two targets; kept between runs."""
    marker = BENCH / "complete"
    if marker.exists():
        return
    shutil.rmtree(BENCH, ignore_errors=True)
    for tree in range(TREES):
        old_entries, new_entries = [], []
        for index in range(FILES_PER_TREE):
            old = os.urandom(FILE_BYTES)
            new = os.urandom(FILE_BYTES) if index % CHANGED_EVERY == 0 else old
            old_entries.append((file_path(index), old))
            new_entries.append((file_path(index), new))
        old_entries.append(("/system/version.txt", b"1.0.0\n"))
        new_entries.append(("/system/version.txt", b"2.0.0\n"))
        for kind, entries in (("before", old_entries), ("source", new_entries)):
            top = BENCH / kind / str(tree)
            for path, data in entries:
                (top / path[1:]).parent.mkdir(parents=True, exist_ok=True)
                (top / path[1:]).write_bytes(data)
            (top / "system/manifest.txt").write_text(manifest(entries))
    for target in ("ours", "peer"):
        shutil.copytree(BENCH / "before", BENCH / target)
    marker.write_text("")


def restore_targets():
    """Both targets back to `before`: the changed files, and the updater's side files."""
    for tree in range(TREES):
        before, ours, peer = (BENCH / kind / str(tree) for kind in ("before", "ours", "peer"))
        for directory in ("apps", "system"):
            for side in (ours / directory).glob("*.old"):
                side.unlink()
            for backup in (peer / directory).glob("*~"):
                backup.unlink()
        (ours / "system/added.txt").unlink(missing_ok=True)
        changed = [file_path(i) for i in range(0, FILES_PER_TREE, CHANGED_EVERY)]
        for path in changed + ["/system/version.txt", "/system/manifest.txt"]:
            for target in (ours, peer):
                shutil.copyfile(before / path[1:], target / path[1:])


def our_command():
    runs = " && ".join(
        f"printf y | {UPDATE} --from {BENCH / 'source' / str(t)} {BENCH / 'ours' / str(t)}"
        for t in range(TREES))
    return ["sh", "-c", runs]


def peer_command(options="-a --checksum"):
    runs = " && ".join(
        f"rsync {options} {BENCH / 'source' / str(t)}/ {BENCH / 'peer' / str(t)}/"
        for t in range(TREES))
    return ["sh", "-c", runs]


def bytes_read(command):
    """Bytes that read(2) and its kin returned to the command and its children."""
    log = BENCH / "strace.log"
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=read,pread64,readv,preadv",
                    "-e", "signal=none", "-o", str(log), *command], check=True,
                   stdout=subprocess.DEVNULL)
    total = 0
    for line in log.read_text(errors="replace").splitlines():
        match = re.search(r"= (\d+)$", line)
        if match:
            total += int(match.group(1))
    log.unlink()
    return total


def check_targets():
    for tree in range(TREES):
        for target in ("ours", "peer"):
            top = BENCH / target / str(tree)
            for index in range(0, FILES_PER_TREE, CHANGED_EVERY):
                expected = (BENCH / "source" / str(tree) / file_path(index)[1:]).read_bytes()
                assert (top / file_path(index)[1:]).read_bytes() == expected, (target, index)


def main():
    if shutil.which("rsync") is None or shutil.which("strace") is None:
        print("update bench: needs rsync and strace", file=sys.stderr)
        return 1
    write_trees()
    restore_targets()
    ours, peer = paired_wall_seconds(our_command(), peer_command(), runs=5,
                                     setup=restore_targets)
    check_targets()
    mib = 1024 * 1024
    total = TREES * FILES_PER_TREE * FILE_BYTES / mib
    report(f"update --from {TREES * FILES_PER_TREE} files, {total:.0f} MiB, 10% changed (s)",
           ours, peer, "rsync -a --checksum", "s")
    # The updater commits every file it writes durably (fsync, then rename) and keeps the
    # previous one as ".old"; rsync does so only when asked, so the same durable result,
    # with the previous file kept as a backup, is timed too.
    ours, durable = paired_wall_seconds(our_command(),
                                        peer_command("-a --checksum --fsync --backup"),
                                        runs=5, setup=restore_targets)
    report("the same, against rsync's durable writes that keep the previous file (s)", ours,
           durable, "rsync -a --checksum --fsync --backup", "s")
    restore_targets()
    ours_read = bytes_read(our_command())
    peer_read = bytes_read(peer_command())
    restore_targets()
    print(f"bytes read: ours {ours_read / mib:.0f} MiB, rsync -a --checksum "
          f"{peer_read / mib:.0f} MiB (the trees hold {total:.0f} MiB per side)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
