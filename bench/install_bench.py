#!/usr/bin/python3
"""install's partitioning and both formats onto fresh sparse images of 1, 8 and 64 GiB,
against two peers measured in the same run:

(a) sgdisk + mkfs.fat -F 32 + mke2fs -t ext3 making the same layout with the same shape
    (512 inodes per group, a 4 MiB journal, inode tables written out rather than left to
    lazy initialisation), counting sgdisk's CPU time rather than its wall time, since it
    sleeps a second after syncing;
(b) the I/O floor: install_floor, which makes exactly install's 512-byte writes at the same
    positions and nothing else.

Each figure is the median of several runs, the three taken in turn on a fresh image, with
the bytes each leaves allocated (what du counts). The running system here holds only the
BIOS boot code, so install ends at the copy (no UEFI loader to copy) with status 1, after
every sector is written and the partitions are mounted; the runs check that it got there.
The complete installation with a system tree is install_full_bench.py."""

import resource
import shutil
import statistics
import subprocess
import sys
import time

from benchlib import REPO, SCRATCH, report

INSTALL = REPO / "build" / "host" / "bin" / "install"
FLOOR = REPO / "build" / "host" / "bench" / "install_floor"
FIXTURES = REPO / "tests" / "fixtures" / "install"
GIB = 1 << 30
SIZES_GIB = (1, 8, 64)
RUNS = 5
ANSWERS = b"disk0\nroot-pw\nroot-pw\nalice\nalice-pw\nalice-pw\n"
COPY_FAILED = b"install: copying a file failed: not found"


def fresh_image(path, size):
    path.unlink(missing_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)


def allocated_bytes(path):
    return path.stat().st_blocks * 512


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, **kwargs)
    return time.perf_counter() - start, result


def run_ours(image, root):
    env = {"HALVEX_ROOT": str(root), "HALVEX_DISKS": f"disk0={image}:desc=bench image",
           "PATH": "/usr/bin:/bin"}
    seconds, result = timed([str(INSTALL), "disk0"], input=ANSWERS, env=env)
    if result.returncode != 1 or COPY_FAILED not in result.stdout:
        raise SystemExit(f"install did not reach the copy: {result.stdout[-300:]!r}")
    return seconds


def run_floor(image):
    seconds, result = timed([str(FLOOR), str(image)])
    if result.returncode != 0:
        raise SystemExit(f"install_floor failed: {result.stderr!r}")
    return seconds


def cpu_seconds_of(command):
    """The user and system time of one child, from the rusage of finished children."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def run_peer(image, size):
    sectors = size // 512
    root_sectors = sectors - 264225
    seconds = cpu_seconds_of([
        "sgdisk", "-o", "-a", "2048",
        "-n", "1:2048:264191", "-t", "1:EF00", "-c", "1:Halvex boot",
        "-n", f"2:264192:{sectors - 34}", "-t", "2:8300", "-c", "2:Halvex", str(image)])
    fat_seconds, fat = timed(["mkfs.fat", "-F", "32", "-s", "2", "-R", "32", "-f", "2",
                              "-h", "2048", "--offset", "2048", "-n", "HALVEX", str(image),
                              str(262144 // 2)])
    ext_seconds, ext = timed([
        "mke2fs", "-q", "-F", "-t", "ext3", "-b", "4096", "-I", "256", "-i", "262144",
        "-m", "0", "-J", "size=4", "-L", "halvex", "-O", "^resize_inode,^dir_index,^ext_attr",
        "-E", f"offset={264192 * 512},lazy_itable_init=0,lazy_journal_init=0,nodiscard",
        str(image), str(root_sectors // 8)])
    for result in (fat, ext):
        if result.returncode != 0:
            raise SystemExit(f"peer failed: {result.stderr!r}")
    return seconds + fat_seconds + ext_seconds


def main():
    for tool in ("sgdisk", "mkfs.fat", "mke2fs"):
        if shutil.which(tool) is None:
            print(f"install: {tool} is missing (gdisk, dosfstools, e2fsprogs); no figures")
            return 1
    SCRATCH.mkdir(parents=True, exist_ok=True)
    root = SCRATCH / "install-root"
    (root / "system").mkdir(parents=True, exist_ok=True)
    for name in ("bios-mbr.bin", "bios-loader.bin"):
        shutil.copy(FIXTURES / name, root / "system" / name)
    image = SCRATCH / "install.img"
    for size_gib in SIZES_GIB:
        size = size_gib * GIB
        times = {"ours": [], "floor": [], "peer": []}
        written = {}
        for _ in range(RUNS):
            for name, runner in (("ours", lambda: run_ours(image, root)),
                                 ("floor", lambda: run_floor(image)),
                                 ("peer", lambda: run_peer(image, size))):
                fresh_image(image, size)
                times[name].append(runner())
                written[name] = allocated_bytes(image)
        ours, floor, peer = (statistics.median(times[k]) for k in ("ours", "floor", "peer"))
        report(f"install {size_gib} GiB (s)", ours, floor, "I/O floor", "s")
        report(f"install {size_gib} GiB (s)", ours, peer, "sgdisk+mkfs.fat+mke2fs", "s")
        print(f"install {size_gib} GiB bytes allocated (du): ours {written['ours']}, "
              f"I/O floor {written['floor']}, sgdisk+mkfs.fat+mke2fs {written['peer']}",
              flush=True)
    image.unlink(missing_ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
