"""install and update on trees shaped like real systems rather than like the examples:
directories of thousands of entries, a branch 32 levels deep, releases that bring new
directories (killed at every call and resumed), names at the length limit, entries Linux
has and Halvex does not (links, FIFOs, sockets), a directory that vanishes, a disk that
fills up, and the host's safe defaults without HALVEX_ROOT. The file systems are checked
with the real tools after every install, whatever its end."""

import os
import socket
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from harness import run
from test_install import GIB, install, sparse_image, state_after
from test_install_system import (CLOSING, assert_clean, debugfs, needs_tools, printed_lines,
                                 running_system, tree_of)
from update_trees import (DISK_SECTORS, LOADER_BYTES, MBR_BYTES, SECTOR_BYTES, manifest_of,
                          read_tree, write_tree)

KILLED = -9
WORKERS = min(8, max(2, os.cpu_count() or 2))


# ---- install ----------------------------------------------------------------------------

BIG_PREFIX = "f" + "n" * 54


def big_system(root):
    """The standard running system, plus a directory of 20,000 files with names of 60
    characters in /apps (a listing of about 1.5 MB), one of 2,000 in /system, a branch of
    32 levels below /apps and a name of 64 characters."""
    files = running_system(root)
    extra = {f"apps/big/{BIG_PREFIX}{i:05d}": b"b%d" % i for i in range(20000)}
    extra.update({f"system/lib/l{i:04d}.so": b"lib %d" % i for i in range(2000)})
    branch = "apps/" + "/".join(f"d{level}" for level in range(32))
    extra[branch + "/deepest.txt"] = b"thirty-two levels down"
    extra["apps/" + "n" * 64] = b"a name at the limit"
    write_tree(root, {"/" + name: content for name, content in extra.items()})
    files.update(extra)
    return files, branch


@needs_tools
def test_an_install_of_a_tree_shaped_like_a_real_system_is_whole_and_clean(tmp_path):
    root = tmp_path / "root"
    files, branch = big_system(root)
    # The root's inodes (one per 256 KiB) must hold 22,000 files: an 8 GiB sparse image.
    image = sparse_image(tmp_path / "disk.img", 8 * GIB)
    result = install(root, image, timeout=600)
    assert result.returncode == 0, result.stdout[-2000:]
    lines = printed_lines(files, False)
    assert result.stdout.endswith(b"".join(lines) + str(len(lines)).encode() + CLOSING)
    assert_clean(image, tmp_path)
    listed = debugfs(image, "ls /apps/big").split()
    assert sum(1 for word in listed if word.startswith(BIG_PREFIX.encode())) == 20000
    for name in (f"apps/big/{BIG_PREFIX}00000", f"apps/big/{BIG_PREFIX}19999",
                 "system/lib/l1999.so",
                 branch + "/deepest.txt", "apps/" + "n" * 64):
        assert debugfs(image, f"cat /{name}") == files[name], name


def tree_with_host_entries(root):
    """A running system with what Linux has and Halvex does not: links to a file and to a
    directory (copied as what they lead to), a dangling link, a FIFO and a socket (no
    entries at all for a program)."""
    files = running_system(root)
    (root / "apps" / "tools").mkdir()
    (root / "apps" / "tools" / "t.bin").write_bytes(b"tool")
    (root / "apps" / "link-to-file").symlink_to("tools/t.bin")
    (root / "apps" / "link-to-dir").symlink_to("tools")
    (root / "apps" / "dangling").symlink_to("nowhere")
    os.mkfifo(root / "apps" / "fifo")
    unix = socket.socket(socket.AF_UNIX)
    unix.bind(str(root / "apps" / "socket"))
    return files, unix


@needs_tools
def test_links_fifos_and_sockets_in_the_tree_never_hang_the_copy(tmp_path):
    root = tmp_path / "root"
    _, unix = tree_with_host_entries(root)
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, timeout=300)
    unix.close()
    assert result.returncode == 0, result.stdout[-1000:]
    assert_clean(image, tmp_path)
    tree = tree_of(image)
    assert tree["/apps/link-to-file"][0] == "f"
    assert tree["/apps/link-to-dir"][0] == "d"
    assert debugfs(image, "cat /apps/link-to-dir/t.bin") == b"tool"
    for absent in ("/apps/dangling", "/apps/fifo", "/apps/socket"):
        assert absent not in tree


INSTALL_FAILURES = [
    # A link back to its own directory leads deeper and deeper, until no path can name it
    # (a file's or a directory's, whichever comes first).
    ("loop", b"failed: too large"),
    # /system's listing is the first, its subdirectory sub's the second.
    ("vanished", b"listing a directory failed: not found"),
    # 1 GiB gives the root one inode per 256 KiB, about 3,500: a deep tree of 4,000 files
    # fills them up.
    ("full", b"copying a file failed: no space left"),
]


@needs_tools
@pytest.mark.parametrize("case, failure", INSTALL_FAILURES, ids=[c for c, _ in INSTALL_FAILURES])
def test_a_copy_that_cannot_finish_says_which_step_failed_and_leaves_clean_file_systems(
        tmp_path, case, failure):
    root = tmp_path / "root"
    running_system(root)
    env = {}
    if case == "loop":
        (root / "apps" / "loop").mkdir()
        (root / "apps" / "loop" / "again").symlink_to("..")
    elif case == "vanished":
        env["HALVEX_FAULT"] = "list_dir:2:NotFound"
    else:
        deep = "/apps/" + "/".join(f"d{level}" for level in range(16))
        write_tree(root, {f"{deep}/f{i:04d}": b"x" for i in range(4000)})
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(root, image, env=env, timeout=300)
    assert result.returncode == 1
    assert result.stdout.endswith(failure + state_after(failure)), result.stdout[-300:]
    assert b"\ninstall: " in result.stdout[-200:]
    assert b"files installed" not in result.stdout
    assert_clean(image, tmp_path)


# ---- update -----------------------------------------------------------------------------

def bios_files(mark):
    return {"/system/bios-mbr.bin": mark * MBR_BYTES, "/system/bios-loader.bin": mark * LOADER_BYTES}


def release(version, files):
    """A release tree: `files`, the BIOS boot code and the version file, with a manifest."""
    tree = {**bios_files(version[:1].encode()), **files,
            "/system/version.txt": version.encode() + b"\n"}
    tree["/system/manifest.txt"] = manifest_of(
        [(p, d) for p, d in tree.items() if p != "/system/version.txt"]
        + [("/system/version.txt", tree["/system/version.txt"])])
    return tree


def lay_out(top, installed, *releases):
    """root/ (the target, every release inside it at /release-N) and the system disk."""
    root = Path(top) / "root"
    write_tree(root, installed)
    for number, tree in enumerate(releases, 1):
        write_tree(root / f"release-{number}", tree)
    (Path(top) / "disk.img").write_bytes(b"\xee" * (DISK_SECTORS * SECTOR_BYTES))
    return root


def env_of(top):
    return {"HALVEX_ROOT": str(Path(top) / "root"),
            "HALVEX_DISKS": f"sys={Path(top) / 'disk.img'}:system"}


def target_tree(top):
    return read_tree(Path(top) / "root", skip=("/release-1", "/release-2"))


def test_two_updates_in_a_row_clean_the_first_ones_old_files_among_600_of_the_users(tmp_path):
    user_files = {f"/apps/my-own-file-{i:03d}.txt": b"mine %d" % i for i in range(600)}
    first = release("1.0.0", {"/apps/tool.bin": b"tool 1", "/apps/other.bin": b"other 1"})
    second = release("2.0.0", {"/apps/tool.bin": b"tool 2", "/apps/other.bin": b"other 1"})
    third = release("3.0.0", {"/apps/tool.bin": b"tool 2", "/apps/other.bin": b"other 3"})
    lay_out(tmp_path, {**first, **user_files}, second, third)
    env = env_of(tmp_path)
    assert run("update", ["--from", "/release-1", "/"], input=b"y", env=env).returncode == 0
    assert target_tree(tmp_path)["/apps/tool.bin.old"] == b"tool 1"
    done = run("update", ["--from", "/release-2", "/"], input=b"y", env=env)
    assert done.returncode == 0, done.stdout
    assert b"too many entries" not in done.stdout
    tree = target_tree(tmp_path)
    assert "/apps/tool.bin.old" not in tree
    assert tree["/apps/other.bin.old"] == b"other 1"
    assert {p: d for p, d in tree.items() if p.startswith("/apps/my-own-")} == user_files


NEW_TREE = {
    "/apps/games/chess/chess.bin": b"chess",
    "/apps/games/chess/openings/book.txt": b"e4 e5",
    "/apps/games/go.bin": b"go",
    "/system/fonts/cjk/kanji.fnt": b"glyphs",
}


def adding_release(top):
    installed = release("1.0.0", {"/apps/tool.bin": b"tool 1"})
    new = release("2.0.0", {"/apps/tool.bin": b"tool 2", **NEW_TREE})
    lay_out(top, installed, new)
    return new


def test_a_release_that_adds_a_directory_tree_completes_and_records_its_files(tmp_path):
    adding_release(tmp_path)
    result = run("update", ["--from", "/release-1", "/"], input=b"y", env=env_of(tmp_path))
    assert result.returncode == 0, result.stdout
    assert b"updated to Halvex 2.0.0: 4 replaced, 4 added" in result.stdout
    tree = target_tree(tmp_path)
    for path, data in NEW_TREE.items():
        assert tree[path] == data
    added = tree["/system/added.txt"].decode().splitlines()
    assert added[0] == "version 2.0.0" and sorted(added[1:]) == sorted(NEW_TREE)


APPLY_CALLS = ["create", "open", "write", "close", "rename", "remove", "write_file"]


def test_a_release_that_adds_directories_resumes_after_a_kill_at_every_call(tmp_path):
    adding_release(tmp_path / "whole")
    assert run("update", ["--from", "/release-1", "/"], input=b"y",
               env=env_of(tmp_path / "whole")).returncode == 0
    expected = target_tree(tmp_path / "whole")

    def state(call, n):
        top = tmp_path / f"{call}-{n}"
        adding_release(top)
        first = run("update", ["--from", "/release-1", "/"], input=b"y",
                    env={**env_of(top), "HALVEX_FAULT": f"{call}:{n}:kill"})
        if first.returncode != KILLED:
            return None
        again = run("update", ["--from", "/release-1", "/"], input=b"y", env=env_of(top))
        problems = [] if again.returncode == 0 else [f"the second run ended {again.returncode}"]
        tree = target_tree(top)
        problems += [p for p in sorted(set(tree) | set(expected)) if tree.get(p) != expected.get(p)]
        return problems

    tried, failures = 0, []
    with ThreadPoolExecutor(WORKERS) as pool:
        for call in APPLY_CALLS:
            for n in range(1, 200, 8):
                results = list(pool.map(lambda m: (m, state(call, m)), range(n, n + 8)))
                for m, problems in results:
                    if problems is None:
                        break
                    tried += 1
                    if problems:
                        failures.append((f"{call}:{m}", problems[:4]))
                if any(problems is None for _, problems in results):
                    break
    assert tried > 40
    assert failures == []


@pytest.mark.parametrize("length, refused", [(60, False), (61, True), (64, True)])
def test_names_without_room_for_old_and_new_are_refused_before_anything_changes(
        tmp_path, length, refused):
    name = "a" * length
    installed = release("1.0.0", {"/apps/tool.bin": b"tool 1"})
    new = release("2.0.0", {"/apps/tool.bin": b"tool 2", "/apps/" + name: b"long"})
    lay_out(tmp_path, installed, new)
    before = target_tree(tmp_path)
    result = run("update", ["--from", "/release-1", "/"], input=b"y", env=env_of(tmp_path))
    if not refused:
        assert result.returncode == 0, result.stdout
        assert target_tree(tmp_path)["/apps/" + name] == b"long"
        return
    assert result.returncode == 1
    assert result.stdout.endswith(b"update: /apps/" + name.encode() + b": a name of more than 60 "
                                  b"characters leaves no room for .old or .new, refusing it\n"
                                  b"nothing changed\n")
    assert b"update 3 files?" not in result.stdout
    assert target_tree(tmp_path) == before


# ---- the host's defaults without HALVEX_ROOT --------------------------------------------

@pytest.mark.parametrize("args", [[], ["/"], ["--from", "A"], ["--from", "A", "/"],
                                  ["--from", "A", "//"]])
def test_without_a_root_an_update_of_the_machines_own_root_does_not_start(tmp_path, args):
    write_tree(tmp_path / "A", release("1.0.0", {"/apps/tool.bin": b"tool"}))
    result = run("update", args, input=b"y", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.count(b"\n") == 1 and b"set HALVEX_ROOT" in result.stderr


def test_without_a_root_relative_trees_update_as_given(tmp_path):
    write_tree(tmp_path / "A", release("1.0.0", {"/apps/tool.bin": b"tool"}))
    (tmp_path / "B" / "system").mkdir(parents=True)
    result = run("update", ["--from", "A", "B"], input=b"y", cwd=tmp_path)
    # No system disk: the boot code cannot be refreshed, everything else is done.
    assert b"updated to Halvex 1.0.0: 0 replaced, 4 added" in result.stdout, result.stdout
    assert read_tree(tmp_path / "B")["/apps/tool.bin"] == b"tool"


def test_without_a_root_no_write_reaches_the_machines_system_directories(tmp_path):
    """A root named /apps of this machine: every write into it is refused, with a line that
    says why, and the update stops before anything changed."""
    write_tree(tmp_path / "A", release("1.0.0", {"/apps/tool.bin": b"tool"}))
    result = run("update", ["--from", "A", "/apps/halvex-test-root"], input=b"y", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout.endswith(b"update: /system/added.txt: not permitted for this user\n"
                                  b"nothing changed\n")
    assert b"set HALVEX_ROOT" in result.stderr
    assert not Path("/apps/halvex-test-root").exists()
