"""Hostile input, on both builds: disk lists that name one image twice, manifests (the
installed one too) whose paths leave the system, links that would redirect the updater's
writes, a root too long for the paths the update builds, servers that drip, never end or
never close, and escapes in paths, reason phrases, descriptions and file names. Nothing may
change a byte outside the target, erase a disk it must not, hold a run past its bound or
put a control character on the terminal."""

import os
import time

import pytest

from harness import run
from test_update_fetch import (NOTHING_CHANGED, SMALL_PLAN, SmallRelease, assert_refused,
                               raw_release, raw_server, update)  # noqa: F401 (a fixture)
from update_trees import digest, manifest_of, read_tree, write_tree

MIB = 1 << 20
# Time runs this many times faster for the program under test (HALVEX_TIME_SCALE): the
# 30 s bounds of a download pass in 0.3 s.
FAST = "100"
# What a run whose bound is 30 scaled seconds may take for real, start-up and all.
SCALED_BOUND_SECONDS = 10


def control_bytes(output):
    """The C0, DEL and C1 controls in a program's output, the line ends and the tab aside."""
    text = output.decode("utf-8", errors="replace")
    return [c for c in text if (ord(c) < 0x20 and c not in "\n\r\t") or 0x7F <= ord(c) <= 0x9F]


# ---- disks ------------------------------------------------------------------------------

def test_one_image_under_two_names_stops_the_host_and_the_image_is_untouched(tmp_path):
    image = tmp_path / "sys.img"
    image.write_bytes(b"\xee" * (4 * MIB))
    (tmp_path / "link.img").symlink_to(image)
    before = digest(image.read_bytes())
    for second in (image, tmp_path / "link.img", tmp_path / "." / "sys.img"):
        for flags in (":system", ":ro"):
            result = run("install", ["disk1"], input=b"disk1\n",
                         env={"HALVEX_ROOT": str(tmp_path),
                              "HALVEX_DISKS": f"sys={image}{flags},disk1={second}"})
            assert result.returncode == 2, (second, flags)
            assert b"disks 'sys' and 'disk1' name one image" in result.stderr
            assert result.stdout == b""
    assert digest(image.read_bytes()) == before


def test_an_image_path_with_a_colon_is_refused_not_taken_for_another_file(tmp_path):
    (tmp_path / "z").write_bytes(b"\0" * (4 * MIB))
    (tmp_path / "z:mounted").write_bytes(b"\0" * (4 * MIB))
    result = run("install", ["disk0"], env={"HALVEX_ROOT": str(tmp_path),
                                            "HALVEX_DISKS": f"disk0={tmp_path / 'z'}:mounted"})
    assert result.returncode == 2
    assert b"':' and ',' end an image path" in result.stderr
    assert (tmp_path / "z").read_bytes() == b"\0" * (4 * MIB)


def test_a_disk_description_with_escapes_reaches_the_terminal_shown(tmp_path):
    image = tmp_path / "disk.img"
    image.write_bytes(b"")
    os.truncate(image, 300 * MIB)
    root = tmp_path / "root"
    write_tree(root, {"/system/bios-mbr.bin": b"m" * 440, "/system/bios-loader.bin": b"l" * 12288})
    result = run("install", ["disk0"], input=b"no\n",
                 env={"HALVEX_ROOT": str(root),
                      "HALVEX_DISKS": f"disk0={image}:desc=USB \u009b2J stick"})
    assert b"target: disk0, USB ?2J stick, 300 MB\n" in result.stdout
    assert control_bytes(result.stdout) == []


# ---- manifests and links ----------------------------------------------------------------

def from_mode_tree(tmp_path, installed_extra=b""):
    """A running system inside the root (/system/kernel.bin) and a target /nvme whose
    installed manifest is the caller's, with a release at /usb."""
    root = tmp_path / "root"
    kernel = b"the running kernel"
    write_tree(root, {"/system/kernel.bin": kernel, "/system/version.txt": b"1.0.0\n"})
    nvme = {"/apps/a": b"a 1", "/system/version.txt": b"1.0.0\n"}
    write_tree(root / "nvme", nvme)
    write_tree(root / "nvme", {"/system/manifest.txt": manifest_of(nvme.items()) + installed_extra})
    usb = {"/apps/a": b"a 2", "/system/version.txt": b"2.0.0\n"}
    write_tree(root / "usb", usb)
    write_tree(root / "usb", {"/system/manifest.txt": manifest_of(usb.items())})
    return root, kernel


INSTALLED_PATHS = [
    b"/../system/kernel.bin", b"/apps//a", b"/apps/./a", b"/apps/a\0b", b"/" + b"a" * 201,
    b"/apps/\x1b]52;c;ZXZpbA==\x07",
]


@pytest.mark.parametrize("path", INSTALLED_PATHS, ids=range(len(INSTALLED_PATHS)))
def test_an_installed_manifest_path_outside_the_system_stops_the_plan(tmp_path, path):
    root, kernel = from_mode_tree(tmp_path, digest(b"the running kernel").encode() + b" " + path
                                  + b"\n")
    before = read_tree(root)
    result = run("update", ["--from", "/usb", "/nvme"], input=b"y",
                 env={"HALVEX_ROOT": str(root)})
    assert result.returncode == 1
    assert result.stdout.endswith(b": not a valid system path, refusing the installed manifest\n"
                                  + NOTHING_CHANGED)
    assert b"update 1 files?" not in result.stdout
    assert control_bytes(result.stdout) == []
    assert read_tree(root) == before
    assert (root / "system" / "kernel.bin").read_bytes() == kernel


def test_fetch_mode_checks_the_installed_manifest_too(tmp_path):
    release = SmallRelease(tmp_path)
    manifest = release.root / "system" / "manifest.txt"
    manifest.write_bytes(manifest.read_bytes() + digest(b"x").encode() + b" /../escape\n")
    (release.root / "system" / "update-url.txt").write_bytes(b"http://127.0.0.1:1\n")
    before = release.tree()
    result = update(env=release.env())
    assert result.stdout.endswith(b"update: /../escape: not a valid system path, refusing the "
                                  b"installed manifest\n" + NOTHING_CHANGED)
    assert result.returncode == 1
    assert release.tree() == before


# Each place of the staging tree as a link that leads back into the installed system: had
# the staging gone through it, the installed manifest and version file would be the new
# release's, and every later run would say the release is already installed.
STAGING_LINKS = [
    ("/system/download", ".."),
    ("/system/download/system", "../../system"),
    ("/system/download/system/manifest.txt", "../../manifest.txt"),
    ("/system/download/system/version.txt", "../../version.txt"),
]


@pytest.mark.parametrize("place,target", STAGING_LINKS, ids=[p for p, _ in STAGING_LINKS])
def test_a_staging_place_that_leads_back_into_the_system_is_refused(tmp_path, place, target):
    release = SmallRelease(tmp_path)
    (release.root / "system" / "update-url.txt").write_bytes(b"http://127.0.0.1:1\n")
    link = release.root / place[1:]
    link.parent.mkdir(parents=True, exist_ok=True)
    link.symlink_to(target)
    installed = (release.root / "system" / "manifest.txt").read_bytes()
    for _ in range(2):  # a second run is not fooled into "already installed" either
        result = update(env=release.env())
        assert result.stdout == (b"update: " + place.encode() + b": a symbolic link, which the "
                                 b"update never writes through, refusing it\n" + NOTHING_CHANGED)
        assert result.returncode == 1
    assert (release.root / "system" / "manifest.txt").read_bytes() == installed
    assert (release.root / "system" / "version.txt").read_bytes() == b"1.0.0\n"


def test_a_fetched_directory_that_is_a_link_is_refused(tmp_path):
    release = SmallRelease(tmp_path)
    fetched = release.root / "system" / "fetched"
    fetched.rename(release.root / "elsewhere")
    fetched.symlink_to("../elsewhere")
    result = update(env=release.env())
    assert result.stdout == (b"update: /system/fetched: a symbolic link, which the update never "
                             b"writes through, refusing it\n" + NOTHING_CHANGED)
    assert sorted(p.name for p in (release.root / "elsewhere").iterdir()) == [
        "manifest.sig", "manifest.txt", "version.txt"]


def test_a_link_on_the_way_to_a_file_of_the_plan_is_refused_before_anything_changes(tmp_path):
    root, _ = from_mode_tree(tmp_path)
    (root / "mine").mkdir()
    (root / "mine" / "a").write_bytes(b"the user's own")
    nvme_apps = root / "nvme" / "apps"
    (nvme_apps / "a").rename(root / "mine" / "a-installed")
    nvme_apps.rmdir()
    nvme_apps.symlink_to("../mine")
    before = read_tree(root)
    result = run("update", ["--from", "/usb", "/nvme"], input=b"y",
                 env={"HALVEX_ROOT": str(root)})
    assert result.stdout.endswith(b"update: /apps: a symbolic link, which the update never "
                                  b"writes through, refusing it\n" + NOTHING_CHANGED)
    assert result.returncode == 1
    assert read_tree(root) == before


def test_a_root_that_is_the_source_through_a_link_is_the_installation_itself(tmp_path):
    root, _ = from_mode_tree(tmp_path)
    (root / "same").symlink_to("usb")
    before = read_tree(root)
    for source, target in (("/usb", "/same"), ("/same/", "/usb"), ("/usb/../usb", "/usb/.")):
        result = run("update", ["--from", source, target], input=b"y",
                     env={"HALVEX_ROOT": str(root)})
        assert (result.returncode, result.stdout) == (
            1, b"update: <source> is the installation itself\n"), (source, target)
    assert read_tree(root) == before


def test_a_root_too_long_for_the_side_files_is_refused_before_anything_changes(tmp_path):
    root, _ = from_mode_tree(tmp_path)
    long_root = "/" + "r" * 63 + "/" + "r" * 63 + "/" + "r" * 63 + "/" + "r" * 43  # 236 bytes
    target = root / long_root[1:]
    installed = {"/apps/a": b"a 1", "/system/version.txt": b"1.0.0\n"}
    write_tree(target, installed)
    write_tree(target, {"/system/manifest.txt": manifest_of(installed.items())})
    before = read_tree(root)
    result = run("update", ["--from", "/usb", long_root], input=b"y",
                 env={"HALVEX_ROOT": str(root)})
    assert result.returncode == 1
    assert result.stdout.endswith(b"would be longer than 256 bytes, refusing it\n"
                                  + NOTHING_CHANGED)
    assert read_tree(root) == before


# ---- servers ----------------------------------------------------------------------------

def drip(data, pause):
    """A server answer that sends `data` a byte at a time, `pause` seconds apart."""
    def send(connection, stopping):
        for byte in data:
            if stopping.wait(pause):
                return
            connection.sendall(bytes([byte]))
    return send


def endless(head):
    """A server answer of `head` and then bytes without end, as fast as they are taken."""
    def send(connection, stopping):
        connection.sendall(head)
        piece = b"e" * 65536
        while not stopping.is_set():
            connection.sendall(piece)
    return send


HEAD = b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n"


@pytest.mark.parametrize("name,answer", [
    ("head dripped", drip(HEAD + SmallRelease.RELEASE["/apps/a"], 0.02)),
    ("body dripped", lambda c, s: (c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 6000\r\n\r\n"),
                                   drip(b"new a\n" * 1000, 0.02)(c, s))),
], ids=["head dripped", "body dripped"])
def test_a_server_that_drips_is_cut_off_at_its_bound(tmp_path, raw_server, name, answer):
    release, server = raw_release(tmp_path, raw_server, [answer])
    started = time.monotonic()
    result = update(env={**release.env(), "HALVEX_TIME_SCALE": FAST}, timeout=60)
    took = time.monotonic() - started
    assert_refused(release, result, release.url(server.port, "/apps/a"), b"timed out")
    assert took < SCALED_BOUND_SECONDS, took


def test_an_endless_error_body_is_not_read(tmp_path, raw_server):
    release, server = raw_release(tmp_path, raw_server,
                                  [endless(b"HTTP/1.0 404 Not \xc2\x9b2J Found\r\n\r\n")])
    started = time.monotonic()
    result = update(env=release.env(), timeout=60)
    assert time.monotonic() - started < SCALED_BOUND_SECONDS
    assert_refused(release, result, release.url(server.port, "/apps/a"), b"Not ?2J Found")
    assert control_bytes(result.stdout) == []


def test_an_endless_body_without_a_sizes_list_is_capped(tmp_path, raw_server):
    release, server = raw_release(tmp_path, raw_server,
                                  [endless(b"HTTP/1.0 200 OK\r\n\r\n")])
    result = update(env=release.env(), timeout=120)
    assert_refused(release, result, release.url(server.port, "/apps/a"),
                   b"larger than 256 MiB, the most a file may have without a signed sizes "
                   b"list, refusing it")


def test_a_complete_body_ends_the_transfer_though_the_server_keeps_the_connection(
        tmp_path, raw_server):
    answers = [(HEAD + SmallRelease.RELEASE["/apps/a"], "stall"),
               (b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n" + SmallRelease.RELEASE["/apps/b"],
                "stall")]
    release, _ = raw_release(tmp_path, raw_server, answers)
    started = time.monotonic()
    result = update(env=release.env(), timeout=60)
    assert time.monotonic() - started < SCALED_BOUND_SECONDS
    assert result.returncode == 0, result.stdout
    assert result.stdout.startswith(SMALL_PLAN)


# ---- the editor -------------------------------------------------------------------------

def test_the_editors_start_up_error_shows_the_escapes_of_a_file_name(tmp_path):
    name = "dir\x1b]0;owned\x07\x1b[2J"
    (tmp_path / name).mkdir()
    result = run("vemmit", [name], cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout == b"vemmit: dir?]0;owned??[2J: is a directory\n"


def test_escapes_in_the_versions_are_shown_in_the_start_line(tmp_path):
    root, _ = from_mode_tree(tmp_path)
    usb = {"/apps/a": b"a 2", "/system/version.txt": b"2.0.0\x1b]0;owned\x07\xc2\x9b2J\n"}
    write_tree(root / "usb", usb)
    write_tree(root / "usb", {"/system/manifest.txt": manifest_of(usb.items())})
    result = run("update", ["--from", "/usb", "/nvme"], input=b"n",
                 env={"HALVEX_ROOT": str(root)})
    assert result.stdout.startswith(b"Halvex 1.0.0 -> 2.0.0?]0;owned??2J\n")
    assert control_bytes(result.stdout) == []
