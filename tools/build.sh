# Configuring and building, shared by ./halvex and tools/test.sh (sourced; `top` is the
# checkout). A build directory is configured once, when it is made: after that ninja runs
# CMake again by itself when a CMake file changes. So the loud test-key warning appears
# once per build directory, and later builds print one short line instead.

# The build directories and their CMake settings.
host_build=$top/build/host
halvex_build=$top/build/halvex
sanitize_build=$top/build/sanitize

# configure_once DIR [quiet] [CMAKE OPTION...]: configures DIR unless it already is. With
# `quiet` CMake's warnings are shown only when the configure fails (the second kind of
# build repeats the first one's warning). Returns 0 when DIR was configured now, 1 when it
# already was, and exits when the configure fails.
configure_once() {
    local dir=$1 quiet=
    shift
    if [[ ${1:-} == quiet ]]; then
        quiet=1
        shift
    fi
    [[ -f $dir/build.ninja ]] && return 1
    local messages
    if ! messages=$(cmake -S "$top" -B "$dir" -G Ninja "$@" 2>&1 >/dev/null); then
        printf '%s\n' "$messages" >&2
        echo "halvex: configuring ${dir#"$top"/} failed" >&2
        exit 1
    fi
    [[ -n $quiet || -z $messages ]] || printf '%s\n' "$messages" >&2
    return 0
}

# trusts_test_key DIR: the build in DIR trusts the committed test key.
trusts_test_key() {
    head -n 1 "$1/generated/update_key.inc" 2>/dev/null | grep -q "TEST key"
}

# configure_host: configures the host build unless it is; a host build configured before
# gets the one-line reminder of its test key.
configure_host() {
    configure_once "$host_build" && return 0
    if trusts_test_key "$host_build"; then
        echo "halvex: this build trusts the public TEST update key (tests only; see README.md)" >&2
    fi
    return 0
}

configure_halvex() {
    configure_once "$halvex_build" quiet -DHALVEX_TARGET=ON || true
}

# configure_kinds: configures the host build and the Halvex build where they are not yet.
configure_kinds() {
    configure_host
    configure_halvex
}
