"""./halvex behaves like a command: it runs from any directory with the caller's paths,
and a name it does not know is a usage error that lists the valid names and builds
nothing. cmake and ninja are replaced by stubs that leave a mark, so a build that should
not happen shows."""

import os
import subprocess

import pytest

import harness
from harness import REPO

pytestmark = pytest.mark.skipif(
    harness.kind != "host" or harness.host_build != REPO / "build" / "host",
    reason="./halvex runs build/host: once, with the host kind")


@pytest.fixture
def no_build(tmp_path):
    """An environment whose cmake and ninja only record that they were called."""
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for tool in ("cmake", "ninja"):
        stub = stubs / tool
        stub.write_text(f"#!/bin/sh\necho {tool} >> {tmp_path}/built\nexit 1\n")
        stub.chmod(0o755)
    env = harness.program_env({"PATH": f"{stubs}:{os.environ['PATH']}"})
    return env, tmp_path / "built"


def halvex(args, env, cwd, input=b""):
    return subprocess.run([str(REPO / "halvex"), *args], input=input, capture_output=True,
                          env=env, cwd=cwd, timeout=60)


@pytest.mark.parametrize("args, message", [
    (["vemit", "notes.txt"],
     b"halvex: no program named 'vemit'; the programs are: vemmit update install evil\n"),
    (["run", "updat"],
     b"halvex: no program named 'updat'; the programs are: vemmit update install evil\n"),
    (["bench", "copy", "cpy"], b"halvex: no benchmark named 'cpy'; the benchmarks are: copy "),
])
def test_an_unknown_name_is_a_usage_error_that_lists_the_names_and_builds_nothing(
        tmp_path, no_build, args, message):
    env, built = no_build
    result = halvex(args, env, tmp_path)
    assert result.returncode == 2
    assert result.stderr.startswith(message), result.stderr
    assert result.stdout == b""
    assert not built.exists()


def test_names_are_checked_whatever_the_tools_on_the_path_do(tmp_path, no_build):
    """Every known name is accepted and only the unknown one refused, with a grep that
    fails at once as one killed part-way would: the check is the script's own, and a
    pipeline's writer dying of SIGPIPE (which once refused "copy" on a busy machine) has
    no say in it."""
    env, built = no_build
    stubs = env["PATH"].split(":")[0]
    grep = os.path.join(stubs, "grep")
    with open(grep, "w") as stub:
        stub.write("#!/bin/sh\nexit 2\n")
    os.chmod(grep, 0o755)
    names = sorted(p.name.removesuffix("_bench.py") for p in (REPO / "bench").glob("*_bench.py"))
    result = halvex(["bench", *names, "no-such-bench"], env, tmp_path)
    assert result.stderr.startswith(b"halvex: no benchmark named 'no-such-bench'; "
                                    b"the benchmarks are: " + " ".join(names).encode() + b"\n"), \
        result.stderr
    assert result.returncode == 2
    result = halvex(["run", "evil-twin"], env, tmp_path)
    assert result.stderr.startswith(b"halvex: no program named 'evil-twin'"), result.stderr
    assert not built.exists()


def test_program_arguments_are_paths_from_the_callers_directory(tmp_path, no_build):
    env, built = no_build
    for tree, version in (("A", "1.1.0"), ("B", "1.0.0")):
        (tmp_path / tree / "system").mkdir(parents=True)
        (tmp_path / tree / "system" / "version.txt").write_text(version + "\n")
        (tmp_path / tree / "system" / "manifest.txt").write_text("")
    result = halvex(["update", "--from", "A", "B"], env, tmp_path, input=b"n")
    assert result.stdout.startswith(b"Halvex 1.0.0 -> 1.1.0\n"), result.stdout
    assert result.stdout.endswith(b"cancelled, nothing changed\n")
    assert result.returncode == 1
    assert not built.exists()
