"""install onto sparse image files, checked with the real tools: sgdisk for the protective
MBR and the GPT, fsck.fat and mtools for the EFI system partition, e2fsck for the root,
and the bytes of the BIOS boot code. The running system here holds only the BIOS boot
code, so every run that gets past the formatting mounts the new partitions, makes the
top directories and ends when the copy finds no UEFI loader; the disk's structures are
complete by then. Complete installations are in test_install_system.py.
"""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

import harness
from harness import PtySession, run

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "install"
SECTOR = 512
MIB = 1 << 20
GIB = 1 << 30
TIB = 1 << 40
ESP_FIRST = 2048
ESP_SECTORS = 262144
ROOT_FIRST = ESP_FIRST + ESP_SECTORS
ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
LINUX_TYPE = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"

ANSWERS = b"disk0\nroot-pw\nroot-pw\nalice\nalice-pw\nalice-pw\n"
QUESTIONS = (b"EVERYTHING ON disk0 WILL BE ERASED. Type its name (disk0) to install, anything "
             b"else cancels: disk0\npassword for root: \nagain: \nname of the first user: "
             b"alice\npassword for alice: \nagain: \n")
UNKNOWN_STATE = b"\nthe disk is in an unknown state now, run install again\n"
NO_ROOM_STATE = (b"\nthe disk is in an unknown state now, and the system does not fit on it: "
                 b"run install again onto a larger disk\n")


def state_after(failure):
    """The last line after a failed step: a full disk advises a larger one."""
    return NO_ROOM_STATE if failure.endswith(b"no space left") else UNKNOWN_STATE
COPY_FAILED = b"copying\n\ninstall: copying a file failed: not found" + UNKNOWN_STATE

needs_tools = pytest.mark.skipif(
    not all(shutil.which(t) for t in ("sgdisk", "fsck.fat", "minfo", "mdir", "e2fsck")),
    reason="needs gdisk, dosfstools, mtools and e2fsprogs")


# ---- The disk layout, computed here again on its own ---------------------------------------

def has_superblock_copy(group):
    if group in (0, 1):
        return True
    for base in (3, 5, 7):
        power = base
        while power < group:
            power *= base
        if power == group:
            return True
    return False


def ext3_sectors_written(root_sectors):
    """The sector writes of the ext3 format: 34 blocks per group, 1028 blocks of inodes,
    directories and journal, and a superblock with the descriptors per copy group."""
    blocks = root_sectors // 8
    groups = -(-blocks // 32768)
    descriptor_blocks = -(-groups // 128)
    if groups >= 2:
        last = blocks - (groups - 1) * 32768
        need = descriptor_blocks + 99 if has_superblock_copy(groups - 1) else 98
        if last < need:
            groups -= 1
            descriptor_blocks = -(-groups // 128)
    copies = sum(1 for g in range(groups) if has_superblock_copy(g))
    return 8 * (groups * 34 + 1028 + copies * (1 + descriptor_blocks))


def step_sectors(disk_sectors):
    return [91, 2070, ext3_sectors_written(disk_sectors - 264225)]


def run_output(disk_sectors, description=b"test image"):
    """What a run prints up to the copy's failure: the dots of write_sector fall
    wherever the running total of sectors reaches a multiple of 1024."""
    out = (b"target: disk0, " + description + b", " + str(disk_sectors // 2048).encode()
           + b" MB\n" + QUESTIONS)
    total = 0
    announcements = (b"partitioning", b"\nformatting the EFI partition (FAT32)",
                     b"\nformatting the root (ext3)")
    for announcement, sectors in zip(announcements, step_sectors(disk_sectors)):
        out += announcement + b"." * ((total + sectors) // 1024 - total // 1024)
        total += sectors
    return out + b"\n" + COPY_FAILED


# ---- Running install ------------------------------------------------------------------------

@pytest.fixture
def system_root(tmp_path):
    """A Halvex root holding the fixture boot code in /system."""
    root = tmp_path / "root"
    (root / "system").mkdir(parents=True)
    for name in ("bios-mbr.bin", "bios-loader.bin"):
        shutil.copy(FIXTURES / name, root / "system" / name)
    return root


def sparse_image(path, size_bytes):
    with open(path, "wb") as f:
        f.truncate(size_bytes)
    return path


def install(root, image, flags="", answers=ANSWERS, env=None, name="disk0", timeout=600,
            description="test image"):
    disks = f"{name}={image}{flags}" + (f":desc={description}" if description else "")
    merged = {"HALVEX_ROOT": str(root), "HALVEX_DISKS": disks}
    merged.update(env or {})
    return run("install", [name], input=answers, env=merged, timeout=timeout)


def sgdisk(*args):
    return subprocess.run(["sgdisk", *args], capture_output=True, text=True, check=True).stdout


def read_at(image, offset, length):
    with open(image, "rb") as f:
        f.seek(offset)
        return f.read(length)


def partition_info(image, number):
    """sgdisk -i: the fields of one partition, by their labels."""
    info = {}
    for line in sgdisk("-i", str(number), str(image)).splitlines():
        key, _, value = line.partition(": ")
        info[key.strip()] = value.strip()
    return info


def guid_is_version_4(text):
    return re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}",
                        text) is not None


def esp_copy(image, tmp_path):
    """The EFI system partition as a file of its own, for fsck.fat (which takes no offset)."""
    esp = tmp_path / "esp.img"
    subprocess.run(["dd", f"if={image}", f"of={esp}", "bs=1M", "skip=1", "count=128",
                    "conv=sparse", "status=none"], check=True)
    return esp


def check_disk(image, disk_sectors, tmp_path):
    """Every check of the real tools on an installed image."""
    verify = sgdisk("-v", str(image))
    assert "No problems found" in verify, verify

    printed = sgdisk("-p", str(image))
    rows = re.findall(r"^\s+(\d)\s+(\d+)\s+(\d+)\s+\S+ \S+\s+(\w{4})\s+(.*)$", printed, re.M)
    last = disk_sectors - 34
    assert rows == [("1", "2048", "264191", "EF00", "Halvex boot"),
                    ("2", "264192", str(last), "8300", "Halvex")], printed
    assert f"First usable sector is 2048, last usable sector is {last}" in printed
    disk_guid = re.search(r"Disk identifier \(GUID\): (\S+)", printed).group(1)

    esp, root = partition_info(image, 1), partition_info(image, 2)
    assert esp["Partition GUID code"].startswith(ESP_TYPE)
    assert root["Partition GUID code"].startswith(LINUX_TYPE)
    assert esp["Partition name"] == "'Halvex boot'" and root["Partition name"] == "'Halvex'"
    guids = [disk_guid, esp["Partition unique GUID"], root["Partition unique GUID"]]
    assert len(set(guids)) == 3 and all(map(guid_is_version_4, guids)), guids

    mbr = read_at(image, 0, SECTOR)
    count = min(disk_sectors - 1, 0xFFFFFFFF)
    assert mbr[440:446] == bytes(6)
    assert mbr[446:462] == (bytes([0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF])
                            + (1).to_bytes(4, "little") + count.to_bytes(4, "little"))
    assert mbr[462:478] == bytes([0x80, 0, 1, 0, 0, 0, 1, 0]) + (0).to_bytes(4, "little") + \
        (1).to_bytes(4, "little")
    assert mbr[478:510] == bytes(32) and mbr[510:] == b"\x55\xaa"
    assert mbr[:440] == (FIXTURES / "bios-mbr.bin").read_bytes()
    assert read_at(image, 34 * SECTOR, 24 * SECTOR) == (FIXTURES / "bios-loader.bin").read_bytes()
    assert read_at(image, 58 * SECTOR, (2048 - 58) * SECTOR) == bytes((2048 - 58) * SECTOR)

    fat_image = esp_copy(image, tmp_path)
    fsck = subprocess.run(["fsck.fat", "-n", "-v", str(fat_image)], capture_output=True,
                          text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    assert "130040 data clusters" in fsck.stdout and "1016 sectors" in fsck.stdout
    fat_image.unlink()
    offset = f"{image}@@{ESP_FIRST * SECTOR}"
    minfo = subprocess.run(["minfo", "-i", offset, "::"], capture_output=True, text=True)
    assert minfo.returncode == 0 and "cluster size: 2 sectors" in minfo.stdout, minfo.stderr
    mdir = subprocess.run(["mdir", "-i", offset, "::"], capture_output=True, text=True)
    assert mdir.returncode == 0, mdir.stderr
    assert "Volume in drive : is HALVEX" in mdir.stdout, mdir.stdout
    # The copy made its directories on the partition before it stopped, and no file.
    assert re.findall(r"^(\S+) +<DIR>", mdir.stdout, re.M) == ["EFI", "system"], mdir.stdout
    assert re.search(r"^ +2 files +0 bytes$", mdir.stdout, re.M), mdir.stdout

    e2fsck = subprocess.run(["e2fsck", "-fn", f"{image}?offset={ROOT_FIRST * SECTOR}"],
                            capture_output=True, text=True)
    assert e2fsck.returncode == 0, e2fsck.stdout + e2fsck.stderr
    return guids


def written_bytes(disk_sectors):
    return SECTOR * sum(step_sectors(disk_sectors))


# ---- Whole runs over the disk sizes ---------------------------------------------------------

# A 2 TiB disk takes 4.5 million sector writes, half a minute on the host build. Under
# halvex-run each one is a ptrace stop, about four minutes a run, so there they are slow
# checks (--slow); the same layout code runs there on the smaller disks.
SLOW_UNDER_THE_RUNNER = [pytest.mark.slow] if harness.kind == "halvex" else []

SIZES = [
    pytest.param(409600 * SECTOR, id="200MiB"),
    pytest.param(GIB, id="1GiB"),
    pytest.param(8 * GIB, id="8GiB"),
    pytest.param(100 * GIB, id="100GiB"),
    pytest.param(2 * TIB, id="2TiB", marks=SLOW_UNDER_THE_RUNNER),
    pytest.param(2 * TIB + SECTOR, id="2TiB+1sector", marks=SLOW_UNDER_THE_RUNNER),
]


@needs_tools
@pytest.mark.parametrize("size", SIZES)
def test_install_writes_a_disk_the_real_tools_accept(system_root, tmp_path, size):
    image = sparse_image(tmp_path / "disk.img", size)
    sectors = size // SECTOR
    result = install(system_root, image)
    assert result.stdout == run_output(sectors)
    assert result.returncode == 1
    # Sparse: nothing was written past the structures. The slack is the host file system's
    # own: whole 4 KiB blocks for single sectors, and the extent tree of a scattered file.
    allocated = os.stat(image).st_blocks * 512
    written = written_bytes(sectors)
    assert allocated <= written + written // 256 + 64 * 4096, (allocated, written)
    check_disk(image, sectors, tmp_path)


@pytest.fixture
def huge_image_dir():
    """A directory whose file system holds a sparse file over 16 TiB (tmpfs does; ext4's
    limit is 16 TiB), or a skip."""
    if not os.path.isdir("/dev/shm"):
        pytest.skip("no /dev/shm")
    directory = Path(tempfile.mkdtemp(dir="/dev/shm", prefix="halvex-install-"))
    yield directory
    shutil.rmtree(directory)


def test_a_root_just_past_the_largest_ext3_fails_too_large_and_writes_nothing(system_root,
                                                                            huge_image_dir):
    # 2^35 root sectors make 2^32 blocks, one more than a 32-bit block count holds.
    sectors = (1 << 35) + 264225
    image = huge_image_dir / "disk.img"
    try:
        sparse_image(image, sectors * SECTOR)
    except OSError as error:
        pytest.skip(f"no file of {sectors * SECTOR} bytes here: {error}")
    result = install(system_root, image)
    assert result.returncode == 1
    assert result.stdout == (
        b"target: disk0, test image, " + str(sectors // 2048).encode() + b" MB\n" + QUESTIONS
        + b"partitioning\nformatting the EFI partition (FAT32)..\nformatting the root (ext3)"
        + b"\ninstall: formatting the root failed: too large" + UNKNOWN_STATE)
    assert os.stat(image).st_blocks * 512 <= (91 + 2070) * SECTOR + 64 * 4096
    assert read_at(image, ROOT_FIRST * SECTOR, 64 * 1024) == bytes(64 * 1024)
    assert "No problems found" in sgdisk("-v", str(image))


@needs_tools
def test_every_run_makes_new_guids(system_root, tmp_path):
    image = sparse_image(tmp_path / "disk.img", GIB)
    first = install(system_root, image)
    first_guids = check_disk(image, GIB // SECTOR, tmp_path)
    second = install(system_root, image)
    second_guids = check_disk(image, GIB // SECTOR, tmp_path)
    assert first.returncode == second.returncode == 1
    assert not set(first_guids) & set(second_guids)


def test_a_mounted_disk_is_shown_so_and_unmounted_first(system_root, tmp_path):
    # Without a description of its own the disk is described by its image file's name.
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(system_root, image, flags=":mounted", description="")
    assert result.stdout.startswith(
        b"target: disk0, disk.img, 1024 MB, has mounted file systems (they are unmounted first)\n")
    assert result.stdout.endswith(COPY_FAILED)


def test_the_questions_on_a_terminal_hide_the_passwords(system_root, tmp_path):
    image = sparse_image(tmp_path / "disk.img", 409600 * SECTOR)
    env = {"HALVEX_ROOT": str(system_root), "HALVEX_DISKS": f"disk0={image}:desc=pty disk"}
    with PtySession("install", ["disk0"], env=env) as session:
        session.expect(b"target: disk0, pty disk, 200 MB\r\n")
        session.expect(b"anything else cancels: ")
        session.send(b"disk0\r")
        session.expect(b"disk0\r\npassword for root: ")
        session.send(b"s3cret\r")
        session.expect(b"\r\nagain: ")
        session.send(b"s3cret\r")
        session.expect(b"name of the first user: ")
        session.send(b"Bob\r")
        session.expect(b"not root\r\nname of the first user: ")
        session.send(b"bob\r")
        session.expect(b"password for bob: ")
        session.send(b"x\r")
        session.expect(b"again: ")
        session.send(b"y\r")
        session.expect(b"the two don't match\r\npassword for bob: ")
        session.send(b"pw\rpw\r")
        session.expect(b"partitioning")
        session.expect(b"copying a file failed", timeout=60)
        assert session.wait_exit(timeout=60) == 1
        assert b"s3cret" not in session.raw and b"pw\r" not in session.raw


# ---- Faults while writing -------------------------------------------------------------------

def failed_output(disk_sectors, nth):
    """The output of a run whose nth sector write fails with an I/O error."""
    out = b"target: disk0, test image, " + str(disk_sectors // 2048).encode() + b" MB\n" + QUESTIONS
    steps = [(b"partitioning", b"writing the partition table"),
             (b"\nformatting the EFI partition (FAT32)", b"formatting"),
             (b"\nformatting the root (ext3)", b"formatting the root")]
    total = 0
    for (announcement, step), sectors in zip(steps, step_sectors(disk_sectors)):
        out += announcement
        if nth <= total + sectors:
            written = nth - 1
            out += b"." * (written // 1024 - total // 1024)
            return out + b"\ninstall: " + step + b" failed: I/O error" + UNKNOWN_STATE
        out += b"." * ((total + sectors) // 1024 - total // 1024)
        total += sectors
    raise AssertionError("no such write")


@pytest.mark.parametrize("nth", [1, 2, 25, 26, 58, 90, 91, 92, 93, 1024, 1025, 2161, 2162, 2163,
                                 6000, 12352, 12353])
def test_a_failed_write_reports_its_step_and_never_success(system_root, tmp_path, nth):
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(system_root, image, env={"HALVEX_FAULT": f"disk_write_sector:{nth}:IoError"})
    assert result.returncode == 1
    assert result.stdout == failed_output(GIB // SECTOR, nth)
    assert b"files installed" not in result.stdout


def test_a_kill_mid_write_leaves_the_written_sectors(system_root, tmp_path):
    image = sparse_image(tmp_path / "disk.img", GIB)
    result = install(system_root, image, env={"HALVEX_FAULT": "disk_write_sector:30:kill"})
    assert result.returncode == -9
    assert read_at(image, 0, 440) == (FIXTURES / "bios-mbr.bin").read_bytes()
    assert read_at(image, SECTOR, SECTOR) == bytes(SECTOR)  # no GPT header yet


# ---- Refusals: the image stays byte for byte as it was -------------------------------------------

def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(MIB):
            h.update(chunk)
    return h.hexdigest()


def marked_image(path, size):
    """A sparse image with recognisable bytes where install would write first."""
    sparse_image(path, size)
    with open(path, "r+b") as f:
        for offset in (0, 34 * SECTOR, SECTOR, ESP_FIRST * SECTOR, ROOT_FIRST * SECTOR,
                       size - SECTOR):
            f.seek(offset)
            f.write(b"old contents " * 39)
    return path


WRONG_SIZE = b"install: the BIOS boot code in /system has the wrong size, nothing was written\n"
MISSING = b"install: the BIOS boot code (/system/bios-*.bin) is missing, nothing was written\n"
SHOWN = b"target: disk0, test image, 300 MB\n"
SHOWN_MOUNTED = b"target: disk0, test image, 300 MB, has mounted file systems (they are unmounted first)\n"
CONFIRM = (b"EVERYTHING ON disk0 WILL BE ERASED. Type its name (disk0) to install, anything "
           b"else cancels: ")


def boot_file(name, size):
    def change(root):
        path = root / "system" / name
        path.write_bytes(path.read_bytes()[:size].ljust(size, b"x"))
    return change


def remove_file(name):
    return lambda root: (root / "system" / name).unlink()


REFUSALS = [
    ("mbr 439 bytes", boot_file("bios-mbr.bin", 439), "", ANSWERS, WRONG_SIZE, 1),
    ("mbr 441 bytes", boot_file("bios-mbr.bin", 441), "", ANSWERS, WRONG_SIZE, 1),
    ("loader 12287 bytes", boot_file("bios-loader.bin", 12287), "", ANSWERS, WRONG_SIZE, 1),
    ("loader 12289 bytes", boot_file("bios-loader.bin", 12289), "", ANSWERS, WRONG_SIZE, 1),
    ("mbr missing", remove_file("bios-mbr.bin"), "", ANSWERS, MISSING, 1),
    ("loader missing", remove_file("bios-loader.bin"), "", ANSWERS, MISSING, 1),
    ("read-only", None, ":ro", ANSWERS, b"install: that disk is read-only\n", 1),
    ("cancelled", None, "", b"Disk0\n",
     SHOWN + CONFIRM + b"Disk0\ncancelled, nothing was written\n", 1),
    # Refused before any question: a disk with nothing mounted can be asked at once.
    ("running system", None, ":system", ANSWERS,
     b"install: disk0 holds the running system, it can't be installed onto, nothing was "
     b"written\n", 1),
    ("running system, mounted", None, ":mounted:system", ANSWERS,
     SHOWN_MOUNTED + QUESTIONS + b"install: disk0 holds the running system, it can't be "
     b"installed onto, nothing was written\n", 1),
    ("end of input", None, "", b"disk0\nroot-pw\n",
     SHOWN + CONFIRM + b"disk0\npassword for root: \nagain: \ncancelled, nothing was written\n",
     1),
]


@pytest.mark.parametrize("what, change, flags, answers, output, status", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_a_refusal_leaves_the_image_unchanged(system_root, tmp_path, what, change, flags, answers,
                                              output, status):
    image = marked_image(tmp_path / "disk.img", 300 * MIB)
    before = digest(image)
    if change:
        change(system_root)
    result = install(system_root, image, flags=flags, answers=answers)
    assert (result.returncode, result.stdout) == (status, output)
    assert digest(image) == before


def test_a_disk_one_sector_short_of_200_mib_is_refused(system_root, tmp_path):
    image = marked_image(tmp_path / "disk.img", 409599 * SECTOR)
    before = digest(image)
    result = install(system_root, image)
    assert result.returncode == 1
    assert result.stdout == b"install: that disk is smaller than 200 MB\n"
    assert digest(image) == before


def test_a_name_that_matches_no_disk_is_refused(system_root, tmp_path):
    image = marked_image(tmp_path / "disk.img", 300 * MIB)
    before = digest(image)
    result = run("install", ["disk1"], input=ANSWERS,
                 env={"HALVEX_ROOT": str(system_root), "HALVEX_DISKS": f"disk0={image}"})
    assert (result.returncode, result.stdout) == (
        1, b"install: no such disk, see 'disks' on the Halvex system\n")
    # Without any disk the host does not start it, and says what is missing.
    result = run("install", ["disk0"], input=ANSWERS, env={"HALVEX_ROOT": str(system_root)})
    assert (result.returncode, result.stdout) == (2, b"")
    assert b"HALVEX_DISKS names no disk" in result.stderr
    result = run("install", ["disk0"], input=ANSWERS, env={"HALVEX_DISKS": f"disk0={image}"})
    assert (result.returncode, result.stdout) == (2, b"")
    assert b"set HALVEX_ROOT" in result.stderr
    assert digest(image) == before


def test_the_first_of_two_disks_with_one_name_decides(system_root, tmp_path):
    image = marked_image(tmp_path / "disk.img", 300 * MIB)
    other = marked_image(tmp_path / "other.img", 300 * MIB)
    before = digest(image), digest(other)
    result = run("install", ["disk0"], input=ANSWERS,
                 env={"HALVEX_ROOT": str(system_root),
                      "HALVEX_DISKS": f"disk0={image}:ro,disk0={other}"})
    assert (result.returncode, result.stdout) == (1, b"install: that disk is read-only\n")
    assert (digest(image), digest(other)) == before


def test_a_malformed_disk_setting_stops_the_host_before_the_program(system_root, tmp_path):
    result = run("install", ["disk0"], input=ANSWERS,
                 env={"HALVEX_ROOT": str(system_root), "HALVEX_DISKS": "disk0"})
    assert result.returncode == 2 and result.stdout == b""
    assert result.stderr.startswith(b"halvex host kernel: HALVEX_DISKS: ")
    result = run("install", ["disk0"], input=ANSWERS,
                 env={"HALVEX_ROOT": str(system_root),
                      "HALVEX_DISKS": f"disk0={tmp_path / 'missing.img'}"})
    assert result.returncode == 2 and b"missing.img" in result.stderr


@pytest.mark.parametrize("args, status, start", [
    (["-h"], 0, b"usage: install <disk>\nInstalls Halvex onto <disk> (see 'disks'). ERASES"),
    ([], 2, b"install: missing argument\nusage: install <disk> (see 'install -h')\n"),
])
def test_the_frame_answers_help_and_a_missing_disk(args, status, start):
    result = run("install", args)
    assert result.returncode == status and result.stdout.startswith(start)
