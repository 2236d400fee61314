#!/usr/bin/env python3
"""Builds a sample running system for trying `install` and `update` on the host without a
Halvex machine: boot fixtures of our own built from tests/fixtures/boot (a boot sector
stage and a loader for BIOS machines, a UEFI application), a small "/system" and "/apps".
The loaders only print a marker line on the serial port and end the machine, which is all
`./halvex boot` needs to see that a disk boots.

    tools/sample_system.py ROOT      makes ROOT (it must not exist yet)
"""

import subprocess
import sys
import tempfile
from pathlib import Path

SOURCES = Path(__file__).resolve().parents[1] / "tests" / "fixtures" / "boot"
SECTOR_CODE_BYTES = 440
LOADER_BYTES = 12288
BIOS_MARKER = b"HALVEX BIOS LOADER REACHED"
UEFI_MARKER = b"HALVEX UEFI LOADER REACHED"


def _run(*command):
    subprocess.run(command, check=True, capture_output=True)


def _flat_binary(source, address, size, work):
    """A 16-bit flat binary linked at `address`, padded with zeros to exactly `size`."""
    obj, out = work / (source.stem + ".o"), work / (source.stem + ".bin")
    _run("as", "--32", "-o", str(obj), str(source))
    _run("ld", "-m", "elf_i386", "-Ttext", hex(address), "--oformat", "binary", "-o", str(out),
         str(obj))
    code = out.read_bytes()
    if len(code) > size:
        raise SystemExit(f"{source.name}: {len(code)} bytes, more than {size}")
    return code.ljust(size, b"\0")


def _uefi_application(work):
    obj, out = work / "uefi_loader.o", work / "BOOTX64.EFI"
    _run("clang", "-target", "x86_64-unknown-windows", "-std=c11", "-ffreestanding",
         "-fno-stack-protector", "-mno-red-zone", "-O2", "-c", str(SOURCES / "uefi_loader.c"),
         "-o", str(obj))
    _run("lld-link", "/subsystem:efi_application", "/entry:efi_main", "/nodefaultlib",
         f"/out:{out}", str(obj))
    return out.read_bytes()


def boot_fixtures():
    """The three boot files: {"bios-mbr.bin", "bios-loader.bin", "BOOTX64.EFI"} -> bytes."""
    with tempfile.TemporaryDirectory(prefix="halvex-boot-") as directory:
        work = Path(directory)
        return {
            "bios-mbr.bin": _flat_binary(SOURCES / "bios_stage.S", 0x7C00, SECTOR_CODE_BYTES,
                                         work),
            "bios-loader.bin": _flat_binary(SOURCES / "bios_loader.S", 0x8000, LOADER_BYTES,
                                            work),
            "BOOTX64.EFI": _uefi_application(work),
        }


def make_sample_system(root, fixtures=None):
    """A running system below `root` with the boot files where `install` looks for them."""
    fixtures = fixtures or boot_fixtures()
    root = Path(root)
    files = {
        "system/bios-mbr.bin": fixtures["bios-mbr.bin"],
        "system/bios-loader.bin": fixtures["bios-loader.bin"],
        "EFI/BOOT/BOOTX64.EFI": fixtures["BOOTX64.EFI"],
        "system/kernel.bin": b"a sample kernel image\n",
        "system/version.txt": b"0.1\n",
        "apps/hello.txt": b"hello from the sample system\n",
    }
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return root


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = Path(argv[1])
    if root.exists():
        print(f"sample_system: {root} exists already", file=sys.stderr)
        return 1
    make_sample_system(root)
    print(f"sample system in {root}; try:\n"
          f"  truncate -s 1G disk.img\n"
          f"  HALVEX_ROOT={root} HALVEX_DISKS=disk0=disk.img ./halvex install disk0\n"
          f"  ./halvex boot disk.img")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
