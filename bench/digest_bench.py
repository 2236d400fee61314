#!/usr/bin/python3
"""SHA-256 and SHA-512 throughput. In memory: our block functions over a 256 MiB buffer
against `openssl speed -evp` (16 KiB blocks, 3 s). From a file: hash_file (SHA-256) and our
SHA-512 over a 256 MiB file read in 64 KiB pieces, against `openssl dgst`, `sha256sum` and
`sha512sum` on the same file, each pair run in turn. All figures in MB/s (10^6 bytes)."""

import os
import re
import subprocess
import sys

from benchlib import REPO, SCRATCH, paired_wall_seconds, report

SIZE_BYTES = 256 * 1024 * 1024
DRIVER = REPO / "build" / "host" / "bench" / "digest_speed"


def openssl_speed(algorithm):
    """openssl's throughput for 16 KiB blocks, from the last line of its table (in 1000s
    of bytes per second)."""
    out = subprocess.run(["openssl", "speed", "-evp", algorithm, "-bytes", "16384", "-seconds", "3"],
                         check=True, capture_output=True, text=True).stdout
    line = [l for l in out.splitlines() if l.startswith(algorithm)][-1]
    return float(re.findall(r"([\d.]+)k", line)[-1]) / 1000


def driver_buffer_figures():
    out = subprocess.run([str(DRIVER), "buffer"], check=True, capture_output=True, text=True).stdout
    return {name: float(value) for name, value in (l.split() for l in out.splitlines())}


def digest_of(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()[0]


def main():
    SCRATCH.mkdir(parents=True, exist_ok=True)
    source = SCRATCH / "digest-source"
    if not source.exists() or source.stat().st_size != SIZE_BYTES:
        with open(source, "wb") as f:
            for _ in range(SIZE_BYTES // (1 << 20)):
                f.write(os.urandom(1 << 20))

    ours = driver_buffer_figures()
    peer256 = openssl_speed("sha256")
    peer512 = openssl_speed("sha512")
    if "sha256_sha_ni" in ours:
        report("SHA-256 SHA-NI, 256 MiB buffer (MB/s)", ours["sha256_sha_ni"], peer256,
               "openssl-speed", "MB/s", higher_is_better=True)
    report("SHA-256 portable, 256 MiB buffer (MB/s)", ours["sha256_portable"], peer256,
           "openssl-speed", "MB/s", higher_is_better=True)
    report("SHA-512, 256 MiB buffer (MB/s)", ours["sha512"], peer512, "openssl-speed", "MB/s",
           higher_is_better=True)

    # The same digest from both sides first, so the timed runs compare like with like.
    for mode, tool in (("file-sha256", "sha256sum"), ("file-sha512", "sha512sum")):
        assert digest_of([str(DRIVER), mode, str(source)]) == digest_of([tool, str(source)]), mode
    mb = SIZE_BYTES / 1e6
    for mode, peers in (("file-sha256", (["sha256sum"], ["openssl", "dgst", "-sha256"])),
                        ("file-sha512", (["sha512sum"], ["openssl", "dgst", "-sha512"]))):
        for peer in peers:
            ours_s, peer_s = paired_wall_seconds([str(DRIVER), mode, str(source)],
                                                 peer + [str(source)], runs=5)
            what = "hash_file SHA-256" if mode == "file-sha256" else "SHA-512 of a file"
            report(f"{what}, 256 MiB file (MB/s)", mb / ours_s, mb / peer_s,
                   "-".join(peer[:2]) if peer[0] == "openssl" else peer[0], "MB/s",
                   higher_is_better=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
