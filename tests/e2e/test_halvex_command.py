"""./halvex behaves like a command: it runs from any directory with the caller's paths,
and a name it does not know is a usage error that lists the valid names and builds
nothing. cmake and ninja are replaced by stubs that leave a mark, so a build that should
not happen shows."""

import os
import re
import signal
import subprocess
import time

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


@pytest.mark.parametrize("args, names", [
    (["run"], b"the programs are: vemmit update install evil"),
    (["fuzz"], b"the targets are: " + b" ".join(
        sorted(source.stem.encode() for source in (REPO / "tests" / "fuzz").glob("*.cpp")))),
    (["boot"], b"usage: ./halvex boot IMAGE"),
])
def test_a_command_without_its_arguments_prints_its_usage_with_the_names(tmp_path, no_build,
                                                                          args, names):
    env, built = no_build
    result = halvex(args, env, tmp_path)
    assert result.returncode == 2
    assert result.stderr.startswith(b"usage: ./halvex ") and names in result.stderr, result.stderr
    assert not built.exists()


@pytest.mark.parametrize("args", [["-h"], ["--help"], ["test", "-h"], ["build", "--help"],
                                  ["bench", "-h"], ["fuzz", "-h"], ["run", "-h"], ["boot", "-h"]])
def test_every_command_answers_help_and_builds_nothing(tmp_path, no_build, args):
    env, built = no_build
    result = halvex(args, env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(b"usage: ") or b"./halvex test" in result.stdout
    assert not built.exists()


@pytest.mark.parametrize("program", ["vemmit", "update", "install", "evil"])
def test_every_program_answers_help_and_refuses_an_unknown_option(tmp_path, program):
    for option in ("-h", "--help"):
        result = subprocess.run(harness.command(program, [option]), capture_output=True,
                                env=harness.program_env(), cwd=tmp_path, timeout=10)
        assert (result.returncode, result.stdout[:7]) == (0, b"usage: "), program
    result = subprocess.run(harness.command(program, ["--bogus"]), capture_output=True,
                            env=harness.program_env({"HALVEX_ROOT": str(tmp_path)}),
                            cwd=tmp_path, timeout=10)
    assert result.returncode == 2, result.stdout
    if program != "evil":  # evil takes no argument at all
        assert result.stdout.startswith(b"%s: unknown option --bogus\nusage: "
                                        % program.encode())
    assert list(tmp_path.iterdir()) == []


def test_ctrl_c_ends_the_whole_test_run_with_status_130(tmp_path):
    """tools/test.sh with a step that waits: SIGINT to the run's process group ends it as
    a whole, instead of failing the step and going on to the next."""
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    # Every tool the run starts waits until it is interrupted.
    for tool in ("cmake", "ninja", "ctest", "dpkg-query"):
        stub = stubs / tool
        stub.write_text("#!/bin/sh\n" + ("echo 'install ok installed'\n" if tool == "dpkg-query"
                                         else f"echo waiting > {tmp_path}/{tool}; sleep 60\n"))
        stub.chmod(0o755)
    env = harness.program_env({"PATH": f"{stubs}:{os.environ['PATH']}"})
    process = subprocess.Popen([str(REPO / "tools" / "test.sh")], env=env, cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        while not list(tmp_path.glob("ninja")) and not list(tmp_path.glob("cmake")):
            assert time.monotonic() < deadline and process.poll() is None
            time.sleep(0.01)
        os.killpg(process.pid, signal.SIGINT)
        output, _ = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
    assert process.returncode == 130, output
    assert output.rstrip().endswith(b"halvex test: interrupted")
    assert b"unit tests" not in output  # no later step started


def test_a_fresh_clone_builds_only_the_editor_for_its_first_run(tmp_path):
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "-q", str(REPO), str(clone)], check=True, timeout=120)
    result = subprocess.run([str(clone / "halvex"), "vemmit", "--help"], capture_output=True,
                            env=harness.program_env(), cwd=tmp_path, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.endswith(b"F1 or :help shows the keys.\n")
    assert re.search(rb"\[\d+/\d+\] Linking CXX executable bin/vemmit", result.stdout)
    build = clone / "build"
    assert sorted(p.name for p in build.iterdir()) == ["host"]
    assert sorted(p.name for p in (build / "host" / "bin").iterdir()) == ["vemmit"]
    assert not list((build / "host").rglob("*_tests"))
    assert not (build / "host" / "tools" / "halvex-run").exists()
