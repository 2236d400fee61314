#!/usr/bin/env bash
# The one test command: installs what is missing, builds both kinds of executables, runs
# the unit tests (ctest), the fuzz targets over their seed corpora and the end-to-end
# suite (pytest), then prints a summary. Any failure makes the exit status non-zero.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
failed=()

step() {
    local name=$1
    shift
    echo "=== $name"
    if ! "$@"; then
        failed+=("$name")
        echo "=== $name: FAILED"
    fi
}

tools/install-packages.sh || { echo "halvex test: could not install the packages"; exit 1; }

configure_and_build() {
    cmake -S . -B build/host -G Ninja >/dev/null &&
        cmake -S . -B build/halvex -G Ninja -DHALVEX_TARGET=ON >/dev/null &&
        ninja -C build/host -j "$jobs" &&
        ninja -C build/halvex -j "$jobs"
}
step build configure_and_build
if [ ${#failed[@]} -ne 0 ]; then
    echo "halvex test: the build failed, nothing was tested"
    exit 1
fi

step "unit tests" ctest --test-dir build/host --output-on-failure -j "$jobs"
if [ -x tools/fuzz.sh ]; then
    step "fuzz corpora" tools/fuzz.sh --corpus-only
fi
# The same end-to-end suite twice: the host programs, then the shipped Halvex executables
# through halvex-run.
step "end-to-end tests (host build)" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$jobs" tests/e2e --kind host
step "end-to-end tests (Halvex build)" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$jobs" tests/e2e --kind halvex

if [ ${#failed[@]} -ne 0 ]; then
    echo "halvex test: FAILED: ${failed[*]}"
    exit 1
fi
echo "halvex test: all steps passed (build, unit tests, fuzz corpora, end-to-end tests of both builds)"
