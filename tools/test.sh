#!/usr/bin/env bash
# The one test command: installs what is missing, builds both kinds of executables, runs
# the unit tests (ctest), the fuzz targets over their seed corpora and the end-to-end
# suite (pytest), then prints a summary. Any failure makes the exit status non-zero.
#   tools/test.sh               every step above
#   tools/test.sh --sanitize    the host programs and unit tests built with AddressSanitizer
#                               and UndefinedBehaviorSanitizer (build/sanitize), any finding
#                               fatal, and the unit and host end-to-end suites run on them
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
source tools/build.sh
failed=()

# Ctrl-C stops the whole run, not the step under way: the step's programs get the signal
# too, and the run ends as interrupted once they are gone.
trap 'echo; echo "halvex test: interrupted"; exit 130' INT

mode=all
case "${1:-}" in
  "") ;;
  --sanitize) mode=sanitize ;;
  -h | --help)
    echo "usage: ./halvex test [--sanitize] (installs what is missing, builds both kinds, runs every test)"
    exit 0
    ;;
  *)
    echo "usage: ./halvex test [--sanitize]" >&2
    exit 2
    ;;
esac

step() {
    local name=$1
    shift
    echo "=== $name"
    if ! "$@"; then
        failed+=("$name")
        echo "=== $name: FAILED"
    fi
}

finish() {
    if [ ${#failed[@]} -ne 0 ]; then
        echo "halvex test: FAILED: ${failed[*]}"
        exit 1
    fi
    echo "halvex test: all steps passed ($1)"
    exit 0
}

e2e() {
    /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$jobs" tests/e2e "$@"
}

tools/install-packages.sh || { echo "halvex test: could not install the packages"; exit 1; }

if [ "$mode" = sanitize ]; then
    # Every finding ends the program that made it; leaks are not looked for, since the
    # programs end through the exit call without freeing what lives for the whole run.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build_sanitized() {
        configure_once "$sanitize_build" -DHALVEX_SANITIZE=ON || true
        ninja -C "$sanitize_build" -j "$jobs"
    }
    step build build_sanitized
    [ ${#failed[@]} -eq 0 ] || { echo "halvex test: the build failed, nothing was tested"; exit 1; }
    step "unit tests (sanitized)" ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs"
    # The host kind only: halvex-run traces uninstrumented Halvex executables, and the
    # build checks look at the Halvex build and the sources, which no sanitizer changes.
    step "end-to-end tests (sanitized host build)" \
        e2e --kind host --build "$sanitize_build" --ignore tests/e2e/test_build_checks.py
    finish "sanitized build, unit tests, end-to-end tests of the host programs"
fi

configure_and_build() {
    configure_kinds &&
        ninja -C "$host_build" -j "$jobs" &&
        ninja -C "$halvex_build" -j "$jobs"
}
step build configure_and_build
# The end-to-end tests sign their releases with the test key: a host build configured with
# another key (README: publishing a release) would refuse every one of them.
if [ ${#failed[@]} -eq 0 ] && ! trusts_test_key "$host_build"; then
    echo "halvex test: build/host trusts the key of HALVEX_UPDATE_KEY, not the test key the" \
        "tests sign with; configure it again with: cmake -B build/host -DHALVEX_UPDATE_KEY=" >&2
    failed+=(build)
fi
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
step "end-to-end tests (host build)" e2e --kind host
step "end-to-end tests (Halvex build)" e2e --kind halvex
finish "build, unit tests, fuzz corpora, end-to-end tests of both builds"
