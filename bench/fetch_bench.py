#!/usr/bin/python3
"""Release download throughput from nginx on 127.0.0.1: the updater's download_release
(bench/fetch_speed.cpp, one HTTP/1.0 connection per file, every body hashed with SHA-256 as
it is written and committed only when it matches) against curl fetching the same files in
the same run, writing them to disk. Two figures: one 256 MiB file (MB/s, 10^6 bytes), and
200 files of 1 KiB each (files per second; bound by connection set-up). curl runs once per
figure with every URL on its command line, over HTTP/1.0 (-0) as the updater speaks it, so
it too opens one connection per file. The updater commits each file durably (the host
kernel's close with commit: an fsync of the file, the rename, an fsync of its directory),
which curl does not do; each figure is therefore also taken against curl followed by
`sync FILE...` on the files it wrote, which fsyncs each file once."""

import hashlib
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from benchlib import REPO, SCRATCH, paired_wall_seconds, report

sys.path.insert(0, str(REPO / "tests" / "e2e"))
import http_peers  # noqa: E402

DRIVER = REPO / "build" / "host" / "bench" / "fetch_speed"
BIG_BYTES = 256 * 1024 * 1024
SMALL_FILES = 200
SMALL_BYTES = 1024
RUNS = 5


def write_release(www):
    """The release 1.0.0 below `www`: /big/file.bin and /small/NNN.bin. Returns the two
    manifests (big, small)."""
    release = www / "1.0.0"
    (release / "big").mkdir(parents=True, exist_ok=True)
    (release / "small").mkdir(parents=True, exist_ok=True)
    big = release / "big" / "file.bin"
    if not big.exists() or big.stat().st_size != BIG_BYTES:
        with open(big, "wb") as out:
            block = hashlib.sha256(b"seed").digest() * (1 << 15)  # 1 MiB of varied bytes
            for i in range(BIG_BYTES // len(block)):
                out.write(bytes([i & 0xFF]) + block[1:])
    digest = hashlib.sha256(big.read_bytes()).hexdigest()
    big_manifest = f"{digest} /big/file.bin\n"
    small_manifest = ""
    for i in range(SMALL_FILES):
        data = (b"%04d" % i) * (SMALL_BYTES // 4)
        (release / "small" / f"{i:03}.bin").write_bytes(data)
        small_manifest += f"{hashlib.sha256(data).hexdigest()} /small/{i:03}.bin\n"
    return big_manifest, small_manifest


def fresh_root(root, directories):
    shutil.rmtree(root, ignore_errors=True)
    for directory in directories:
        (root / "system" / "download" / directory).mkdir(parents=True)
    (root / "curl").mkdir(parents=True)


def curl_command(base, paths, root):
    command = ["curl", "-0", "-s", "-f"]
    for path in paths:
        command += [base + path, "-o", str(root / "curl" / path.strip("/").replace("/", "-"))]
    return command


def main():
    if shutil.which("curl") is None or http_peers.nginx_problem():
        print("fetch: needs curl and nginx (Debian packages curl, nginx-light)", file=sys.stderr)
        return 1
    work = SCRATCH / "fetch"
    www, root = work / "www", work / "root"
    big_manifest, small_manifest = write_release(www)
    server = http_peers.NginxServer(www, work / "nginx")
    try:
        base = f"http://127.0.0.1:{server.port}/1.0.0"
        for name, manifest, directory in (("big", big_manifest, "big"),
                                          ("small", small_manifest, "small")):
            manifest_file = work / f"{name}.manifest"
            manifest_file.write_text(manifest)
            paths = [line.split(" ", 1)[1] for line in manifest.splitlines()]
            curl = curl_command(base, paths, root)
            written = [str(root / "curl" / p.strip("/").replace("/", "-")) for p in paths]
            # `sync FILE...` fsyncs each file, as the updater's commit does.
            curl_then_sync = ["sh", "-c", '"$@" && sync -- ' + " ".join(map(shlex.quote, written)),
                              "sh", *curl]
            for peer_name, peer_command in (("curl", curl), ("curl+sync", curl_then_sync)):
                ours, peer = paired_wall_seconds(
                    [str(DRIVER), str(root), base, str(manifest_file)], peer_command, runs=RUNS,
                    setup=lambda: fresh_root(root, [directory]))
                if name == "big":
                    report(f"download of one 256 MiB file (peer {peer_name})",
                           BIG_BYTES / ours / 1e6, BIG_BYTES / peer / 1e6, peer_name, "MB/s",
                           higher_is_better=True)
                else:
                    report(f"download of {SMALL_FILES} files of 1 KiB (peer {peer_name})",
                           SMALL_FILES / ours, SMALL_FILES / peer, peer_name, "files/s",
                           higher_is_better=True)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
