#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the driver for a 32-bit ARM panel (Debian armhf) and tests it:
#   - installs the cross toolchain and qemu-arm (scripts/deps.sh arm);
#   - unpacks Debian's armhf Qt 5 and GoogleTest packages into a folder
#     (nothing armhf is installed on the machine);
#   - builds the library and the tests with cmake/armhf-toolchain.cmake;
#   - runs the unit and host-level tests under qemu-arm, and the layout check
#     compiled by arm-linux-gnueabihf-g++ against the armhf Qt headers;
#   - prints the library's ELF header, SONAME and exported symbols and checks
#     that it exports the same set as the x86-64 build and src/exports.map.
#
#   scripts/arm.sh [--list | STAGE...]
#
# Environment:
#   ARM_BUILD_DIR     cross build folder (default: build-armhf/)
#   NATIVE_BUILD_DIR  configured x86-64 build whose library is compared
#                     (default: build/; when it is not configured, a
#                     library-only build is made in ARM_BUILD_DIR-native)
#   JOBS, CTEST_TIMEOUT, SKIP_DEPS=1   as for scripts/test.sh
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ARM_BUILD_DIR=${ARM_BUILD_DIR:-$SRC_DIR/build-armhf}
NATIVE_BUILD_DIR=${NATIVE_BUILD_DIR:-$SRC_DIR/build}
JOBS=${JOBS:-$(nproc)}
# shellcheck source-path=SCRIPTDIR source=lib/stages.sh
. "$SRC_DIR/scripts/lib/stages.sh"

TRIPLET=arm-linux-gnueabihf
ROOT_DIR=$ARM_BUILD_DIR/debroot
ARM_ROOT=$ROOT_DIR/root
SONAME=libZentor_Electric.so.1

# shellcheck disable=SC2034 # read by run_stages
STAGES=(deps sysroot configure build test inspect exports)

stage_deps() {
  if [ "${SKIP_DEPS:-0}" = 1 ]; then
    log "SKIP_DEPS=1: not installing packages"
    return
  fi
  "$SRC_DIR/scripts/deps.sh" base arm
}

# Qt 5 and GoogleTest for armhf, with the libraries Qt needs at run time.
stage_sysroot() {
  "$SRC_DIR/scripts/debroot.sh" armhf "$ROOT_DIR" \
    qtbase5-dev qt5-qmake libgtest-dev libgmock-dev --deps libqt5core5a
  # Qt's CMake files want moc and rcc beside the armhf tree: the build
  # machine's own (qtbase5-dev-tools) are the ones to run.
  mkdir -p "$ARM_ROOT/usr/lib/qt5"
  ln -sfn /usr/lib/qt5/bin "$ARM_ROOT/usr/lib/qt5/bin"
  local tool
  for tool in moc rcc; do
    if [ ! -x "$ARM_ROOT/usr/lib/$TRIPLET/qt5/bin/$tool" ]; then
      echo "arm.sh: $tool not reachable from the armhf tree (is qtbase5-dev-tools installed?)" >&2
      return 1
    fi
  done
}

stage_configure() {
  configure_build "$ARM_BUILD_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$SRC_DIR/cmake/armhf-toolchain.cmake" \
    -DZENTOR_ARMHF_ROOT="$ARM_ROOT" \
    -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=OFF
  if ! grep -Eq '^ZENTOR_QEMU_ARM:FILEPATH=/' "$ARM_BUILD_DIR/CMakeCache.txt"; then
    echo "arm.sh: the toolchain found no qemu-arm: the tests could not run" >&2
    return 1
  fi
}

stage_build() {
  cmake --build "$ARM_BUILD_DIR" -j "$JOBS"
}

# Unit and host-level tests under qemu-arm; abi.layout_arm compiles the layout
# check with the cross compiler and the armhf Qt headers (sizes and offsets of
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
  grep -Eq 'Class:[[:space:]]+ELF32' <<<"$header" || { echo "arm.sh: not ELF32" >&2; return 1; }
  grep -Eq 'Machine:[[:space:]]+ARM$' <<<"$header" || { echo "arm.sh: not an ARM object" >&2; return 1; }
  grep -q 'hard-float ABI' <<<"$header" || { echo "arm.sh: not the hard-float ABI" >&2; return 1; }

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

# The export set: the same on armhf as on x86-64, and what src/exports.map
# lists as global.
stage_exports() {
  local arm_lib native_lib work
  arm_lib=$(arm_library)
  native_lib=$(native_library)
  work=$ARM_BUILD_DIR/exports
  mkdir -p "$work"
  exported_names "$TRIPLET-nm" "$arm_lib" >"$work/armhf.txt"
  exported_names nm "$native_lib" >"$work/x86_64.txt"
  sed -n '/global:/,/local:/p' "$SRC_DIR/src/exports.map" |
    sed -e 's/global://' -e 's/local://' -e 's/[[:space:];]//g' | grep -v '^$' | sort -u >"$work/exports.map.txt"

  log "exported by the armhf library: $(wc -l <"$work/armhf.txt"), x86-64: $(wc -l <"$work/x86_64.txt"), exports.map: $(wc -l <"$work/exports.map.txt")"
  local ok=1
  if ! diff -u --label x86_64 --label armhf "$work/x86_64.txt" "$work/armhf.txt"; then
    echo "arm.sh: the armhf library exports a different set than the x86-64 one" >&2
    ok=0
  fi
  if ! diff -u --label exports.map --label armhf "$work/exports.map.txt" "$work/armhf.txt"; then
    echo "arm.sh: the armhf library's exports differ from src/exports.map" >&2
    ok=0
  fi
  if [ "$ok" != 1 ]; then
    return 1
  fi
  log "export sets match"
}

run_stages "$@"
