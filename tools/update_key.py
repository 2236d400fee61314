#!/usr/bin/python3
"""Prints the Ed25519 public key of a signing seed as 64 lowercase hexadecimal digits: the
value of the HALVEX_UPDATE_KEY build setting that trusts releases signed with that seed.

    tools/update_key.py SEED_FILE

The seed file holds the 32-byte seed as 64 hexadecimal digits on one line (the form of
tests/fixtures/update-test-key.seed). Needs python3-nacl (Debian); the build runs it at
configure time when HALVEX_UPDATE_KEY is not given.
"""

import sys
from pathlib import Path

import nacl.signing


def read_seed(path):
    text = Path(path).read_text().strip()
    seed = bytes.fromhex(text)
    if len(seed) != 32:
        raise ValueError(f"{path}: a seed is 64 hexadecimal digits, found {len(text)} characters")
    return seed


def public_key_hex(seed):
    return bytes(nacl.signing.SigningKey(seed).verify_key).hex()


def main(argv):
    if len(argv) != 1:
        print("usage: tools/update_key.py SEED_FILE", file=sys.stderr)
        return 2
    try:
        print(public_key_hex(read_seed(argv[0])))
    except (OSError, ValueError) as problem:
        print(f"update_key: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
