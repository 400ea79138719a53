#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the driver for an ARM panel, 32-bit (Debian armhf, the
# default) or 64-bit (arm64), and tests it:
#   - installs the cross toolchain and qemu (scripts/deps.sh arm / arm64);
#   - unpacks Debian's packages of Qt 5, GoogleTest and the libraries they
#     need for that architecture into a folder (nothing of it is installed on
#     the machine), and for arm64 also Qt 6's headers;
#   - builds the library and the tests with cmake/ARCH-toolchain.cmake;
#   - runs the unit and host-level tests under qemu-arm or qemu-aarch64, and
#     the layout checks compiled by the cross compiler against that
#     architecture's Qt headers (Qt 5, and Qt 6 on arm64);
#   - prints the library's ELF header, SONAME and exported symbols and checks
#     that it exports the same set as the x86-64 build and src/exports.map.
#
#   scripts/arm.sh [--arch armhf|arm64] [--list | STAGE...]
#
# Environment:
#   ARM_ARCH          armhf or arm64, when --arch is not given (default: armhf)
#   ARM_BUILD_DIR     cross build folder (default: build-ARCH/)
#   ARM_ROOT_DIR      where debroot.sh unpacks the packages (default:
#                     ARM_BUILD_DIR/debroot)
#   NATIVE_BUILD_DIR  configured x86-64 build whose library is compared
#                     (default: build/; when it is not configured, a
#                     library-only build is made in ARM_BUILD_DIR-native)
#   JOBS, CTEST_TIMEOUT, SKIP_DEPS=1   as for scripts/test.sh
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ARCH=${ARM_ARCH:-armhf}
if [ "${1:-}" = --arch ]; then
  ARCH=${2:?--arch needs armhf or arm64}
  shift 2
fi
case $ARCH in
  armhf) TRIPLET=arm-linux-gnueabihf DEPS_GROUP=arm ;;
  arm64) TRIPLET=aarch64-linux-gnu DEPS_GROUP=arm64 ;;
  *) echo "arm.sh: no architecture '$ARCH' (armhf or arm64)" >&2; exit 2 ;;
esac
ARM_BUILD_DIR=${ARM_BUILD_DIR:-$SRC_DIR/build-$ARCH}
NATIVE_BUILD_DIR=${NATIVE_BUILD_DIR:-$SRC_DIR/build}
JOBS=${JOBS:-$(nproc)}
# shellcheck source-path=SCRIPTDIR source=lib/stages.sh
. "$SRC_DIR/scripts/lib/stages.sh"
# shellcheck source-path=SCRIPTDIR source=lib/cross.sh
. "$SRC_DIR/scripts/lib/cross.sh"

ROOT_DIR=${ARM_ROOT_DIR:-$ARM_BUILD_DIR/debroot}
ARM_ROOT=$ROOT_DIR/root
QT6_ROOT_DIR=$ROOT_DIR-qt6
SONAME=libZentor_Electric.so.1

# shellcheck disable=SC2034 # read by run_stages
STAGES=(deps sysroot configure build test inspect exports)

stage_deps() {
  if [ "${SKIP_DEPS:-0}" = 1 ]; then
    log "SKIP_DEPS=1: not installing packages"
    return
  fi
  "$SRC_DIR/scripts/deps.sh" base "$DEPS_GROUP"
}

# Qt 5 and GoogleTest for the architecture, with the libraries Qt needs at run
# time; also what the tools need (scripts/packages.sh builds them in this
# root): the same root serves both scripts.
stage_sysroot() {
  cross_root "$ARCH" "$ROOT_DIR"
  if [ "$ARCH" = arm64 ]; then
    # Qt 6's headers, for the arm64 layout check of the Qt 6 records.
    "$SRC_DIR/scripts/debroot.sh" "$ARCH" "$QT6_ROOT_DIR" qt6-base-dev
  fi
}

stage_configure() {
  local qt6_headers=()
  if [ "$ARCH" = arm64 ]; then
    qt6_headers=(-DZENTOR_ABI_QT6_ROOT="$QT6_ROOT_DIR/root")
  fi
  configure_build "$ARM_BUILD_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$SRC_DIR/cmake/$ARCH-toolchain.cmake" \
    -DZENTOR_CROSS_ROOT="$ARM_ROOT" "${qt6_headers[@]}" \
    -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=OFF
  if ! grep -Eq '^ZENTOR_QEMU:FILEPATH=/' "$ARM_BUILD_DIR/CMakeCache.txt"; then
    echo "arm.sh: the toolchain found no qemu for $ARCH: the tests could not run" >&2
    return 1
  fi
}

stage_build() {
  cmake --build "$ARM_BUILD_DIR" -j "$JOBS"
}

# Unit and host-level tests under qemu; abi.layout_<arch> compiles the layout
# check with the cross compiler and the target's Qt headers (sizes and offsets of
# the 32-bit target, the same as i386).
stage_test() {
  run_ctest "$ARM_BUILD_DIR"
}

arm_library() {
  local lib=$ARM_BUILD_DIR/src/$SONAME
  if [ ! -e "$lib" ]; then
    echo "arm.sh: $lib was not built" >&2
    return 1
  fi
  echo "$lib"
}

# Defined dynamic symbols, one name a line, sorted.
exported_names() {
  "$1" -D --defined-only --format=posix "$2" | awk '{ print $1 }' | sort -u
}

stage_inspect() {
  local lib header dynamic
  lib=$(arm_library)
  log "readelf -h $lib"
  header=$(readelf -h "$lib")
  echo "$header"
  if [ "$ARCH" = armhf ]; then
    grep -Eq 'Class:[[:space:]]+ELF32' <<<"$header" || { echo "arm.sh: not ELF32" >&2; return 1; }
    grep -Eq 'Machine:[[:space:]]+ARM$' <<<"$header" || { echo "arm.sh: not an ARM object" >&2; return 1; }
    grep -q 'hard-float ABI' <<<"$header" || { echo "arm.sh: not the hard-float ABI" >&2; return 1; }
  else
    grep -Eq 'Class:[[:space:]]+ELF64' <<<"$header" || { echo "arm.sh: not ELF64" >&2; return 1; }
    grep -Eq 'Machine:[[:space:]]+AArch64$' <<<"$header" || { echo "arm.sh: not an AArch64 object" >&2; return 1; }
  fi

  log "readelf -d $lib (SONAME, NEEDED)"
  dynamic=$(readelf -d "$lib")
  grep -E '\((SONAME|NEEDED)\)' <<<"$dynamic"
  grep -Eq "\(SONAME\).*\[$SONAME\]" <<<"$dynamic" || { echo "arm.sh: SONAME is not $SONAME" >&2; return 1; }

  log "$TRIPLET-nm -D --defined-only $lib"
  "$TRIPLET-nm" -D --defined-only "$lib"
}

native_library() {
  local dir=$NATIVE_BUILD_DIR
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    dir=$ARM_BUILD_DIR-native
    log "no configured x86-64 build in $NATIVE_BUILD_DIR: building the library in $dir" >&2
    configure_build "$dir" -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=OFF >&2
  fi
  cmake --build "$dir" -j "$JOBS" --target Zentor_Electric >&2
  echo "$dir/src/$SONAME"
}

# The export set: the same on ARM as on x86-64, and what src/exports.map
# lists as global.
stage_exports() {
  local arm_lib native_lib work
  arm_lib=$(arm_library)
  native_lib=$(native_library)
  work=$ARM_BUILD_DIR/exports
  mkdir -p "$work"
  exported_names "$TRIPLET-nm" "$arm_lib" >"$work/$ARCH.txt"
  exported_names nm "$native_lib" >"$work/x86_64.txt"
  sed -n '/global:/,/local:/p' "$SRC_DIR/src/exports.map" |
    sed -e 's/global://' -e 's/local://' -e 's/[[:space:];]//g' | grep -v '^$' | sort -u >"$work/exports.map.txt"

  log "exported by the $ARCH library: $(wc -l <"$work/$ARCH.txt"), x86-64: $(wc -l <"$work/x86_64.txt"), exports.map: $(wc -l <"$work/exports.map.txt")"
  local ok=1
  if ! diff -u --label x86_64 --label "$ARCH" "$work/x86_64.txt" "$work/$ARCH.txt"; then
    echo "arm.sh: the $ARCH library exports a different set than the x86-64 one" >&2
    ok=0
  fi
  if ! diff -u --label exports.map --label "$ARCH" "$work/exports.map.txt" "$work/$ARCH.txt"; then
    echo "arm.sh: the $ARCH library's exports differ from src/exports.map" >&2
    ok=0
  fi
  if [ "$ok" != 1 ]; then
    return 1
  fi
  log "export sets match"
}

run_stages "$@"
