#!/usr/bin/env bash
# Installs the Debian packages that a step needs, once: nothing is fetched when they are
# all present already, and each step asks only for its own.
#   tools/install-packages.sh [STEP...]   build    the host programs and the Halvex executables
#                                         install  what the host `install` runs (mtools)
#                                         boot     QEMU with SeaBIOS and OVMF
#                                         test     everything the tests and benchmarks use
# Without a step: test. Without root or sudo it names the missing packages and the
# apt-get line to run as root, and fails.
set -euo pipefail

# The host build configures the unit tests and the benchmarks' peers as well, so it wants
# their libraries: configured without one, a build directory would lack it for good.
build=(cmake ninja-build g++ binutils python3 googletest libgtest-dev libcrypt-dev libext2fs-dev
       libsodium-dev)
install=(mtools)
boot=(qemu-system-x86 ovmf seabios)
test=(
  "${build[@]}" "${install[@]}" "${boot[@]}"
  clang libclang-rt-14-dev lld
  python3-pytest python3-pytest-xdist python3-pyte python3-nacl
  gdisk dosfstools e2fsprogs libsodium-dev
  openssl coreutils rsync strace vim nginx-light curl iproute2
  unicode-data
)

wanted=()
for step in "${@:-test}"; do
    case $step in
      build) wanted+=("${build[@]}") ;;
      install) wanted+=("${install[@]}") ;;
      boot) wanted+=("${boot[@]}") ;;
      test) wanted+=("${test[@]}") ;;
      *)
        echo "usage: tools/install-packages.sh [build|install|boot|test]..." >&2
        exit 2
        ;;
    esac
done

if ! command -v dpkg-query >/dev/null; then
    echo "halvex: this needs a Debian machine (apt-get and dpkg), with: ${wanted[*]}" >&2
    exit 1
fi
missing=()
for p in "${wanted[@]}"; do
    [[ " ${missing[*]} " == *" $p "* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "halvex: these Debian packages are missing: ${missing[*]}" >&2
        echo "halvex: there is no sudo here; as root, run: apt-get update && $line" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
echo "halvex: installing the Debian packages ${missing[*]} (needs the network)" >&2
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get update -q || ! "${sudo_cmd[@]}" $line -q; then
    echo "halvex: installing failed; as root, run: apt-get update && $line" >&2
    exit 1
fi
