"""The root file system formatter checked by the real tools. ext3probe runs the installer's
format_ext3 on a sparse image file through the kernel (the host's, or the shipped program's
under halvex-run); then e2fsck, dumpe2fs and debugfs read what it wrote. The layout
arithmetic and each structure's bytes are the unit tests' (tests/unit/installer/ext3_test.cpp).
"""

import hashlib
import os
import re
import subprocess

import pytest

import harness

ROOT_FIRST_SECTOR = 264192
SECTOR_BYTES = 512
BACKUP_GPT_SECTORS = 33
UUID_HEX = "3d7a01c2559e4b80910fe36c28b417a5"
UUID_TEXT = "3d7a01c2-559e-4b80-910f-e36c28b417a5"
SECONDS = 1700000123  # in the past, so e2fsck finds no time stamp in the future
FEATURES = "has_journal filetype sparse_super large_file"
TOOL_TIMEOUT = 120


def make_image(path, sectors, fill=b""):
    with open(path, "wb") as image:
        image.write(fill)
        image.truncate(sectors * SECTOR_BYTES)


def format_image(image, first_sector, sectors, timeout=60):
    return harness.run("ext3probe", [str(first_sector), str(sectors), UUID_HEX, str(SECONDS)],
                       env={"HALVEX_DISKS": f"disk0={image}"}, timeout=timeout)


def tool(args, timeout=TOOL_TIMEOUT):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def dumpe2fs_fields(device):
    result = tool(["dumpe2fs", "-h", device])
    assert result.returncode == 0, result.stderr
    fields = {}
    for line in result.stdout.splitlines():
        key, colon, value = line.partition(":")
        if colon:
            fields[key.strip()] = value.strip()
    return fields


def superblock_groups(device):
    """The groups that dumpe2fs reports a primary or backup superblock in."""
    result = tool(["dumpe2fs", device])
    assert result.returncode == 0, result.stderr
    groups = []
    group = None
    for line in result.stdout.splitlines():
        if match := re.match(r"Group (\d+):", line):
            group = int(match.group(1))
        elif "superblock at" in line:
            groups.append(group)
    return groups


def directory_listing(device, path):
    """(inode, mode, name) of every entry debugfs lists in `path`."""
    result = tool(["debugfs", "-R", f"ls -l {path}", device])
    assert result.returncode == 0, result.stderr
    entries = []
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0].isdigit():
            entries.append((int(fields[0]), fields[1], fields[-1]))
    return entries


def check_file_system(device, blocks, groups, free_blocks, copies):
    inodes = groups * 512
    check = tool(["e2fsck", "-fn", device])
    assert check.returncode == 0, check.stdout + check.stderr
    assert f"halvex: 11/{inodes} files" in check.stdout
    assert f"{blocks - free_blocks}/{blocks} blocks" in check.stdout

    fields = dumpe2fs_fields(device)
    expected = {
        "Filesystem volume name": "halvex",
        "Filesystem UUID": UUID_TEXT,
        "Filesystem revision #": "1 (dynamic)",
        "Filesystem features": FEATURES,
        "Filesystem state": "clean",
        "Inode count": str(inodes),
        "Block count": str(blocks),
        "Reserved block count": "0",
        "Free blocks": str(free_blocks),
        "Free inodes": str(inodes - 11),
        "Block size": "4096",
        "Blocks per group": "32768",
        "Inodes per group": "512",
        "Inode size": "256",
        "Journal inode": "8",
        "Total journal size": "4096k",
        "Total journal blocks": "1024",
        "Journal start": "0",
        "Journal users": UUID_TEXT,
    }
    assert {key: fields.get(key) for key in expected} == expected
    assert superblock_groups(device) == copies

    assert directory_listing(device, "/") == [
        (2, "40755", "."), (2, "40755", ".."), (11, "40700", "lost+found")]
    assert directory_listing(device, "/lost+found") == [(11, "40700", "."), (2, "40755", "..")]


SIZES = [
    # name, root sectors, sectors written, blocks, groups, free blocks, superblock groups
    ("smallest disk", 145375, 8512, 18171, 1, 17108, [0]),
    ("1 GiB disk", 1832927, 10192, 229115, 7, 227842, [0, 1, 3, 5]),
    ("8 GiB disk", 16512991, 25504, 2064123, 63, 2060936, [0, 1, 3, 5, 7, 9, 25, 27, 49]),
    ("two descriptor blocks", 33555216, 43576, 4194402, 129, 4188956,
     [0, 1, 3, 5, 7, 9, 25, 27, 49, 81, 125]),
    ("64 GiB disk", 133953503, 147736, 16744187, 511, 16725721,
     [0, 1, 3, 5, 7, 9, 25, 27, 49, 81, 125, 243, 343]),
]


@pytest.mark.parametrize("name,sectors,written,blocks,groups,free_blocks,copies", SIZES,
                         ids=[size[0] for size in SIZES])
def test_the_real_tools_find_a_clean_file_system_of_the_layout(
        tmp_path, name, sectors, written, blocks, groups, free_blocks, copies):
    image = tmp_path / "disk.img"
    make_image(image, ROOT_FIRST_SECTOR + sectors + BACKUP_GPT_SECTORS)
    result = format_image(image, ROOT_FIRST_SECTOR, sectors)
    assert result.returncode == 0, result.stdout + result.stderr
    # One dot per 1024 sectors, then the count.
    assert result.stdout.decode() == "." * (written // 1024) + f"written {written}\n"
    device = f"{image}?offset={ROOT_FIRST_SECTOR * SECTOR_BYTES}"
    check_file_system(device, blocks, groups, free_blocks, copies)
    # Nothing before the partition was touched.
    with open(image, "rb") as f:
        assert f.read(ROOT_FIRST_SECTOR * SECTOR_BYTES).count(0) == ROOT_FIRST_SECTOR * SECTOR_BYTES


@pytest.mark.parametrize("sectors,message", [
    (8631, "no space left"),
    (8 * (2**32 - 1) + 8, "too large"),
    (2**64 - 1 - ROOT_FIRST_SECTOR, "too large"),
])
def test_a_size_beyond_the_layout_is_refused_and_nothing_is_written(tmp_path, sectors, message):
    image = tmp_path / "disk.img"
    make_image(image, ROOT_FIRST_SECTOR + 65536, fill=bytes(range(256)) * 4096)
    before = hashlib.sha256(image.read_bytes()).hexdigest()
    result = format_image(image, ROOT_FIRST_SECTOR, sectors)
    assert (result.returncode, result.stdout.decode()) == (1, f"ext3probe: {message}\n")
    assert hashlib.sha256(image.read_bytes()).hexdigest() == before


LARGEST_SECTORS = 8 * (2**32 - 1)  # 2^32 - 1 blocks, 131,072 groups


@pytest.mark.slow
def test_the_largest_file_system_is_clean(tmp_path):
    """The whole partition as the image (at sector 0): a disk holding it would pass the 16 TiB
    file size limit of the ext4 file systems test machines keep their images on. This writes
    the 17 GiB of bitmaps and inode tables and reads them back: the one slow case."""
    if harness.kind != "host":
        pytest.skip("35.9 million sector writes under halvex-run would take hours; "
                    "the host build runs the same code")
    image = tmp_path / "largest.img"
    try:
        make_image(image, LARGEST_SECTORS)
    except OSError as error:
        pytest.skip(f"this file system holds no {LARGEST_SECTORS * SECTOR_BYTES}-byte file: {error}")
    space = os.statvfs(tmp_path)
    if space.f_bavail * space.f_frsize < 20 * 2**30:
        pytest.skip("needs 20 GiB free for the 17 GiB of metadata")
    try:
        result = format_image(image, 0, LARGEST_SECTORS, timeout=1200)
        assert result.returncode == 0, result.stdout + result.stderr
        assert result.stdout.decode().endswith("written 35864808\n")
        check = tool(["e2fsck", "-fn", str(image)], timeout=1200)
        assert check.returncode == 0, check.stdout + check.stderr
        assert "halvex: 11/67108864 files" in check.stdout
        assert "4483100/4294967295 blocks" in check.stdout
        fields = dumpe2fs_fields(str(image))
        assert (fields["Block count"], fields["Inode count"], fields["Filesystem features"]) == (
            "4294967295", "67108864", FEATURES)
        assert directory_listing(str(image), "/")[2] == (11, "40700", "lost+found")
    finally:
        image.unlink()
