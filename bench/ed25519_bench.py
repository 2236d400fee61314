#!/usr/bin/python3
"""Ed25519 verifications per second: ed25519_verify against libsodium's
crypto_sign_verify_detached (a C driver linked with Debian's libsodium, bench/ only) on the
same RFC 8032 vector, run in turn; and against `openssl speed ed25519`."""

import re
import statistics
import subprocess
import sys

from benchlib import REPO, report

BENCH_BIN = REPO / "build" / "host" / "bench"
VERIFICATIONS = 20000


def rate(binary):
    out = subprocess.run([str(BENCH_BIN / binary), str(VERIFICATIONS)], check=True,
                         capture_output=True, text=True).stdout
    return float(re.search(r"verify ([\d.]+)/s", out).group(1))


def openssl_rate():
    out = subprocess.run(["openssl", "speed", "-seconds", "3", "ed25519"], check=True,
                         capture_output=True, text=True).stdout
    line = [l for l in out.splitlines() if "Ed25519" in l][-1]
    return float(line.split()[-1])


def main():
    ours_runs, peer_runs = [], []
    for _ in range(5):
        ours_runs.append(rate("ed25519_speed"))
        if (BENCH_BIN / "ed25519_peer").exists():
            peer_runs.append(rate("ed25519_peer"))
    ours = statistics.median(ours_runs)
    if peer_runs:
        report("Ed25519 verifications per second", ours, statistics.median(peer_runs),
               "libsodium", "verify/s", higher_is_better=True)
    else:
        print("Ed25519: no libsodium peer driver (Debian libsodium-dev)", flush=True)
    report("Ed25519 verifications per second", ours, openssl_rate(), "openssl-speed",
           "verify/s", higher_is_better=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
