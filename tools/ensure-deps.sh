#!/usr/bin/env bash
# Installs the Debian packages the build needs, when missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
#   tools/ensure-deps.sh        what make run, make test and make bench need
#   tools/ensure-deps.sh fuzz   that and clang with its 32-bit fuzzer and sanitizer runtimes
set -euo pipefail
packages=(cmake make g++ g++-multilib binutils googletest nlohmann-json3-dev libcli11-dev lib32asan8 lib32ubsan1 pciutils python3)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq "${missing[@]}" >&2
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
