#!/usr/bin/python3
"""Writes the signed release fixtures of the updater's unit tests, or with --check proves
that the committed ones are exactly what this script makes.

Each case is a directory laid out like the "/system/fetched" that `fetch` leaves behind:
manifest.txt, manifest.sig and version.txt. The signing key is the one of RFC 8032 §7.1
TEST 1, whose public half the unit tests read from the RFC's own text, so nothing secret is
committed and the tests trust no key of ours. Ed25519 signatures are deterministic, so the
files regenerate byte for byte.

Needs python3-nacl (Debian); run with /usr/bin/python3.
"""

import hashlib
import sys
from pathlib import Path

import nacl.signing

REPO = Path(__file__).resolve().parents[1]
FIXTURES = REPO / "tests" / "fixtures" / "signed-release"

# RFC 8032 §7.1 TEST 1 signs; TEST 2 stands for a key that is not trusted.
TRUSTED_SEED = bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
TRUSTED_PUBLIC = bytes.fromhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
OTHER_SEED = bytes.fromhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")

VERSION = b"1.4.0-2-gfeed\n"


def digest(content):
    return hashlib.sha256(content).hexdigest()


def manifest(lines):
    return "".join(line + "\n" for line in lines).encode()


def release_lines():
    return [
        digest(b"kernel\n") + " /system/kernel.bin",
        digest(b"loader\n").upper() + " /EFI/BOOT/BOOTX64.EFI",
        digest(b"tool\n") + " /apps/my-tool_2.bin",
        digest(VERSION) + " /system/version.txt",
    ]


def cases():
    """name -> (manifest bytes, signature file bytes, version file bytes)."""
    trusted = nacl.signing.SigningKey(TRUSTED_SEED)
    other = nacl.signing.SigningKey(OTHER_SEED)
    assert bytes(trusted.verify_key) == TRUSTED_PUBLIC

    def sign(key, message):
        return key.sign(message).signature

    # A heading without a space is no entry, and signed like every other byte.
    good = manifest(["#Halvex-release"] + release_lines())
    no_version = manifest(release_lines()[:3])
    bad_path = manifest(release_lines() + [digest(b"x\n") + " /system/../etc/passwd"])
    # Valid UTF-8 up to a stray byte, and an entry after it that a text reader never sees.
    not_utf8 = manifest(release_lines()) + b"\xff\n" + manifest([digest(b"y\n") + " /y"])
    return {
        # An untrusted signature first: the trusted one behind it must still be found.
        "good": (good, sign(other, good) + sign(trusted, good), VERSION),
        "no-version": (no_version, sign(trusted, no_version), VERSION),
        "bad-path": (bad_path, sign(trusted, bad_path), VERSION),
        "not-utf8": (not_utf8, sign(trusted, not_utf8), VERSION),
    }


def files():
    for name, (manifest_bytes, signatures, version) in cases().items():
        yield FIXTURES / name / "manifest.txt", manifest_bytes
        yield FIXTURES / name / "manifest.sig", signatures
        yield FIXTURES / name / "version.txt", version


def main(argv):
    if argv == ["--check"]:
        stale = [path for path, content in files()
                 if not path.is_file() or path.read_bytes() != content]
        for path in stale:
            print(f"{path.relative_to(REPO)} differs from what {Path(__file__).name} makes")
        return 1 if stale else 0
    if argv:
        print(f"usage: {Path(__file__).name} [--check]", file=sys.stderr)
        return 2
    for path, content in files():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
