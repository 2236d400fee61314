#!/usr/bin/python3
"""copy_file against cp: a 256 MiB file copied through the runtime's 64 KiB buffer and
committed (written, flushed to disk, renamed into place), against cp followed by a sync of
the copy, which is the same durable result."""

import os
import sys

from benchlib import HOST_TESTS_BIN, SCRATCH, paired_wall_seconds, report

SIZE_BYTES = 256 * 1024 * 1024


def main():
    SCRATCH.mkdir(parents=True, exist_ok=True)
    source = SCRATCH / "copy-source"
    if not source.exists() or source.stat().st_size != SIZE_BYTES:
        with open(source, "wb") as f:
            for _ in range(SIZE_BYTES // (1 << 20)):
                f.write(os.urandom(1 << 20))
    ours_target = SCRATCH / "copy-ours"
    peer_target = SCRATCH / "copy-peer"

    def clean():
        for target in (ours_target, peer_target):
            target.unlink(missing_ok=True)

    ours, peer = paired_wall_seconds(
        [str(HOST_TESTS_BIN / "probe"), "copy", str(source), str(ours_target)],
        ["sh", "-c", f"cp '{source}' '{peer_target}' && sync '{peer_target}'"],
        runs=5, setup=clean)
    assert ours_target.read_bytes() == source.read_bytes()
    clean()
    mib = SIZE_BYTES / (1 << 20)
    report("copy_file 256 MiB (MiB/s)", mib / ours, mib / peer, "cp", "MiB/s",
           higher_is_better=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
