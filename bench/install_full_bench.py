#!/usr/bin/python3
"""A complete install of a 500-file, 200 MiB system tree onto a fresh 8 GiB sparse image,
and of a tree whose /apps holds one directory of 20,000 small files, each against the same
result made by the standard tools in the same run: sgdisk, mkfs.fat and
mke2fs with install's layout (as install_bench.py), the two boot files copied onto the EFI
system partition with mcopy, and the tree put into the root by mke2fs -d while it formats.
sgdisk counts with its CPU time, since it sleeps a second after syncing. Each figure is
the median of several runs taken in turn on a fresh image; the goal is at most the peer's
time."""

import shutil
import statistics
import subprocess
import sys

from benchlib import REPO, SCRATCH, report
from install_bench import ANSWERS, FIXTURES, GIB, INSTALL, cpu_seconds_of, fresh_image, timed

SIZE = 8 * GIB
RUNS = 5
TREE_BYTES = 200 << 20
FILES_PER_TREE = 166
MANY_FILES = 20000
ROOT_FIRST = 264192
CLOSING = b"files installed on disk0."


def pattern(size, seed):
    block = bytes((i * 31 + seed) & 0xFF for i in range(4096))
    return (block * (size // 4096 + 1))[:size]


def boot_and_system_files():
    return {"EFI/BOOT/BOOTX64.EFI": pattern(65536, 1), "system/kernel.bin": pattern(1 << 20, 2),
            "system/bios-mbr.bin": (FIXTURES / "bios-mbr.bin").read_bytes(),
            "system/bios-loader.bin": (FIXTURES / "bios-loader.bin").read_bytes()}


def large_files():
    each = TREE_BYTES // (3 * FILES_PER_TREE)
    files = boot_and_system_files()
    for tree in ("system", "apps", "user"):
        count = FILES_PER_TREE - (2 if tree == "system" else 0)
        for i in range(count):
            files[f"{tree}/{i:03d}"] = pattern(each, i)
    return files


def many_files():
    """One directory of 20,000 files of a few hundred bytes, as a user's /apps may hold."""
    files = boot_and_system_files()
    for i in range(MANY_FILES):
        files[f"apps/many/file-{i:05d}.dat"] = pattern(100 + i % 400, i)
    return files


def make_tree(root, files):
    """The running system, and the root partition's content for the peer's mke2fs -d."""
    shutil.rmtree(root, ignore_errors=True)
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    staged = root.parent / "peer-root"
    shutil.rmtree(staged, ignore_errors=True)
    for tree in ("system", "apps", "user"):
        if (root / tree).is_dir():
            shutil.copytree(root / tree, staged / tree)
        else:
            (staged / tree).mkdir(parents=True)
    (staged / "system" / "kernel.bin").unlink()
    return len(files), staged


def run_ours(image, root, files):
    env = {"HALVEX_ROOT": str(root), "HALVEX_DISKS": f"disk0={image}", "PATH": "/usr/bin:/bin"}
    seconds, result = timed([str(INSTALL), "disk0"], input=ANSWERS, env=env)
    if result.returncode != 0 or f"{files} ".encode() + CLOSING not in result.stdout:
        raise SystemExit(f"install did not complete: {result.stdout[-300:]!r}")
    return seconds


def run_peer(image, root, staged):
    sectors = SIZE // 512
    seconds = cpu_seconds_of([
        "sgdisk", "-o", "-a", "2048", "-n", "1:2048:264191", "-t", "1:EF00",
        "-n", f"2:{ROOT_FIRST}:{sectors - 34}", "-t", "2:8300", str(image)])
    steps = [
        ["mkfs.fat", "-F", "32", "-s", "2", "-R", "32", "-f", "2", "-h", "2048", "--offset",
         "2048", "-n", "HALVEX", str(image), str(262144 // 2)],
        ["mmd", "-i", f"{image}@@1M", "::/EFI", "::/EFI/BOOT", "::/system"],
        ["mcopy", "-i", f"{image}@@1M", str(root / "EFI/BOOT/BOOTX64.EFI"), "::/EFI/BOOT/"],
        ["mcopy", "-i", f"{image}@@1M", str(root / "system/kernel.bin"), "::/system/"],
        ["mke2fs", "-q", "-F", "-t", "ext3", "-b", "4096", "-I", "256", "-i", "262144", "-m",
         "0", "-J", "size=4", "-L", "halvex", "-O", "^resize_inode,^dir_index,^ext_attr",
         "-d", str(staged), "-E",
         f"offset={ROOT_FIRST * 512},lazy_itable_init=0,lazy_journal_init=0,nodiscard",
         str(image), str((sectors - 264225) // 8)],
    ]
    for step in steps:
        step_seconds, result = timed(step, env={"MTOOLS_SKIP_CHECK": "1", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        if result.returncode != 0:
            raise SystemExit(f"peer step {step[0]} failed: {result.stderr!r}")
        seconds += step_seconds
    return seconds


def main():
    for tool in ("sgdisk", "mkfs.fat", "mke2fs", "mcopy"):
        if shutil.which(tool) is None:
            print(f"install_full: {tool} is missing (gdisk, dosfstools, e2fsprogs, mtools)")
            return 1
    SCRATCH.mkdir(parents=True, exist_ok=True)
    root = SCRATCH / "install-full-root"
    image = SCRATCH / "install-full.img"
    # The plain tree aims at the tools' own time; one huge directory costs both sides the
    # ext3 library's linear directory scans, so there the aim is 1.5x.
    for what, tree, goal in (("200 MiB", large_files(), 1.0),
                             (f"one directory of {MANY_FILES} files", many_files(), 1.5)):
        files, staged = make_tree(root, tree)
        times = {"ours": [], "peer": []}
        for _ in range(RUNS):
            for name, runner in (("ours", lambda: run_ours(image, root, files)),
                                 ("peer", lambda: run_peer(image, root, staged))):
                fresh_image(image, SIZE)
                times[name].append(runner())
        ours, peer = statistics.median(times["ours"]), statistics.median(times["peer"])
        report(f"install of {files} files, {what}, 8 GiB image (s)", ours, peer,
               "sgdisk+mkfs.fat+mcopy+mke2fs -d", "s")
        print(f"goal: ours at most {goal}x the peer's time: "
              f"{'met' if ours <= goal * peer else 'not met'}", flush=True)
        shutil.rmtree(staged, ignore_errors=True)
    image.unlink(missing_ok=True)
    shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
