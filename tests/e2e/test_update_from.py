"""`update --from` end to end on real directory trees: the messages byte for byte, the plan
kinds with and without boot partitions, the answers, bad input, and files that vanish while
the question waits."""

import re

import pytest

from harness import PtySession, run
from update_trees import Scenario, manifest_of, read_tree, write_tree

HELP = (b"usage: update [root] | update --from <source> [root]\n"
        b"Installs the release 'fetch' found on the update server onto [root] (default: the "
        b"running system), or with --from the system in <source>, e.g. 'update --from / "
        b"/nvme0p1' from the USB stick. Replaced files are kept as <name>.old for 'rollback', "
        b"edited ones stay and get the new version as <name>.new. Asks for confirmation (y). "
        b"'fetch' and 'rollback' are commands of the Halvex system.\n")
INCOMPLETE = b"the update is incomplete: run it again to finish, or 'rollback' on the Halvex system to undo it\n"


def update(args, input=b"y", env=None, cwd=None):
    return run("update", args, input=input, env=env, cwd=cwd)


def test_help_prints_the_usage_and_the_help_text():
    result = update(["-h"])
    assert (result.returncode, result.stdout) == (0, HELP)


def test_a_complete_update_prints_every_line_and_leaves_the_release_with_its_side_files(tmp_path):
    scenario = Scenario()
    scenario.lay_out(tmp_path)
    env = scenario.env(tmp_path)
    result = update(["--from", "/release", "/"], env=env)
    assert result.stdout == Scenario.PLAN_OUTPUT + Scenario.DONE_OUTPUT
    assert result.returncode == 0
    assert scenario.problems(tmp_path) == []

    again = update(["--from", "/release/"], input=b"", env=env)
    assert again.stdout == b"Halvex 2.0.0 is already installed\nBIOS boot code updated\n"
    assert again.returncode == 0


def boot_tree(files, boot_partition):
    """`files` at their locations in a tree with or without a boot partition: there the
    boot files, in whatever letter case they are named, live under /boot."""
    boot_files = ("/efi/boot/bootx64.efi", "/system/kernel.bin")
    return {("/boot" + path if boot_partition and path.lower() in boot_files else path): data
            for path, data in files.items()}


@pytest.mark.parametrize("case", ["upper", "lower"])
@pytest.mark.parametrize("target_boot", [True, False], ids=["target-boot", "target-plain"])
@pytest.mark.parametrize("source_boot", [True, False], ids=["source-boot", "source-plain"])
def test_boot_files_follow_the_boot_partitions_of_both_trees(tmp_path, case, target_boot,
                                                             source_boot):
    loader, kernel = "/EFI/BOOT/BOOTX64.EFI", "/system/kernel.bin"
    if case == "lower":
        loader, kernel = loader.lower(), kernel.lower()
    old = {loader: b"loader 1", kernel: b"kernel 1", "/system/version.txt": b"1\n"}
    new = {loader: b"loader 2", kernel: b"kernel 2", "/system/version.txt": b"2\n"}
    target, source = tmp_path / "target", tmp_path / "source"
    write_tree(target, boot_tree(old, target_boot))
    write_tree(source, boot_tree(new, source_boot))
    write_tree(target, {"/system/manifest.txt": manifest_of(old.items())})
    write_tree(source, {"/system/manifest.txt": manifest_of(new.items())})
    result = update(["--from", str(source), str(target)])
    assert result.returncode == 0, result.stdout
    prefix = "/boot" if target_boot else ""
    tree = read_tree(target)
    assert tree[prefix + loader] == b"loader 2"
    assert tree[prefix + loader + ".old"] == b"loader 1"
    assert tree[prefix + kernel] == b"kernel 2"
    assert tree[prefix + kernel + ".old"] == b"kernel 1"
    if target_boot:
        assert "/system/kernel.bin" not in tree and kernel not in tree


# Each kind once, against an installed manifest that lists the target's original files.
PLAN_KINDS = [
    # name, on the target, in the installed manifest, in the release, after, side file
    ("unchanged", b"same", b"same", b"same", b"same", None),
    ("replace", b"old", b"old", b"new", b"new", (".old", b"old")),
    ("add", None, None, b"new", b"new", None),
    ("keep", b"mine", b"old", b"new", b"mine", (".new", b"new")),
    ("remove", b"old", b"old", None, None, (".old", b"old")),
    ("dropped and edited", b"mine", b"old", None, b"mine", None),
    ("dropped and missing", None, b"old", None, None, None),
]


@pytest.mark.parametrize("name,on_target,installed,released,after,side", PLAN_KINDS,
                         ids=[k[0] for k in PLAN_KINDS])
def test_plan_kinds(tmp_path, name, on_target, installed, released, after, side):
    target, source = tmp_path / "target", tmp_path / "source"
    path = "/apps/file.bin"
    write_tree(target, {"/system/version.txt": b"1\n"})
    write_tree(source, {"/system/version.txt": b"2\n"})
    old_entries = [("/system/version.txt", b"1\n")] + ([(path, installed)] if installed else [])
    new_entries = [("/system/version.txt", b"2\n")] + ([(path, released)] if released else [])
    write_tree(target, {"/system/manifest.txt": manifest_of(old_entries)})
    write_tree(source, {"/system/manifest.txt": manifest_of(new_entries)})
    (target / "apps").mkdir()
    if on_target is not None:
        write_tree(target, {path: on_target})
    if released is not None:
        write_tree(source, {path: released})
    result = update(["--from", str(source), str(target)])
    assert result.returncode == 0, result.stdout
    tree = read_tree(target)
    assert tree.get(path) == after
    side_files = {p: d for p, d in tree.items() if p.startswith(path + ".")}
    assert side_files == ({path + side[0]: side[1]} if side else {})
    label = {"replace": b"  replace ", "add": b"  add     ", "keep": b"  keep    ",
             "remove": b"  remove  "}.get(name)
    lines = [line for line in result.stdout.split(b"\n") if path.encode() in line]
    assert lines == ([label + path.encode() + (
        b" (edited, the new version is written as .new)" if name == "keep" else b"")]
                     if label else [])
    assert tree["/system/added.txt"] == b"version 2\n" + (
        path.encode() + b"\n" if name == "add" else b"")


@pytest.mark.parametrize("answer", [b"n", b"\n", b"\x1b[A", b"\x1bOP"],
                         ids=["n", "enter", "arrow", "f1"])
def test_answers_other_than_y_cancel_and_change_nothing(tmp_path, answer):
    scenario = Scenario()
    scenario.lay_out(tmp_path)
    before = read_tree(tmp_path)
    result = update(["--from", "/release", "/"], input=answer, env=scenario.env(tmp_path))
    assert result.stdout == Scenario.PLAN_OUTPUT + b"\ncancelled, nothing changed\n"
    assert result.returncode == 1
    assert read_tree(tmp_path) == before


def test_an_arrow_key_on_a_terminal_cancels_without_leaving_bytes_behind(tmp_path):
    scenario = Scenario()
    scenario.lay_out(tmp_path)
    with PtySession("update", ["--from", "/release", "/"], env=scenario.env(tmp_path)) as session:
        session.expect(b"update 9 files? [y/N] ")
        session.send(b"\x1b[B")
        assert session.wait_exit() == 1
        session.expect(b"cancelled, nothing changed")
        assert not re.search(rb"\[B|\^\[", session.raw)


def test_relative_paths_and_a_quoted_root_with_a_space(tmp_path):
    write_tree(tmp_path / "my root", {"/system/version.txt": b"1\n"})
    write_tree(tmp_path / "src", {"/system/version.txt": b"2\n", "/apps/a": b"a",
                                  "/system/manifest.txt": manifest_of(
                                      [("/apps/a", b"a"), ("/system/version.txt", b"2\n")])})
    write_tree(tmp_path / "my root", {"/apps/keep-me": b"x"})
    result = update(["--from", "src/", "my root"], cwd=tmp_path)
    assert result.stdout.startswith(b"Halvex 1 -> 2\n  add     /apps/a\n  replace /system/version.txt\n")
    assert result.returncode == 0
    assert read_tree(tmp_path / "my root")["/apps/a"] == b"a"


BAD_INPUT = [
    ("source missing", None, [], 1, b"update: {src}/system/manifest.txt: not found\n"),
    ("manifest oversize", b"x" * 16385, [], 1, b"update: {src}/system/manifest.txt: too large\n"),
    ("path with ..", manifest_of([("/../victim", b"x")]), [], 1,
     b"update: /../victim: not a valid system path, refusing the manifest\nnothing changed\n"),
    ("relative path", manifest_of([("apps/x", b"x")]), [], 1,
     b"update: apps/x: not a valid system path, refusing the manifest\nnothing changed\n"),
    ("empty name", manifest_of([("/apps/", b"x")]), [], 1,
     b"update: /apps/: not a valid system path, refusing the manifest\nnothing changed\n"),
    ("source is the root", None, ["same"], 1, b"update: <source> is the installation itself\n"),
]


@pytest.mark.parametrize("name,manifest,extra,status,output", BAD_INPUT,
                         ids=[b[0] for b in BAD_INPUT])
def test_bad_input_is_refused_before_anything_changes(tmp_path, name, manifest, extra, status,
                                                      output):
    target, source = tmp_path / "target", tmp_path / "source"
    write_tree(target, {"/system/version.txt": b"1\n", "/apps/x": b"mine",
                        "/system/manifest.txt": manifest_of([("/apps/x", b"old")])})
    write_tree(tmp_path, {"/victim": b"outside the root"})
    if manifest is not None:
        write_tree(source, {"/system/manifest.txt": manifest, "/apps/x": b"x"})
    before = read_tree(tmp_path)
    args = ["--from", str(target) + "/" if extra == ["same"] else str(source), str(target)]
    result = update(args)
    assert result.stdout == output.replace(b"{src}", str(source).encode())
    assert result.returncode == status
    assert read_tree(tmp_path) == before


def test_a_source_file_that_vanishes_while_the_question_waits(tmp_path):
    scenario = Scenario()
    root = scenario.lay_out(tmp_path)
    env = scenario.env(tmp_path)
    vanishing = root / "release" / "apps" / "editor.bin"
    kept = vanishing.read_bytes()
    with PtySession("update", ["--from", "/release", "/"], env=env) as session:
        session.expect(b"update 9 files? [y/N] ")
        vanishing.unlink()
        session.send(b"y")
        assert session.wait_exit() == 1
        session.expect(b"update: /apps/editor.bin: not found\r\n" + INCOMPLETE.replace(b"\n", b"\r\n"))
    tree = read_tree(root)
    assert tree["/apps/editor.bin"] == scenario.installed["/apps/editor.bin"], \
        "the file stays whole under its name"
    assert tree["/apps/editor.bin.old"] == scenario.installed["/apps/editor.bin"], \
        "the previous content is kept aside"
    vanishing.write_bytes(kept)
    again = update(["--from", "/release", "/"], env=env)
    assert b"an earlier update to this version was interrupted, it continues\n" in again.stdout
    assert b"  replace /apps/editor.bin\n" in again.stdout
    assert again.returncode == 0
    assert scenario.problems(tmp_path) == []


def test_a_full_disk_while_applying_is_reported_and_the_next_run_finishes(tmp_path):
    scenario = Scenario()
    scenario.lay_out(tmp_path)
    env = scenario.env(tmp_path)
    result = update(["--from", "/release", "/"], env={**env, "HALVEX_FAULT": "write:4:NoSpaceLeft"})
    assert result.stdout.endswith(b"update: /EFI/BOOT/BOOTX64.EFI: no space left\n" + INCOMPLETE)
    assert result.returncode == 1
    again = update(["--from", "/release", "/"], env=env)
    assert again.returncode == 0
    assert scenario.problems(tmp_path) == []

