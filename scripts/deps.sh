#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages a build needs, by group, and only what is
# missing: when everything is present apt is not touched at all.
#
#   scripts/deps.sh [GROUP...]        (no group: base)
#   scripts/deps.sh --print GROUP...  the packages of the groups, installed
#                                     or not, one line; nothing is touched
#
# Groups:
#   base      compiler, CMake, Ninja, Qt 5 (core, serial port, linguist tools),
#             GoogleTest/GoogleMock: the normal build and its tests; clang
#             (the example host is built by both compilers), dpkg-dev and file
#             (the Debian packages) and lintian (which judges them)
#   abi       the i386 layout check: 32-bit g++ support and the i386 package
#             index (the Qt headers themselves are unpacked by debroot.sh)
#   qt6       Qt 6 (core, serial port, linguist tools): the Qt 6 flavour
#             (-DZENTOR_QT_MAJOR=6)
#   arm       the armhf cross toolchain, qemu-arm and the armhf package index
#   arm64     the arm64 cross toolchain, qemu-aarch64 and the arm64 package
#             index
#   sanitize  clang with its sanitizer runtimes
#   fuzz      clang with libFuzzer
#   coverage  clang with libFuzzer, llvm-cov and llvm-profdata
#   bench     Google Benchmark, libmodbus (the peer), perf, python3
#   valgrind  valgrind
#   serve     building serve: cpp-httplib (header only), and Chart.js that
#             its page serves from the package's files
#   web       serve's page and its browser test: cpp-httplib (header only),
#             Chart.js (served from its package's files at run time),
#             Chromium, its WebDriver and Selenium for python3
#   all       every group above
#
# Runs as root (or through sudo when it is available). Non-interactive, quiet;
# `apt-get update` runs at most once per call, and only when something has to
# be installed or a foreign architecture's package index is missing.
set -euo pipefail

log() { printf 'deps: %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    log "needs root to run: $*" >&2
    exit 1
  fi
}

# The multilib package of the default g++ (the g++-multilib metapackage
# conflicts with the cross compilers; the versioned package does not).
multilib_pkg() {
  local major=12
  if command -v g++ >/dev/null 2>&1; then
    major=$(g++ -dumpversion | cut -d. -f1)
  fi
  echo "g++-${major}-multilib"
}

group_packages() {
  case "$1" in
    base)
      echo g++ cmake ninja-build pkg-config git \
        qtbase5-dev qttools5-dev-tools libqt5serialport5-dev \
        libgtest-dev libgmock-dev googletest \
        clang dpkg-dev file lintian ;;
    abi) multilib_pkg ;;
    qt6) echo qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-l10n-tools ;;
    arm) echo crossbuild-essential-armhf qemu-user binutils-arm-linux-gnueabihf ;;
    arm64) echo crossbuild-essential-arm64 qemu-user binutils-aarch64-linux-gnu ;;
    sanitize | fuzz) echo clang libclang-rt-14-dev ;;
    coverage) echo clang libclang-rt-14-dev llvm ;;
    bench) echo libbenchmark-dev libmodbus-dev linux-perf python3 ;;
    valgrind) echo valgrind ;;
    serve) echo libcpp-httplib-dev libjs-chart.js ;;
    web) echo libcpp-httplib-dev libjs-chart.js chromium chromium-driver python3-selenium ;;
    *) log "unknown group '$1'" >&2; exit 2 ;;
  esac
}

group_arch() {
  case "$1" in
    abi) echo i386 ;;
    arm) echo armhf ;;
    arm64) echo arm64 ;;
  esac
}

print_only=0
if [ "${1:-}" = --print ]; then
  print_only=1
  shift
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(base)
if [[ " ${groups[*]} " == *" all "* ]]; then
  groups=(base abi qt6 arm arm64 sanitize fuzz coverage bench valgrind serve web)
fi

if [ "$print_only" = 1 ]; then
  for g in "${groups[@]}"; do
    group_packages "$g"
  done | tr ' ' '\n' | awk 'NF && !seen[$0]++' | tr '\n' ' ' | sed 's/ $/\n/'
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-q -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 --no-install-recommends)
updated=0

apt_update() {
  if [ "$updated" -eq 0 ]; then
    log "apt-get update"
    as_root apt-get -qq -o DPkg::Lock::Timeout=600 update
    updated=1
  fi
}

# Foreign architectures: registered with dpkg, and their package index present.
for g in "${groups[@]}"; do
  arch=$(group_arch "$g")
  [ -n "$arch" ] || continue
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    log "adding architecture $arch"
    as_root dpkg --add-architecture "$arch"
    updated=0
    apt_update
  elif ! compgen -G "/var/lib/apt/lists/*_binary-${arch}_Packages*" >/dev/null; then
    apt_update
  fi
done

missing=()
for g in "${groups[@]}"; do
  for p in $(group_packages "$g"); do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    if [ "${status:0:2}" != "ii" ] && [[ " ${missing[*]:-} " != *" $p "* ]]; then
      missing+=("$p")
    fi
  done
done

if [ ${#missing[@]} -eq 0 ]; then
  log "present: ${groups[*]}"
  exit 0
fi

apt_update
log "installing ${missing[*]}"
out=$(mktemp)
if ! as_root apt-get "${APT_OPTS[@]}" install "${missing[@]}" >"$out" 2>&1; then
  cat "$out" >&2
  rm -f "$out"
  log "apt-get install failed" >&2
  exit 1
fi
rm -f "$out"
log "installed (${groups[*]})"
