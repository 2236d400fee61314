"""System trees on the host for the updater's end-to-end tests: writing and reading whole
trees as {system path: bytes}, manifests of them, and the representative update that the
tests and the crash sweep share (a replaced, an added, a kept and a removed file, a file the
user edited, the boot files on a boot partition and the BIOS boot code)."""

import hashlib
import shutil
from pathlib import Path

# Files the host kernel writes beside a target before a commit; what a killed write leaves
# of them is the kernel's business, not part of the tree.
HOST_TEMP_PREFIX = ".halvex-write-"

MBR_BYTES = 440
LOADER_BYTES = 12288
LOADER_FIRST_SECTOR = 34
DISK_SECTORS = 64
SECTOR_BYTES = 512


def digest(data):
    return hashlib.sha256(data).hexdigest()


def manifest_of(files):
    """A manifest listing (system path, content) pairs in order."""
    return "".join(f"{digest(data)} {path}\n" for path, data in files).encode()


def write_tree(top, files):
    for path, data in files.items():
        target = Path(str(top) + path)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)


def read_tree(top, skip=()):
    """Every file below `top` as {"/relative/path": bytes}, without the host's temporary
    files and without the subtrees named in `skip`."""
    top = Path(top)
    tree = {}
    for file in sorted(top.rglob("*")):
        if not file.is_file() or file.name.startswith(HOST_TEMP_PREFIX):
            continue
        relative = "/" + file.relative_to(top).as_posix()
        if any(relative == s or relative.startswith(s + "/") for s in skip):
            continue
        tree[relative] = file.read_bytes()
    return tree


def copy_tree(source, destination):
    shutil.copytree(source, destination, symlinks=True)


class Scenario:
    """The representative update: `installed` is the target before (a system at 1.0.0 with a
    boot partition under /boot, with its manifest or, for a target's first update, without
    one), `release` the source tree (2.0.0, boot files at their plain paths), `expected` the
    target once the update is complete."""

    def __init__(self, installed_manifest=True):
        self.has_installed_manifest = installed_manifest
        big_old = bytes(range(256)) * 400  # 100 KiB: more than one 64 KiB read
        big_new = bytes(reversed(range(256))) * 400
        installed_release = [
            ("/system/version.txt", b"1.0.0\n"),
            ("/system/kernel.bin", b"kernel 1"),
            ("/EFI/BOOT/BOOTX64.EFI", b"loader 1"),
            ("/system/bios-mbr.bin", b"a" * MBR_BYTES),
            ("/system/bios-loader.bin", b"b" * LOADER_BYTES),
            ("/apps/editor.bin", big_old),
            ("/apps/same.bin", b"the same in both"),
            ("/system/config.txt", b"config 1\n"),
            ("/apps/old-tool.bin", b"old tool"),
            ("/apps/notes.txt", b"notes 1\n"),
        ]
        new_release = [
            ("/system/kernel.bin", b"kernel 2"),
            ("/EFI/BOOT/BOOTX64.EFI", b"loader 2"),
            ("/system/bios-mbr.bin", b"A" * MBR_BYTES),
            ("/system/bios-loader.bin", b"B" * LOADER_BYTES),
            ("/apps/editor.bin", big_new),
            ("/apps/same.bin", b"the same in both"),
            ("/system/config.txt", b"config 2\n"),
            ("/apps/new-tool.bin", b"new tool"),
            ("/system/version.txt", b"2.0.0\n"),
        ]
        self.installed_manifest = manifest_of(installed_release)
        self.release_manifest = manifest_of(new_release)
        placed = {"/system/kernel.bin": "/boot/system/kernel.bin",
                  "/EFI/BOOT/BOOTX64.EFI": "/boot/EFI/BOOT/BOOTX64.EFI"}
        self.installed = {placed.get(path, path): data for path, data in installed_release}
        self.installed["/system/config.txt"] = b"config edited by the user\n"
        self.installed["/apps/notes.txt"] = b"notes edited by the user\n"
        if installed_manifest:
            self.installed["/system/manifest.txt"] = self.installed_manifest
        self.release = dict(new_release)
        self.release["/system/manifest.txt"] = self.release_manifest
        self.expected = self._expected(placed, dict(installed_release))

    def _expected(self, placed, previous):
        """Without an installed manifest nothing is known to be edited or dropped: every
        differing file is replaced and no file is removed."""
        tree = dict(self.installed)
        replaced = ["/system/version.txt", "/system/kernel.bin", "/EFI/BOOT/BOOTX64.EFI",
                    "/system/bios-mbr.bin", "/system/bios-loader.bin", "/apps/editor.bin"]
        if not self.has_installed_manifest:
            replaced.append("/system/config.txt")
        for path in replaced:
            location = placed.get(path, path)
            tree[location + ".old"] = self.installed[location]
            tree[location] = self.release[path]
        tree["/apps/new-tool.bin"] = self.release["/apps/new-tool.bin"]
        tree["/system/added.txt"] = b"version 2.0.0\n/apps/new-tool.bin\n"
        tree["/system/manifest.txt"] = self.release_manifest
        if self.has_installed_manifest:
            tree["/system/config.txt.new"] = self.release["/system/config.txt"]
            tree["/apps/old-tool.bin.old"] = tree.pop("/apps/old-tool.bin")
            tree["/system/manifest.txt.old"] = self.installed_manifest
        return tree

    PLAN_OUTPUT = (b"Halvex 1.0.0 -> 2.0.0\n"
                   b"  replace /system/kernel.bin\n"
                   b"  replace /EFI/BOOT/BOOTX64.EFI\n"
                   b"  replace /system/bios-mbr.bin\n"
                   b"  replace /system/bios-loader.bin\n"
                   b"  replace /apps/editor.bin\n"
                   b"  keep    /system/config.txt (edited, the new version is written as .new)\n"
                   b"  add     /apps/new-tool.bin\n"
                   b"  remove  /apps/old-tool.bin\n"
                   b"  replace /system/version.txt\n"
                   b"update 9 files? [y/N] ")
    DONE_OUTPUT = (b"y\n"
                   b"updated to Halvex 2.0.0: 6 replaced, 1 added, 1 kept (see *.new), 1 removed\n"
                   b"BIOS boot code updated\n"
                   b"reboot to start it; 'rollback' on the Halvex system restores the previous version\n")

    def lay_out(self, top):
        """The starting state under `top`: root/ (the target, with the release inside it at
        /release) and disk.img (the system disk, holding the BIOS boot code)."""
        root = Path(top) / "root"
        write_tree(root, self.installed)
        write_tree(root / "release", self.release)
        (Path(top) / "disk.img").write_bytes(b"\xee" * (DISK_SECTORS * SECTOR_BYTES))
        return root

    def env(self, top):
        return {"HALVEX_ROOT": str(Path(top) / "root"),
                "HALVEX_DISKS": f"sys={Path(top) / 'disk.img'}:system"}

    def problems(self, top):
        """What differs from a completed update under `top`, as a list of texts."""
        tree = read_tree(Path(top) / "root", skip=("/release",))
        problems = []
        for path in sorted(set(tree) | set(self.expected)):
            if tree.get(path) != self.expected.get(path):
                state = "missing" if path not in tree else (
                    "unexpected" if path not in self.expected else "different")
                problems.append(f"{path}: {state}")
        disk = (Path(top) / "disk.img").read_bytes()
        start = LOADER_FIRST_SECTOR * SECTOR_BYTES
        if (disk[:MBR_BYTES] != self.release["/system/bios-mbr.bin"]
                or disk[start:start + LOADER_BYTES] != self.release["/system/bios-loader.bin"]
                or disk[MBR_BYTES:SECTOR_BYTES] != b"\xee" * (SECTOR_BYTES - MBR_BYTES)):
            problems.append("disk.img: the BIOS boot code is not the release's")
        return problems
