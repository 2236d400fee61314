"""The installed disk boots: boot fixtures of our own (tools/sample_system.py builds them
from tests/fixtures/boot) are the running system's boot files, install writes them, and
QEMU boots the image under SeaBIOS and under OVMF. Each loader's marker must reach the
serial port; the negative controls (no boot code in sector 0, no BOOTX64.EFI on the EFI
system partition) must show that the firmware tried the disk and that no marker came.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from test_install import ESP_FIRST, GIB, SECTOR, install, sparse_image

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import boot as qemu_boot  # noqa: E402
import sample_system  # noqa: E402

pytestmark = pytest.mark.skipif(
    not (shutil.which("qemu-system-x86_64") and qemu_boot.OVMF_CODE.exists()
         and shutil.which("lld-link") and shutil.which("mdel")),
    reason="needs qemu-system-x86, ovmf, seabios, lld and mtools")


@pytest.fixture(scope="module")
def installed_image(tmp_path_factory):
    """One installation of the sample system; each test boots a copy of it."""
    work = tmp_path_factory.mktemp("boot")
    root = sample_system.make_sample_system(work / "root")
    image = sparse_image(work / "disk.img", GIB)
    result = install(root, image, timeout=300)
    assert result.returncode == 0, result.stdout
    return image


def copy_of(image, tmp_path):
    copy = tmp_path / "disk.img"
    subprocess.run(["cp", "--sparse=always", str(image), str(copy)], check=True)
    return copy


@pytest.mark.parametrize("firmware", ["bios", "uefi"])
def test_the_installed_disk_boots_to_its_loader(installed_image, tmp_path, firmware):
    result = qemu_boot.boot(copy_of(installed_image, tmp_path), firmware)
    assert result.saw_marker, (result.serial, result.debug[-2000:])
    assert result.tried_disk
    assert result.status == 33  # the loader's code 0x10 through the exit port


def without_boot_code(image):
    """Sector 0 without code and without its boot signature: nothing a BIOS would run."""
    with open(image, "r+b") as f:
        f.seek(0)
        f.write(bytes(440))
        f.seek(510)
        f.write(bytes(2))


def without_uefi_loader(image):
    done = subprocess.run(["mdel", "-i", f"{image}@@{ESP_FIRST * SECTOR}",
                           "::/EFI/BOOT/BOOTX64.EFI"], capture_output=True,
                          env={**os.environ, "MTOOLS_SKIP_CHECK": "1"})
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("firmware, change", [("bios", without_boot_code),
                                              ("uefi", without_uefi_loader)],
                         ids=["bios without boot code", "uefi without BOOTX64.EFI"])
def test_without_the_boot_files_the_firmware_tries_the_disk_and_no_loader_runs(
        installed_image, tmp_path, firmware, change):
    image = copy_of(installed_image, tmp_path)
    change(image)
    result = qemu_boot.boot(image, firmware)
    assert result.tried_disk, (result.serial, result.debug[-2000:])
    assert qemu_boot.GAVE_UP[firmware].search(result.serial + result.debug)
    assert not result.saw_marker
