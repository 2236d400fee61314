"""The README's walkthroughs run as written, so that the README cannot drift from the
programs. Each section runs as one shell session in a checkout of its own (links to this
one), top to bottom: a ```sh block runs as it stands, and in a transcript block (one that
starts with "$ ") each command runs with the answers the transcript shows typed, and what
it prints must be the transcript's lines (trailing blanks aside).
"""

import os
import re
import shutil
import subprocess

import pytest

import harness
from harness import REPO

README = REPO / "README.md"
# Stable places, so that the release updater that the publishing walkthrough builds is
# reused from one run to the next (CMake ties a build directory to its source path).
SCRATCH = REPO / "build" / "readme"

# Commands of a transcript that are not run here, and why.
NOT_RUN = {
    "../halvex boot disk.img": "QEMU under two firmwares; test_install_boot.py boots images",
}
# What the user types where the transcript cannot show it: the passwords.
TYPED = {
    "../halvex install disk0": "disk0\nroot secret\nroot secret\nalice\nalice secret\n"
                              "alice secret\n",
}

pytestmark = pytest.mark.skipif(
    harness.kind != "host" or harness.host_build != REPO / "build" / "host",
    reason="the README runs ./halvex, which uses build/host: once, with the host kind")


def section_blocks(title):
    """The fenced blocks of the README section `## title`, in order: (info, text)."""
    text = README.read_text()
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    body = text[start:end if end >= 0 else len(text)]
    return re.findall(r"^```(\w*)\n(.*?)^```$", body, re.S | re.M)


def transcript(text):
    """The (command, expected lines) pairs of a transcript block."""
    runs = []
    for line in text.splitlines():
        if line.startswith("$ "):
            runs.append((line[2:], []))
        else:
            runs[-1][1].append(line)
    return runs


def answers_shown(expected):
    """The keys a transcript shows typed after a [y/N] question."""
    return "".join(m.group(1) for line in expected for m in [re.search(r"\[y/N\] (\S)$", line)]
                   if m)


def checkout(name):
    """A clean directory that looks like this checkout: every top-level entry linked,
    build/ a directory of its own whose host and halvex builds are this checkout's."""
    place = SCRATCH / name
    if place.exists():
        for entry in place.iterdir():
            if entry.name != "build":
                shutil.rmtree(entry) if entry.is_dir() and not entry.is_symlink() else entry.unlink()
    (place / "build").mkdir(parents=True, exist_ok=True)
    for entry in REPO.iterdir():
        if entry.name not in (".git", "build"):
            (place / entry.name).symlink_to(entry)
    for kind in ("host", "halvex"):
        link = place / "build" / kind
        if not link.is_symlink():
            link.symlink_to(REPO / "build" / kind)
    return place


def own_network_works():
    """Whether this machine lets us run a command in a network namespace of its own (user
    namespaces may be switched off); without one the walkthrough shares the machine's."""
    if not (shutil.which("unshare") and shutil.which("ip")):
        return False
    probe = subprocess.run(["unshare", "-rn", "ip", "link", "set", "lo", "up"],
                           capture_output=True, timeout=30)
    return probe.returncode == 0


def run_section(title, name, isolated_network=False, timeout=600):
    """Runs the section's blocks and checks every transcript. Returns the checkout it ran
    in."""
    place = checkout(name)
    script = ["set -e"]
    expected_runs = []
    for info, text in section_blocks(title):
        if info == "sh":
            script.append(text)
        elif info == "" and text.startswith("$ "):
            for command, expected in transcript(text):
                if command in NOT_RUN:
                    continue
                n = len(expected_runs)
                (place / f".typed-{n}").write_text(TYPED.get(command, answers_shown(expected)))
                script.append(f"{command} < {place}/.typed-{n} > {place}/.printed-{n} 2>&1 || true")
                expected_runs.append((command, expected))
    assert expected_runs, f"{title}: no transcript to check"
    script.append(f'[ "$PWD" = "{place}" ] || {{ echo "the section ends in $PWD"; exit 1; }}')
    argv = ["bash", "-c", "\n".join(script) + "\n"]
    if isolated_network and own_network_works():
        # A network of its own: the walkthrough's fixed port cannot meet another run's.
        argv = ["unshare", "-rn", "bash", "-c", 'ip link set lo up && exec "$@"', "-", *argv]
    env = {k: v for k, v in os.environ.items() if not k.startswith("HALVEX_")}
    result = subprocess.run(argv, cwd=place, env=env, capture_output=True, text=True,
                            timeout=timeout)
    assert result.returncode == 0, f"{title}: a block failed\n{result.stdout}{result.stderr}"
    # Everything the section made is in its scratch directory, and the section left it.
    made = {entry.name for entry in place.iterdir()} - {e.name for e in REPO.iterdir()}
    notes = {f".{kind}-{n}" for kind in ("typed", "printed") for n in range(len(expected_runs))}
    assert made <= {"try"} | notes, made
    for n, (command, expected) in enumerate(expected_runs):
        printed = (place / f".printed-{n}").read_text()
        assert [line.rstrip() for line in printed.splitlines()] == \
            [line.rstrip() for line in expected], f"$ {command}"
    return place


def test_updating_one_tree_from_another_runs_as_written():
    place = run_section("Updating one system tree from another", "update-from") / "try"
    # What B holds afterwards, as its table lists it.
    listed = set()
    for info, text in section_blocks("Updating one system tree from another"):
        if info == "" and text.startswith("B/"):
            listed = {line.split()[0] for line in text.splitlines()}
    held = {str(p.relative_to(place)) for p in (place / "B").rglob("*") if p.is_file()}
    assert listed and held == listed


def test_publishing_a_release_and_updating_from_it_runs_as_written():
    place = run_section("Publishing a release and updating from it", "publishing",
                        isolated_network=True) / "try"
    assert (place / "root" / "system" / "version.txt").read_text() == "1.5.0\n"
    # The test build still trusts the test key.
    assert "TEST key" in (REPO / "build" / "host" / "generated" / "update_key.inc").read_text()


def test_installing_onto_a_disk_image_runs_as_written():
    place = run_section("Installing onto a disk image", "install") / "try"
    assert (place / "disk.img").stat().st_size == 1 << 30


def test_the_first_lines_hold():
    """The README opens with the two commands and what they need; without root or sudo
    the package step names what is missing and the apt-get line, as the README says."""
    text = README.read_text()
    first_block = re.search(r"\n\n((?:    .*\n)+)", text).group(1)
    assert [line.split("#")[0].strip() for line in first_block.splitlines()] == [
        "./halvex vemmit FILE", "./halvex test"]
    opening = text[:text.index("\nThe programs that ship")]
    for claim in ("root or sudo", "network", "apt-get", "half a minute on two cores",
                  "20 minutes on two"):
        assert claim in opening, claim


def test_without_root_or_sudo_the_missing_packages_and_the_apt_get_line_are_named(tmp_path):
    # A machine where nothing is installed, the user is not root and there is no sudo.
    stubs = tmp_path / "bin"
    stubs.mkdir()
    for tool in ("bash", "env", "grep"):
        (stubs / tool).symlink_to(shutil.which(tool))
    (stubs / "id").write_text("#!/bin/sh\necho 1000\n")
    (stubs / "dpkg-query").write_text("#!/bin/sh\nexit 1\n")
    for stub in ("id", "dpkg-query"):
        (stubs / stub).chmod(0o755)
    result = subprocess.run([str(stubs / "bash"), str(REPO / "tools" / "install-packages.sh"),
                             "build"], env={"PATH": str(stubs)}, capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 1
    assert "these Debian packages are missing: cmake ninja-build g++" in result.stderr
    assert "as root, run: apt-get update && apt-get install -y --no-install-recommends cmake" \
        in result.stderr
    # The editor's step asks for the build tools only, not the test toolchain.
    for test_only in ("qemu-system-x86", "nginx-light", "vim", "ovmf"):
        assert test_only not in result.stderr
