#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a panel gets them: cpack builds them from the build
# folder, their names, dependencies and contents are checked, they are
# unpacked with dpkg-deb -x into a scratch root, and the minimal host of
# examples/ is built (find_package and pkg-config) and run against the
# virtual PLC with nothing but what they hold. lintian judges them when it is
# installed.
#   check_packages.sh BUILD_DIR GENERATOR
# Exit status 77 (skipped) when dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
GENERATOR=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/deps.sh base installs dpkg-dev)"
    exit 77
  fi
done
WORK=$(mktemp -d)
# shellcheck source=lib.sh
. "$HERE/lib.sh"
trap 'stop_background; rm -rf "$WORK"' EXIT

(cd "$WORK" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/debs" >"$WORK/cpack.log" 2>&1) \
  || { cat "$WORK/cpack.log"; exit 1; }
VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
RELEASE=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
ARCH=$(dpkg --print-architecture)
deb() { echo "$WORK/debs/${1}_${VERSION}-${RELEASE}_${ARCH}.deb"; }
RUNTIME=$(deb libzentor-electric1)
DEV=$(deb libzentor-electric-dev)
TOOLS=$(deb zentor-tools)
ls "$WORK/debs"/*.deb
[ "$(find "$WORK/debs" -maxdepth 1 -name '*.deb' | wc -l)" -eq 3 ]

depends() { dpkg-deb -f "$1" Depends; }
echo "runtime: $(depends "$RUNTIME")"
echo "dev:     $(depends "$DEV")"
echo "tools:   $(depends "$TOOLS")"
depends "$RUNTIME" | grep -q 'libqt5core5a (>= '
[ "$(depends "$RUNTIME" | grep -c 'qtbase5-dev\|serialport')" -eq 0 ]
depends "$DEV" | grep -q "libzentor-electric1 (= $VERSION-$RELEASE)"
depends "$DEV" | grep -q 'qtbase5-dev'
depends "$TOOLS" | grep -q "libzentor-electric1 (= $VERSION-$RELEASE)"
depends "$TOOLS" | grep -q 'libqt5serialport5 (>= '
dpkg-deb -e "$RUNTIME" "$WORK/control"
grep -qx "libZentor_Electric 1 libzentor-electric1 (>= $VERSION-$RELEASE)" "$WORK/control/shlibs"
grep -qx 'activate-noawait ldconfig' "$WORK/control/triggers"

# Each file in the package it belongs to.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
contents "$RUNTIME" | grep -qx 'usr/lib/libZentor_Electric.so.1'
contents "$RUNTIME" | grep -qx "usr/lib/libZentor_Electric.so.$VERSION"
[ "$(contents "$RUNTIME" | grep -c 'include/\|\.so$\|pkgconfig\|cmake/')" -eq 0 ]
for f in usr/include/Zentor_Electric/Zentor_Electric.h usr/lib/libZentor_Electric.so \
         usr/lib/pkgconfig/Zentor_Electric.pc usr/lib/cmake/Zentor_Electric/Zentor_ElectricConfig.cmake; do
  contents "$DEV" | grep -qx "$f"
done
[ "$(contents "$DEV" | grep -c 'libZentor_Electric\.so\.1')" -eq 0 ]
for f in usr/bin/zentor-host usr/bin/zentor-vplc usr/share/man/man1/zentor-host.1.gz; do
  contents "$TOOLS" | grep -qx "$f"
done
for p in "$RUNTIME" "$DEV" "$TOOLS"; do
  name=$(dpkg-deb -f "$p" Package)
  contents "$p" | grep -qx "usr/share/doc/$name/copyright"
done

ROOT="$WORK/root"
for p in "$RUNTIME" "$DEV" "$TOOLS"; do
  dpkg-deb -x "$p" "$ROOT"
done
LIBDIR="$ROOT/usr/lib"

# The example from the unpacked files alone: the CMake package named by its
# folder, the .pc file by its own, which finds its prefix from its place.
[ "$(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config --variable=prefix Zentor_Electric)" = "$LIBDIR/pkgconfig/../.." ]
for cxx in $(compilers); do
  build_with_cmake "$cxx" "$WORK/cmake-$cxx" -DZentor_Electric_DIR="$LIBDIR/cmake/Zentor_Electric"
  grep -q "^Zentor_Electric_DIR:[A-Z]*=$LIBDIR/cmake/Zentor_Electric$" "$WORK/cmake-$cxx/CMakeCache.txt"
  build_with_pkg_config "$cxx" "$WORK/pc-$cxx" "$LIBDIR/pkgconfig"
done
LD_LIBRARY_PATH="$LIBDIR" ldd "$WORK/cmake-g++/minimal_host" | grep -q "libZentor_Electric.so.1 => $LIBDIR/"
echo "== the example from the packages, on the packaged virtual PLC"
run_on_vplc "$WORK/cmake-g++/minimal_host" "$ROOT/usr/bin/zentor-vplc" "$LIBDIR"
# The packaged host finds the packaged driver next to it.
"$ROOT/usr/bin/zentor-host" check X17 | grep -qx 'X17: accepted, register number 15'

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian"
  # Every tag that stays is overridden in cmake/debian/*.lintian-overrides, with its reason.
  rc=0
  lintian --fail-on error,warning "$RUNTIME" "$DEV" "$TOOLS" >"$WORK/lintian.out" 2>&1 || rc=$?
  grep -v 'running with root privileges' "$WORK/lintian.out" || true
  [ "$rc" -eq 0 ] || { echo "lintian: exit status $rc" >&2; exit 1; }
else
  echo "SKIP lintian: not installed (scripts/deps.sh base installs it)"
fi
echo "packages: built, unpacked, the example built and run from them"
