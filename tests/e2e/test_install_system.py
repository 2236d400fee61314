"""Complete installations onto sparse images: the system copy and the accounts, checked by
the real tools. e2fsck and fsck.fat find both file systems clean after every run, debugfs
shows the installed tree with its owners and modes, mtools reads the boot files back from
the EFI system partition, and the stored password forms verify against the typed passwords
through libxcrypt. Failed and killed runs leave clean file systems too.
"""

import ctypes
import os
import re
import shutil
import subprocess

import pytest

from test_install import (ANSWERS, FIXTURES, GIB, ROOT_FIRST, ESP_FIRST, SECTOR, UNKNOWN_STATE,
                          esp_copy, install, sparse_image, state_after)

needs_tools = pytest.mark.skipif(
    not all(shutil.which(t) for t in ("fsck.fat", "mtype", "e2fsck", "debugfs")),
    reason="needs dosfstools, mtools and e2fsprogs")

pytestmark = needs_tools

CLOSING = (b" files installed on disk0. Remove the installation medium and reboot; the disk boots"
           b" on BIOS and UEFI machines.\n")


def pattern_bytes(size, seed):
    """Bytes of our own that differ per file and cross the 64 KiB copy buffer."""
    return bytes((i * 31 + seed + i // 977) & 0xFF for i in range(size))


def running_system(root, boot_partition=False, apps=True):
    """A running system: boot files, "/system" with the names the copy must pass over, a
    subdirectory (copied with what it holds, where the skip list does not apply), "/apps"
    and "/user" (whose subdirectories are the accounts step's)."""
    files = {
        "system/bios-mbr.bin": (FIXTURES / "bios-mbr.bin").read_bytes(),
        "system/bios-loader.bin": (FIXTURES / "bios-loader.bin").read_bytes(),
        "system/kernel.bin": pattern_bytes(150000, 1),
        "system/KERNEL.BIN": b"another kernel",
        "system/initrd.img": b"ram disk",
        "system/notes.old": b"old notes",
        "system/a.OLD": b"old a",
        "system/x.Old": b"old x",
        "system/.old": b"four bytes of name",
        "system/name with blanks.txt": b"blanks",
        "system/version.txt": b"1.0\n",
        "system/sub/inner.txt": b"copied with its directory",
        "system/sub/kernel.bin": b"the skip list holds at the top only",
        "system/sub/side.old": b"never copied",
        "user/home-of-someone/notes": b"never copied",
        "EFI/BOOT/BOOTX64.EFI": pattern_bytes(70000, 2),
        "user/readme": b"hello\n",
    }
    if apps:
        files["apps/vemmit"] = pattern_bytes(200000, 3)
        files["apps/empty"] = b""
    if boot_partition:
        files["boot/system/kernel.bin"] = pattern_bytes(90000, 4)
        files["boot/EFI/BOOT/BOOTX64.EFI"] = pattern_bytes(40000, 5)
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return files


def root_device(image):
    return f"{image}?offset={ROOT_FIRST * SECTOR}"


def debugfs(image, request):
    done = subprocess.run(["debugfs", "-R", request, root_device(image)], capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def tree_of(image, directory="/"):
    """Every entry below a directory of the root: path -> (kind, mode, uid, gid, size)."""
    tree = {}
    for line in debugfs(image, f"ls -p {directory}").decode().splitlines():
        fields = line.split("/")
        if len(fields) < 7 or fields[5] in (".", ".."):
            continue
        mode = int(fields[2], 8)
        path = directory.rstrip("/") + "/" + fields[5]
        kind = "d" if mode & 0o170000 == 0o040000 else "f"
        tree[path] = (kind, mode & 0o7777, int(fields[3]), int(fields[4]),
                      int(fields[6]) if kind == "f" else 0)
        if kind == "d" and fields[5] != "lost+found":
            tree.update(tree_of(image, path))
    return tree


def fat_bytes(image, path):
    done = subprocess.run(["mtype", "-i", f"{image}@@{ESP_FIRST * SECTOR}", f"::{path}"],
                          capture_output=True, env={**os.environ, "MTOOLS_SKIP_CHECK": "1"})
    assert done.returncode == 0, done.stderr
    return done.stdout


def assert_clean(image, tmp_path):
    e2fsck = subprocess.run(["e2fsck", "-fn", root_device(image)], capture_output=True, text=True)
    assert e2fsck.returncode == 0, e2fsck.stdout + e2fsck.stderr
    esp = esp_copy(image, tmp_path)
    fsck = subprocess.run(["fsck.fat", "-n", str(esp)], capture_output=True, text=True)
    esp.unlink()
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr


def verifies(password, stored):
    """libxcrypt's own check: hashing the password with the stored form as its setting
    gives the stored form back."""
    crypt = ctypes.CDLL("libcrypt.so.1").crypt
    crypt.restype = ctypes.c_char_p
    crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return crypt(password, stored) == stored


def expected_tree(files, user_files):
    """The root partition as the installer leaves it: /system but the kernel, its ram disk
    and ".old" files, /apps, the plain files of /user with the homes, and the account files,
    with their owners and modes."""
    tree = {"/lost+found": ("d", 0o700, 0, 0, 0)}
    for top in ("/system", "/apps", "/user"):
        tree[top] = ("d", 0o755, 0, 0, 0)
    for name, content in files.items():
        top, _, rest = name.partition("/")
        if top not in ("system", "apps", "user") or (top == "user" and "/" in rest):
            continue
        base = rest.rpartition("/")[2].lower()
        if top == "system" and rest.lower() in ("kernel.bin", "initrd.img"):
            continue
        if len(base) > 4 and base.endswith(".old"):
            continue
        parts = name.split("/")
        for depth in range(2, len(parts)):
            tree["/" + "/".join(parts[:depth])] = ("d", 0o755, 0, 0, 0)
        tree["/" + name] = ("f", 0o644, 0, 0, len(content))
    tree["/user/root"] = ("d", 0o700, 0, 0, 0)
    tree["/user/alice"] = ("d", 0o700, 1000, 1000, 0)
    tree["/system/users"] = ("f", 0o600, 0, 0, user_files[0])
    tree["/system/groups"] = ("f", 0o644, 0, 0, user_files[1])
    return tree


def walk_order(tree, directory):
    """The files below a directory as the copy goes: its plain files by name, then each
    subdirectory by name."""
    inside = sorted(p for p in tree if p.rpartition("/")[0] == directory)
    files = [p for p in inside if tree[p][0] == "f"]
    for sub in (p for p in inside if tree[p][0] == "d"):
        files += walk_order(tree, sub)
    return files


def printed_lines(files, boot_partition):
    """The "  /target..." lines in order: the boot files, then each tree in the kernel's
    order (by name), a directory's files before its subdirectories."""
    lines = [b"  /target/boot/EFI/BOOT/BOOTX64.EFI\n", b"  /target/boot/system/kernel.bin\n"]
    tree = expected_tree(files, (0, 0))
    del tree["/system/users"], tree["/system/groups"], tree["/user/root"], tree["/user/alice"]
    for top in ("/system", "/apps", "/user"):
        lines += [b"  /target" + p.encode() + b"\n" for p in walk_order(tree, top)]
    return lines


# ---- The edge cases of the copy, one row each ----------------------------------------------

COPIES = [
    pytest.param(dict(), id="boot files at the top of the root"),
    pytest.param(dict(apps=False), id="no /apps"),
    pytest.param(dict(boot_partition=True), id="boot files from /boot"),
    pytest.param(dict(boot_file_system=True), id="/boot/system a plain file"),
]


@pytest.mark.parametrize("case", COPIES)
def test_an_installation_copies_the_system_tree_the_tools_show(tmp_path, case):
    root = tmp_path / "root"
    files = running_system(root, boot_partition=case.get("boot_partition", False),
                           apps=case.get("apps", True))
    if case.get("boot_file_system"):
        (root / "boot").mkdir()
        (root / "boot" / "system").write_bytes(b"a file, not a directory")
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, timeout=300)
    assert result.returncode == 0, result.stdout
    lines = printed_lines(files, case.get("boot_partition", False))
    tail = b"copying\n" + b"".join(lines) + str(len(lines)).encode() + CLOSING
    assert result.stdout.endswith(tail), result.stdout[-2000:]
    assert_clean(image, tmp_path)

    users = debugfs(image, "cat /system/users")
    groups = debugfs(image, "cat /system/groups")
    installed = tree_of(image)
    assert installed == expected_tree(files, (len(users), len(groups)))
    for name, content in files.items():
        if ("/" + name) in installed and (
                name.startswith(("apps/", "user/", "system/sub/"))
                or name in ("system/version.txt", "system/name with blanks.txt", "system/.old")):
            assert debugfs(image, f'cat "/{name}"') == content, name
    boot = "boot/" if case.get("boot_partition") else ""
    assert fat_bytes(image, "/EFI/BOOT/BOOTX64.EFI") == files[boot + "EFI/BOOT/BOOTX64.EFI"]
    assert fat_bytes(image, "/system/kernel.bin") == files[boot + "system/kernel.bin"]


def test_the_accounts_hold_stored_forms_that_verify_against_the_typed_passwords(tmp_path):
    root = tmp_path / "root"
    running_system(root)
    image = sparse_image(tmp_path / "disk.img", GIB)
    answers = b"disk0\nr00t pass:word\nr00t pass:word\nal-ice_9\nsame\nsame\n"
    result = install(root, image, answers=answers, timeout=300)
    assert result.returncode == 0, result.stdout
    lines = debugfs(image, "cat /system/users").split(b"\n")
    assert lines[2:] == [b""]
    root_line = re.fullmatch(rb"root:0:0:/user/root:(\$y\$[./0-9A-Za-z$]+)", lines[0])
    user_line = re.fullmatch(rb"al-ice_9:1000:1000:/user/al-ice_9:(\$y\$[./0-9A-Za-z$]+)",
                             lines[1])
    assert root_line and user_line, lines
    assert verifies(b"r00t pass:word", root_line.group(1))
    assert verifies(b"same", user_line.group(1))
    assert not verifies(b"r00t pass:wore", root_line.group(1))
    assert debugfs(image, "cat /system/groups") == b"admin:10:al-ice_9\n"
    tree = tree_of(image)
    assert tree["/user/al-ice_9"] == ("d", 0o700, 1000, 1000, 0)
    assert tree["/system/users"][:4] == ("f", 0o600, 0, 0)
    assert_clean(image, tmp_path)


def test_a_missing_boot_file_fails_copying_a_file_and_leaves_clean_file_systems(tmp_path):
    root = tmp_path / "root"
    running_system(root)
    (root / "EFI" / "BOOT" / "BOOTX64.EFI").unlink()
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, timeout=300)
    assert result.returncode == 1
    assert result.stdout.endswith(b"copying\n\ninstall: copying a file failed: not found"
                                  + UNKNOWN_STATE)
    assert b"files installed" not in result.stdout
    assert_clean(image, tmp_path)


def test_a_home_name_taken_by_a_copied_file_fails_creating_a_home(tmp_path):
    root = tmp_path / "root"
    running_system(root)
    (root / "user" / "alice").write_bytes(b"a plain file named like the user")
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, timeout=300)
    assert result.returncode == 1
    assert result.stdout.endswith(b"  /target/user/readme\n\ninstall: creating a home failed: "
                                  b"already exists" + UNKNOWN_STATE)
    assert_clean(image, tmp_path)


# ---- Faults during the copy and the accounts ---------------------------------------------

FAULTS = [
    ("create:2:NoSpaceLeft", b"creating a directory failed: no space left"),
    ("open:1:IoError", b"copying a file failed: I/O error"),
    ("write:4:NoSpaceLeft", b"copying a file failed: no space left"),
    ("close:1:IoError", b"copying a file failed: I/O error"),
    ("close:9:NoSpaceLeft", b"copying a file failed: no space left"),
    ("hash_password:2:IoError", b"hashing a password failed: I/O error"),
    ("create:8:IoError", b"creating a home failed: I/O error"),
    ("set_owner_mode:2:NotPermitted", b"giving a home to its user failed: not permitted for this user"),
    ("write_file:1:NoSpaceLeft", b"writing /system/users failed: no space left"),
    ("set_owner_mode:3:IoError", b"protecting /system/users failed: I/O error"),
    ("write_file:2:IoError", b"writing /system/groups failed: I/O error"),
    ("set_owner_mode:4:IoError", b"protecting /system/groups failed: I/O error"),
]


@pytest.mark.parametrize("fault, failure", FAULTS, ids=[f for f, _ in FAULTS])
def test_a_failed_call_reports_its_step_never_success_and_leaves_clean_file_systems(
        tmp_path, fault, failure):
    root = tmp_path / "root"
    running_system(root)
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, env={"HALVEX_FAULT": fault}, timeout=300)
    assert result.returncode == 1
    assert result.stdout.endswith(b"\ninstall: " + failure + state_after(failure)), \
        result.stdout[-300:]
    assert b"files installed" not in result.stdout
    assert_clean(image, tmp_path)


def test_a_kill_mid_copy_then_a_fresh_install_gives_a_clean_disk(tmp_path):
    root = tmp_path / "root"
    files = running_system(root)
    image = sparse_image(tmp_path / "disk.img", GIB)
    killed = install(root, image, env={"HALVEX_FAULT": "write:5:kill"}, timeout=300)
    assert killed.returncode == -9
    assert b"copying\n" in killed.stdout and b"files installed" not in killed.stdout
    again = install(root, image, timeout=300)
    assert again.returncode == 0, again.stdout
    assert again.stdout.endswith(str(len(printed_lines(files, False))).encode() + CLOSING)
    assert_clean(image, tmp_path)
    assert debugfs(image, "cat /apps/vemmit") == files["apps/vemmit"]


def test_a_path_longer_than_the_path_buffer_fails_copying_a_file_and_stays_clean(tmp_path):
    root = tmp_path / "root"
    running_system(root)
    # 63 characters of four bytes: a valid name whose path no 256-byte buffer holds whole.
    (root / "user" / ("\U0001F600" * 63)).write_bytes(b"x")
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, timeout=300)
    assert result.returncode == 1
    assert result.stdout.endswith(b"\ninstall: copying a file failed: too large" + UNKNOWN_STATE)
    assert_clean(image, tmp_path)


def test_a_system_that_does_not_fit_names_the_file_and_its_size(tmp_path):
    root = tmp_path / "root"
    running_system(root)
    with open(root / "apps" / "huge.bin", "wb") as f:
        f.truncate(100 << 20)  # more than the root of a 200 MiB disk holds
    image = sparse_image(tmp_path / "disk.img", 409600 * SECTOR)
    result = install(root, image, timeout=300)
    assert result.returncode == 1
    assert b"  /target/apps/huge.bin: 104857600 bytes, no room left for it on the new disk\n" \
        in result.stdout
    assert result.stdout.endswith(
        b"\ninstall: copying a file failed: no space left\nthe disk is in an unknown state now, "
        b"and the system does not fit on it: run install again onto a larger disk\n")
    assert_clean(image, tmp_path)
