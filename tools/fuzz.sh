#!/bin/bash
# Builds the libFuzzer targets of tests/fuzz into build/fuzz and runs them.
#   tools/fuzz.sh NAME SECONDS   fuzz one target for that long, from its seed corpus
#                                (tests/fuzz/corpus/NAME) plus the inputs it found before
#                                (build/fuzz/found/NAME, where new ones go)
#   tools/fuzz.sh --corpus-only  run every target once over its seed corpus; fails on any
#                                crash (what `./halvex test` runs)
# Crash inputs are kept in build/fuzz/crashes/NAME/. Needs clang and libclang-rt-14-dev.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build/fuzz

usage() {
    echo "usage: tools/fuzz.sh NAME SECONDS | tools/fuzz.sh --corpus-only" >&2
    exit 2
}

build_targets() {
    if ! command -v clang++ >/dev/null; then
        echo "fuzz: clang++ not found (Debian packages clang, libclang-rt-14-dev)" >&2
        exit 1
    fi
    local log=$build/build.log
    mkdir -p "$build"
    # Runs started side by side build one after another; the later ones find nothing to do.
    exec 9>"$build/build.lock"
    flock 9
    # Once configured, ninja configures again by itself when a CMake file or the set of
    # sources changes.
    if ! { { [[ -f $build/build.ninja ]] ||
             cmake -S "$repo/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++; } &&
           ninja -C "$build" -j4; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "fuzz: building the targets failed" >&2
        exit 1
    fi
    exec 9>&-
}

target_names() {
    local source
    for source in "$repo"/tests/fuzz/*.cpp; do basename "$source" .cpp; done
}

# libFuzzer flags shared by both modes: crash inputs kept apart, a hang is a finding.
common_flags() {
    local name=$1
    mkdir -p "$build/crashes/$name"
    echo "-artifact_prefix=$build/crashes/$name/ -timeout=10"
    if [[ -f $repo/tests/fuzz/$name.dict ]]; then echo "-dict=$repo/tests/fuzz/$name.dict"; fi
}

corpus_only() {
    local name status=0
    for name in $(target_names); do
        local seeds=$repo/tests/fuzz/corpus/$name
        # A target without seeds still runs once, on the empty input.
        if [[ ! -d $seeds ]]; then
            seeds=$build/no-seeds
            mkdir -p "$seeds"
        fi
        local log=$build/corpus-$name.log
        # shellcheck disable=SC2046
        if "$build/$name" -runs=0 $(common_flags "$name") "$seeds" >"$log" 2>&1; then
            echo "fuzz $name: $(find "$seeds" -type f | wc -l) seed inputs, no crash"
        else
            cat "$log" >&2
            echo "fuzz $name: FAILED on its seed corpus (log: $log)" >&2
            status=1
        fi
    done
    return $status
}

fuzz_one() {
    local name=$1 seconds=$2
    local found=$build/found/$name seeds=$repo/tests/fuzz/corpus/$name
    mkdir -p "$found" "$seeds"
    # New inputs go into the first directory, so the committed seeds stay as they are.
    # shellcheck disable=SC2046
    "$build/$name" -max_total_time="$seconds" -print_final_stats=1 $(common_flags "$name") \
        "$found" "$seeds"
}

main() {
    case ${1:-} in
    --corpus-only)
        [[ $# -eq 1 ]] || usage
        build_targets
        corpus_only
        ;;
    '' | -*) usage ;;
    *)
        [[ $# -eq 2 && $2 =~ ^[0-9]+$ ]] || usage
        if [[ ! -f $repo/tests/fuzz/$1.cpp ]]; then
            echo "fuzz: no target $1 (targets: $(target_names | tr '\n' ' '))" >&2
            exit 2
        fi
        build_targets
        fuzz_one "$1" "$2"
        ;;
    esac
}

# Read whole before it runs, so that editing the script cannot change a run under way.
main "$@"
exit
