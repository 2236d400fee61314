#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once: nothing is fetched when
# they are all present already.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils
  googletest libgtest-dev libcrypt-dev
  python3 python3-pytest python3-pytest-xdist python3-pyte python3-nacl
  gdisk dosfstools mtools e2fsprogs libext2fs-dev libsodium-dev qemu-system-x86 ovmf seabios lld
  openssl coreutils rsync strace vim nginx-light curl iproute2
  unicode-data
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
