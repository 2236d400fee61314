#!/usr/bin/python3
"""Makes a signed Halvex release from a system tree, for publishing on an update server.

    tools/make_release.py TREE --seed SEED_FILE [--seed SEED_FILE ...]
                          --server SERVER_DIR [--fetched FETCHED_DIR] [--sizes] [--slack N]

TREE is a system tree as it is installed ("/system/version.txt" must be there). The tool
writes:

- SERVER_DIR/<version>/...: every file of the release at its system path, the directory
  that an update server URL names one level above (the server URL is SERVER_DIR's URL);
- with --sizes, the signed sizes list "/system/sizes.txt" among them: each file's size
  plus N bytes of slack (default 0), one line "size path" per file;
- the manifest (SHA-256 digest, a space, system path; one line per file, sorted by path),
  its signature file (one 64-byte Ed25519 signature per --seed, in the order given) and
  the version file, into FETCHED_DIR as manifest.txt, manifest.sig and version.txt: what
  the `fetch` command leaves in a root's "/system/fetched". The same three files also go
  into SERVER_DIR/<version>/ beside the release files.

A seed file holds a 32-byte Ed25519 seed as 64 hexadecimal digits; the updater trusts the
public key built into it (HALVEX_UPDATE_KEY; tools/update_key.py prints it for a seed).
An existing "/system/manifest.txt" or "/system/sizes.txt" in TREE is ignored: both are made
afresh. Needs python3-nacl (Debian); run with /usr/bin/python3.
"""

import argparse
import hashlib
import sys
from pathlib import Path

import nacl.signing

MANIFEST = "/system/manifest.txt"
SIZES = "/system/sizes.txt"
VERSION = "/system/version.txt"


def read_seed(path):
    seed = bytes.fromhex(Path(path).read_text().strip())
    if len(seed) != 32:
        raise ValueError(f"{path}: a seed is 64 hexadecimal digits")
    return seed


def tree_files(top):
    """{system path: bytes} of every file below `top`, without the two made files."""
    top = Path(top)
    files = {}
    for file in sorted(top.rglob("*")):
        if file.is_file():
            path = "/" + file.relative_to(top).as_posix()
            if path not in (MANIFEST, SIZES):
                files[path] = file.read_bytes()
    return files


def sizes_list(files, slack=0):
    return "".join(f"{len(data) + slack} {path}\n" for path, data in files.items()).encode()


def manifest_of(files):
    """One line per file, in the order of `files`."""
    return "".join(f"{hashlib.sha256(data).hexdigest()} {path}\n"
                   for path, data in files.items()).encode()


def sign(manifest, seeds):
    return b"".join(nacl.signing.SigningKey(seed).sign(manifest).signature for seed in seeds)


def make_release(files, seeds, server_dir, fetched_dir=None, sizes=False, slack=0):
    """Writes the release of `files` ({system path: bytes}, in manifest order) signed with
    `seeds` (32-byte seeds). `sizes` is False, True (the sizes of `files` plus `slack`) or
    the bytes of a sizes list of the caller's. Returns (version text, manifest bytes)."""
    if VERSION not in files:
        raise ValueError(f"the tree has no {VERSION}")
    files = dict(files)
    if sizes is True:
        files[SIZES] = sizes_list(files, slack)
    elif sizes:
        files[SIZES] = sizes
    version_file = files[VERSION]
    version = version_file.decode().strip()
    if not version or "/" in version:
        raise ValueError(f"{VERSION} does not hold a version: {version_file!r}")
    manifest = manifest_of(files)
    signatures = sign(manifest, seeds)
    release_dir = Path(server_dir) / version
    for path, data in files.items():
        target = Path(str(release_dir) + path)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    fetched = {"manifest.txt": manifest, "manifest.sig": signatures, "version.txt": version_file}
    for directory in [release_dir] + ([Path(fetched_dir)] if fetched_dir else []):
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in fetched.items():
            (directory / name).write_bytes(data)
    return version, manifest


def main(argv):
    parser = argparse.ArgumentParser(description="Makes a signed Halvex release.")
    parser.add_argument("tree", help="the system tree of the release")
    parser.add_argument("--seed", action="append", required=True,
                        help="a signing seed file (64 hex digits); repeat for more signatures")
    parser.add_argument("--server", required=True, help="the update server's directory")
    parser.add_argument("--fetched", help="where to put what 'fetch' would leave")
    parser.add_argument("--sizes", action="store_true", help="add the signed sizes list")
    parser.add_argument("--slack", type=int, default=0,
                        help="bytes added to every size of the sizes list")
    args = parser.parse_args(argv)
    try:
        seeds = [read_seed(seed) for seed in args.seed]
        version, manifest = make_release(tree_files(args.tree), seeds, args.server, args.fetched,
                                         args.sizes, args.slack)
    except (OSError, ValueError) as problem:
        print(f"make_release: {problem}", file=sys.stderr)
        return 1
    entries = manifest.count(b"\n")
    print(f"release {version}: {entries} files in {Path(args.server) / version}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
