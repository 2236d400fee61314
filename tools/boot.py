#!/usr/bin/env python3
"""Boots a disk image in QEMU (TCG) under SeaBIOS and under OVMF and says what it saw: the
marker line of a loader on the serial port, whether the firmware tried the disk at all, and
QEMU's exit status. The image is never written (snapshot); OVMF gets a writable copy of its
variables file.

    ./halvex boot IMAGE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

OVMF_CODE = Path("/usr/share/OVMF/OVMF_CODE.fd")  # the build without Secure Boot
OVMF_VARS = Path("/usr/share/OVMF/OVMF_VARS.fd")
MARKERS = {"bios": b"HALVEX BIOS LOADER REACHED", "uefi": b"HALVEX UEFI LOADER REACHED"}
# What each firmware leaves when it turns to the disk, and when it gives up on it.
TRIED_DISK = {"bios": re.compile(rb"Booting from Hard Disk"),
              "uefi": re.compile(rb'Boot\d+ "UEFI QEMU HARDDISK')}
GAVE_UP = {"bios": re.compile(rb"Boot failed|No bootable device"),
           "uefi": re.compile(rb'failed to load Boot\d+ "UEFI QEMU HARDDISK[^\n]*\n')}
EXIT_PORT = "isa-debug-exit,iobase=0xf4,iosize=0x04"
POLL_SECONDS = 0.05


@dataclass
class Boot:
    firmware: str
    saw_marker: bool
    tried_disk: bool
    status: int | None  # QEMU's exit status; None when it was stopped at the deadline or
    serial: bytes       # after the firmware gave up on the disk
    debug: bytes


def _command(firmware, image, work):
    command = ["qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-display", "none",
               "-no-reboot", "-nic", "none", "-drive", f"file={image},format=raw,snapshot=on",
               "-serial", f"file:{work / 'serial.log'}", "-device", EXIT_PORT,
               "-chardev", f"file,id=debug,path={work / 'debug.log'}",
               "-device", "isa-debugcon,iobase=0x402,chardev=debug"]
    if firmware == "uefi":
        variables = work / "OVMF_VARS.fd"
        shutil.copy(OVMF_VARS, variables)
        command += ["-drive", f"if=pflash,format=raw,readonly=on,file={OVMF_CODE}",
                    "-drive", f"if=pflash,format=raw,file={variables}"]
    return command


def _read(path):
    return path.read_bytes() if path.exists() else b""


def boot(image, firmware, deadline_seconds=60):
    """Boots until QEMU ends (a loader ends it through the exit port), the firmware gives
    up on the disk, or the deadline passes."""
    with tempfile.TemporaryDirectory(prefix="halvex-boot-") as directory:
        work = Path(directory)
        qemu = subprocess.Popen(_command(firmware, Path(image).resolve(), work),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + deadline_seconds
        status = None
        while time.monotonic() < deadline:
            try:
                status = qemu.wait(timeout=POLL_SECONDS)
                break
            except subprocess.TimeoutExpired:
                pass
            logs = _read(work / "serial.log") + _read(work / "debug.log")
            if GAVE_UP[firmware].search(logs):
                break
        if status is None:
            qemu.kill()
            qemu.wait()
        serial, debug = _read(work / "serial.log"), _read(work / "debug.log")
    logs = serial + debug
    return Boot(firmware, MARKERS[firmware] in serial, bool(TRIED_DISK[firmware].search(logs)),
                status, serial, debug)


def describe(result):
    if result.saw_marker:
        return f"{result.firmware}: booted, the loader's marker is on the serial port"
    if result.tried_disk:
        return f"{result.firmware}: the firmware tried the disk, but no loader ran"
    return f"{result.firmware}: the firmware never reached the disk"


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not shutil.which("qemu-system-x86_64") or not OVMF_CODE.exists():
        print("boot: needs qemu-system-x86, seabios and ovmf", file=sys.stderr)
        return 2
    if not os.path.isfile(argv[1]):
        print(f"boot: no image {argv[1]}", file=sys.stderr)
        return 2
    results = [boot(argv[1], firmware) for firmware in ("bios", "uefi")]
    for result in results:
        print(describe(result))
    return 0 if all(r.saw_marker for r in results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
