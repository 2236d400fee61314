"""What ships is checked as built: every Halvex executable is static and freestanding,
program code includes no library header beyond the few it may, and the generated tables
match the Unicode data they come from."""

import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
HALVEX_BUILD = REPO / "build" / "halvex"
PROGRAM_CODE = ("runtime", "editor", "updater", "installer", "evil")
ALLOWED_HEADERS = {"stdint.h", "stddef.h", "new", "type_traits", "limits"}
# Routines the platform supplies itself because the compiler may call them on its own.
OWN_MEMORY_ROUTINES = {"memcpy", "memmove", "memset", "memcmp"}
LIBC_NAMES = {
    "malloc", "free", "calloc", "realloc", "printf", "fprintf", "sprintf", "snprintf", "puts",
    "fopen", "fwrite", "fread", "fclose", "open", "read", "write", "close", "exit", "_exit",
    "abort", "strlen", "strcpy", "strcmp", "memchr", "getenv", "errno", "__errno_location",
    "syscall", "mmap", "atexit", "__cxa_atexit", "__cxa_begin_catch", "__gxx_personality_v0",
    "_Unwind_Resume", "__stack_chk_fail", "operator new", "_Znwm", "_ZdlPv", "__dso_handle",
}
INIT_SECTIONS = (".init_array", ".ctors", ".preinit_array", ".init", ".fini_array", ".dtors")


def halvex_executables():
    found = sorted(p for d in ("bin", "tests-bin") for p in (HALVEX_BUILD / d).glob("*")
                   if p.is_file())
    assert found, "no Halvex executables built (./halvex build)"
    return found


def tool(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize("exe", halvex_executables(), ids=lambda p: p.name)
def test_halvex_executable_is_static_and_freestanding(exe):
    header = tool("readelf", "-h", "-d", "-l", str(exe))
    assert "There is no dynamic section" in header
    assert re.search(r"Type:\s+EXEC", header), "must be a fixed-address executable"
    assert "INTERP" not in header
    assert tool("nm", "-u", str(exe)).strip() == ""
    defined = {line.split()[-1] for line in tool("nm", str(exe)).splitlines() if line.strip()}
    libc = {name for name in defined if name in LIBC_NAMES or name.startswith(("__libc", "_IO_"))}
    assert not libc, f"libc symbols: {sorted(libc)}"
    assert tool("nm", "-g", str(exe)).count(" T _start") == 1
    sections = tool("readelf", "-S", "-W", str(exe))
    for line in sections.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 6 and fields[1] in INIT_SECTIONS:
            assert int(fields[5], 16) == 0, f"{fields[1]} is not empty"


def test_halvex_executables_use_only_the_syscall_instruction_to_reach_the_kernel():
    for exe in halvex_executables():
        code = tool("objdump", "-d", "--no-show-raw-insn", str(exe))
        kernel_entries = re.findall(r"\t(syscall|sysenter|int\s+\$0x80)\b", code)
        assert kernel_entries == ["syscall"], f"{exe.name}: {kernel_entries}"


def program_code_files():
    for folder in PROGRAM_CODE:
        yield from sorted((REPO / folder).rglob("*.[ch]*"))


def test_program_code_includes_only_freestanding_headers():
    offenders = []
    for path in program_code_files():
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
            if match and match.group(1) not in ALLOWED_HEADERS:
                offenders.append(f"{path.relative_to(REPO)}:{number}: <{match.group(1)}>")
    assert not offenders, "\n".join(offenders)


@pytest.mark.parametrize("generator", sorted(p.name for p in (REPO / "tools").glob("gen_*.py")))
def test_generated_tables_are_current(generator):
    result = subprocess.run([sys.executable, str(REPO / "tools" / generator), "--check"],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr


def test_every_unit_test_binary_has_a_time_out():
    """A fault that loops for ever (in a wNAF recoding, say) fails its binary at the
    time-out instead of hanging ./halvex test."""
    listed = json.loads(tool("ctest", "--test-dir", str(REPO / "build" / "host"),
                             "--show-only=json-v1"))
    assert listed["tests"], "no unit tests registered (./halvex build)"
    for test in listed["tests"]:
        timeouts = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
        assert timeouts and 0 < timeouts[0] <= 600, test["name"]


def module_includes(folder):
    """Which modules of a program-code folder each module includes: a module is the .h and
    the .cpp of one name."""
    graph = {}
    for source in (REPO / folder).glob("*"):
        if source.suffix not in (".h", ".cpp"):
            continue
        included = re.findall(rf'#include "{folder}/(\w+)\.h"', source.read_text())
        graph.setdefault(source.stem, set()).update(m for m in included if m != source.stem)
    return graph


def include_cycle(graph):
    """One cycle of modules as a list, or None."""
    done, on_path = set(), []

    def visit(module):
        if module in on_path:
            return on_path[on_path.index(module):] + [module]
        if module in done:
            return None
        on_path.append(module)
        for included in sorted(graph.get(module, ())):
            if cycle := visit(included):
                return cycle
        on_path.pop()
        done.add(module)
        return None

    for module in sorted(graph):
        if cycle := visit(module):
            return cycle
    return None


@pytest.mark.parametrize("folder", PROGRAM_CODE)
def test_program_code_modules_include_each_other_without_a_cycle(folder):
    """A module that includes one above it (the runtime's text helpers stopping through
    the frame, which prints through the console, which uses the text helpers) makes the
    folder one tangle: each layer includes only layers below it."""
    assert include_cycle(module_includes(folder)) is None
