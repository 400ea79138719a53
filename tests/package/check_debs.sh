#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of one architecture and Qt flavour as a panel gets
# them, with no build tree: their architecture (dpkg-deb -I, file), names,
# dependencies and contents; the documents of the -dev package read from it;
# then unpacked with dpkg-deb -x into a scratch root, the example host that
# the -dev package ships built against them (find_package, and pkg-config on
# the build machine's own architecture) and run against the packaged virtual
# PLC; the packaged host loading the packaged driver; lintian at its default
# severity.
#   check_debs.sh DEBS_DIR ARCH QT_MAJOR [PANEL_ROOT]
# ARCH is Debian's (amd64, armhf, arm64). For an architecture other than the
# build machine's, PANEL_ROOT holds Debian's packages of it unpacked (Qt and
# the C and C++ run-time libraries, scripts/debroot.sh): the example is built
# with the cross compiler and cmake/ARCH-toolchain.cmake, and the programs
# run under qemu with that root.
# Environment: GENERATOR (default Ninja).
# shellcheck disable=SC2015 # "A && B || fail": fails when either does
set -euo pipefail
DEBS=$(cd "$1" && pwd)
ARCH=$2
QT=$3
PANEL_ROOT=${4:-}
GENERATOR=${GENERATOR:-Ninja}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
WORK=$(mktemp -d)
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$HERE/lib.sh"
trap 'stop_background; rm -rf "$WORK"' EXIT

fail() { echo "check_debs: $*" >&2; exit 1; }

TRIPLET=$(dpkg-architecture -a "$ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
case $ARCH in
  amd64) MACHINE='x86-64' ;;
  armhf) MACHINE='ARM, EABI5.*hard-float|ARM, EABI5' QEMU_NAME=qemu-arm ;;
  arm64) MACHINE='ARM aarch64' QEMU_NAME=qemu-aarch64 ;;
  *) fail "no checks for architecture $ARCH" ;;
esac
QEMU=
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
  [ -d "$PANEL_ROOT/usr/lib/$TRIPLET" ] || fail "$ARCH needs PANEL_ROOT with usr/lib/$TRIPLET (scripts/debroot.sh)"
  PANEL_ROOT=$(cd "$PANEL_ROOT" && pwd)
  QEMU=$(command -v "$QEMU_NAME") || fail "$QEMU_NAME is not installed (scripts/deps.sh arm / arm64)"
fi

if [ "$QT" = 5 ]; then
  FLAVOUR='' QT_CORE=libqt5core5a QT_SERIAL=libqt5serialport5 QT_DEV=qtbase5-dev QT_SO=libQt5Core.so.5 OTHER_SO=libQt6Core.so.6
else
  FLAVOUR=-qt$QT QT_CORE=libqt6core6 QT_SERIAL=libqt6serialport6 QT_DEV=qt6-base-dev QT_SO=libQt6Core.so.6 OTHER_SO=libQt5Core.so.5
fi
LIBDIR_REL=usr/lib/$TRIPLET${FLAVOUR:+/zentor-electric$FLAVOUR}
PACKAGE=Zentor_Electric$FLAVOUR
DEV_NAME=libzentor-electric$FLAVOUR-dev

# The three packages of this architecture and flavour, one of each.
deb_of() {
  local found
  mapfile -t found < <(find "$DEBS" -maxdepth 1 -name "${1}_*_${ARCH}.deb")
  [ ${#found[@]} -eq 1 ] || fail "want one ${1}_*_${ARCH}.deb in $DEBS, found ${#found[@]}"
  echo "${found[0]}"
}
RUNTIME=$(deb_of "libzentor-electric1$FLAVOUR")
DEV=$(deb_of "$DEV_NAME")
TOOLS=$(deb_of "zentor-tools$FLAVOUR")
ALL=("$RUNTIME" "$DEV" "$TOOLS")
VERSION=$(dpkg-deb -f "$RUNTIME" Version)
UPSTREAM=${VERSION%-*}

echo "== dpkg-deb -I"
field() { dpkg-deb -f "$1" "$2"; }
for p in "${ALL[@]}"; do
  dpkg-deb -I "$p" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/  \1:/p'
  [ "$(field "$p" Architecture)" = "$ARCH" ] || fail "$(basename "$p") is not Architecture: $ARCH"
  [ "$(field "$p" Version)" = "$VERSION" ] || fail "$(basename "$p") has another version"
done

# Dependencies computed against this architecture's libraries.
has_dep() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -Eq "^$2"; }
for dep in "$QT_CORE \(>= " 'libc6 \(>= ' 'libstdc\+\+6 \(>= ' 'libgcc-s1 \(>= '; do
  has_dep "$RUNTIME" "$dep" || fail "runtime Depends lacks $dep"
done
! field "$RUNTIME" Depends | grep -q 'dev\|serialport' || fail "runtime depends on more than it links"
has_dep "$DEV" "libzentor-electric1$FLAVOUR \(= $VERSION\)" || fail "dev Depends lacks the runtime"
has_dep "$DEV" "$QT_DEV( |$)" || fail "dev Depends lacks $QT_DEV"
has_dep "$TOOLS" "libzentor-electric1$FLAVOUR \(= $VERSION\)" || fail "tools Depends lacks the runtime"
has_dep "$TOOLS" "$QT_SERIAL \(>= " || fail "tools Depends lacks $QT_SERIAL"
# A host with serve links cpp-httplib and recommends the chart its page
# draws with; one without names neither.
SERVE=0
if has_dep "$TOOLS" 'libcpp-httplib'; then
  SERVE=1
  [ "$(field "$TOOLS" Recommends)" = libjs-chart.js ] || fail "tools with serve do not recommend libjs-chart.js"
else
  [ -z "$(field "$TOOLS" Recommends)" ] || fail "tools without serve recommend $(field "$TOOLS" Recommends)"
fi
echo "  tools: serve $([ "$SERVE" = 1 ] && echo "built, Recommends: libjs-chart.js" || echo "not built")"
dpkg-deb -e "$RUNTIME" "$WORK/control"
if [ -z "$FLAVOUR" ]; then
  grep -qx "libZentor_Electric 1 libzentor-electric1 (>= $VERSION)" "$WORK/control/shlibs"
  grep -qx 'activate-noawait ldconfig' "$WORK/control/triggers"
else
  # Its folder is not the linker's: no shlibs entry claims the SONAME.
  [ ! -e "$WORK/control/shlibs" ] && [ ! -e "$WORK/control/triggers" ] || fail "the Qt $QT runtime claims the SONAME"
fi

# Each file in the package it belongs to, in the multiarch folder.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
contents "$RUNTIME" | grep -qx "$LIBDIR_REL/libZentor_Electric.so.1"
contents "$RUNTIME" | grep -qx "$LIBDIR_REL/libZentor_Electric.so.$UPSTREAM"
[ "$(contents "$RUNTIME" | grep -c 'include/\|\.so$\|pkgconfig\|cmake/')" -eq 0 ] || fail "runtime holds development files"
for f in "usr/include/$PACKAGE/Zentor_Electric.h" "$LIBDIR_REL/libZentor_Electric.so" \
         "usr/lib/$TRIPLET/pkgconfig/$PACKAGE.pc" "usr/lib/$TRIPLET/cmake/$PACKAGE/${PACKAGE}Config.cmake"; do
  contents "$DEV" | grep -qx "$f" || fail "$DEV_NAME lacks $f"
done
[ "$(contents "$DEV" | grep -c 'libZentor_Electric\.so\.1')" -eq 0 ] || fail "dev holds the runtime's library"
for f in "usr/bin/zentor-host$FLAVOUR" "usr/bin/zentor-vplc$FLAVOUR" "usr/share/man/man1/zentor-host$FLAVOUR.1.gz"; do
  contents "$TOOLS" | grep -qx "$f" || fail "tools lack $f"
done

ROOT="$WORK/root"
for p in "${ALL[@]}"; do
  dpkg-deb -x "$p" "$ROOT"
done
LIBDIR="$ROOT/$LIBDIR_REL"

echo "== file"
for f in "$LIBDIR/libZentor_Electric.so.$UPSTREAM" "$ROOT/usr/bin/zentor-host$FLAVOUR" "$ROOT/usr/bin/zentor-vplc$FLAVOUR"; do
  out=$(file -b "$f")
  echo "  ${f#"$ROOT/"}: $out"
  grep -Eq "$MACHINE" <<<"$out" || fail "${f#"$ROOT/"} is not built for $ARCH"
done

echo "== the documents of $DEV_NAME"
DOC="$ROOT/usr/share/doc/$DEV_NAME"
cmp "$DOC/INTEGRATION.md" "$SRC/docs/INTEGRATION.md"
cmp "$DOC/NEWS.md" "$SRC/NEWS.md"
for ts in "$SRC"/translations/*.ts; do
  cmp "$DOC/translations/$(basename "$ts")" "$ts"
done
cmp "$DOC/examples/minimal_host.cpp" "$SRC/examples/minimal_host.cpp"
# What changed is told for the packaged version, newest first.
[ "$(grep -m1 '^## [0-9]' "$DOC/NEWS.md" | awk '{print $2}')" = "$UPSTREAM" ] || fail "NEWS.md does not start with $UPSTREAM"
messages=$(grep -c '<message>' "$DOC/translations/zentor_electric.ts")
echo "  INTEGRATION.md $(wc -l <"$DOC/INTEGRATION.md") lines, NEWS.md from $UPSTREAM, catalogue of $messages messages, example $(wc -l <"$DOC/examples/minimal_host.cpp") lines"
[ "$messages" -gt 0 ] || fail "empty catalogue"
# Every package's copyright is Debian's machine-readable format naming MIT.
for p in "${ALL[@]}"; do
  c="$ROOT/usr/share/doc/$(field "$p" Package)/copyright"
  head -1 "$c" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
  grep -qx 'License: MIT' "$c"
  grep -q 'Copyright: .*the Zentor_Electric driver authors' "$c"
  grep -q 'Permission is hereby granted, free of charge' "$c"
done
# The manual pages' SEE ALSO names only pages and files the packages hold.
for page in "$ROOT"/usr/share/man/man1/*.1.gz; do
  see=$(zcat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH /p')
  [ -n "$see" ] || fail "$(basename "$page") has no SEE ALSO"
  while read -r other; do
    [ -e "$ROOT/usr/share/man/man1/$other.1.gz" ] || fail "$(basename "$page") names $other(1), not shipped"
  done < <(sed -n 's/^\.BR \([^ ]*\) (1).*/\1/p' <<<"$see")
  while read -r path; do
    [ -e "$ROOT$path" ] || fail "$(basename "$page") names $path, not shipped"
  done < <(sed -n 's/^\.I \(\/[^ ]*\).*/\1/p' <<<"$see")
done

echo "== the packaged example, built against the unpacked packages"
EXAMPLE="$DOC/examples"
CMAKE_DIR="$ROOT/usr/lib/$TRIPLET/cmake/$PACKAGE"
programs=()
if [ -z "$QEMU" ]; then
  for cxx in $(compilers); do
    out="$WORK/cmake-$cxx"
    cmake -S "$EXAMPLE" -B "$out" -G "$GENERATOR" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$FLAGS" \
      -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON -DZENTOR_DRIVER="$PACKAGE" -D"${PACKAGE}_DIR=$CMAKE_DIR" \
      >"$out.log" 2>&1 && cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
    pc=$(PKG_CONFIG_PATH="$ROOT/usr/lib/$TRIPLET/pkgconfig" pkg-config --cflags --libs "$PACKAGE")
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -fPIC $FLAGS "$EXAMPLE/minimal_host.cpp" -o "$WORK/pc-$cxx" $pc -pthread
    programs+=("$out/minimal_host" "$WORK/pc-$cxx")
  done
  [ "$(PKG_CONFIG_PATH="$ROOT/usr/lib/$TRIPLET/pkgconfig" pkg-config --modversion "$PACKAGE")" = "$UPSTREAM" ]
  # Each finds the driver of its flavour, and the Qt it was built for only.
  for program in "${programs[@]}"; do
    deps=$(LD_LIBRARY_PATH="$LIBDIR" ldd "$program")
    grep -q "libZentor_Electric.so.1 => $LIBDIR/libZentor_Electric.so.1" <<<"$deps" || { echo "$deps"; fail "${program#"$WORK/"} finds another driver"; }
    grep -q "$QT_SO => " <<<"$deps" && ! grep -q "$OTHER_SO" <<<"$deps" || { echo "$deps"; fail "${program#"$WORK/"} loads the wrong Qt"; }
  done
else
  out="$WORK/cmake-cross"
  cmake -S "$EXAMPLE" -B "$out" -G "$GENERATOR" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/$ARCH-toolchain.cmake" \
    -DZENTOR_CROSS_ROOT="$PANEL_ROOT" -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON \
    -DZENTOR_DRIVER="$PACKAGE" -D"${PACKAGE}_DIR=$CMAKE_DIR" >"$out.log" 2>&1 \
    && cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
  grep -q "set(CMAKE_CXX_COMPILER \".*/$TRIPLET-g++\")" "$out"/CMakeFiles/*/CMakeCXXCompiler.cmake \
    || fail "the example was not built by $TRIPLET-g++"
  programs+=("$out/minimal_host")
  echo "  $(file -b "$out/minimal_host" | cut -d, -f1-3)"
  file -b "$out/minimal_host" | grep -Eq "$MACHINE" || fail "the example is not built for $ARCH"
  needed=$(readelf -d "$out/minimal_host" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  grep -qx libZentor_Electric.so.1 <<<"$needed" && grep -qx "$QT_SO" <<<"$needed" \
    && ! grep -qx "$OTHER_SO" <<<"$needed" || { echo "$needed"; fail "the example links the wrong libraries"; }
fi

echo "== the example on the packaged virtual PLC${QEMU:+, under $(basename "$QEMU")}"
for program in "${programs[@]}"; do
  echo "-- ${program#"$WORK/"}"
  run_on_vplc "$program" "$ROOT/usr/bin/zentor-vplc$FLAVOUR" "$LIBDIR"
done

echo "== the packaged host loads the packaged driver of its flavour"
# No library path of ours: the host's run path must find the driver. The
# dynamic linker's trace (LD_DEBUG=libs) tells which files it loaded.
if [ -n "$QEMU" ]; then
  "$QEMU" -L "$PANEL_ROOT" -E LD_DEBUG=libs \
    -E "LD_LIBRARY_PATH=$PANEL_ROOT/lib/$TRIPLET:$PANEL_ROOT/usr/lib/$TRIPLET" \
    "$ROOT/usr/bin/zentor-host$FLAVOUR" check X17 >"$WORK/host.out" 2>"$WORK/host.debug" || true
else
  LD_DEBUG=libs "$ROOT/usr/bin/zentor-host$FLAVOUR" check X17 >"$WORK/host.out" 2>"$WORK/host.debug" || true
fi
grep -qx 'X17: accepted, register number 15' "$WORK/host.out" || { cat "$WORK/host.out" "$WORK/host.debug"; fail "packaged host"; }
loaded=$(sed -n 's/.*calling init: \(.*libZentor_Electric\.so\.1\)$/\1/p' "$WORK/host.debug" | head -1)
echo "  zentor-host$FLAVOUR check X17: accepted; driver loaded from ${loaded#"$ROOT/"}"
[ "$(readlink -f "$loaded")" = "$(readlink -f "$LIBDIR/libZentor_Electric.so.1")" ] || fail "the packaged host loaded $loaded"
grep -q "calling init: .*$QT_SO" "$WORK/host.debug" && ! grep -q "calling init: .*$OTHER_SO" "$WORK/host.debug" \
  || fail "the packaged host loaded the wrong Qt"

if [ "$SERVE" = 1 ]; then
  echo "== the packaged serve"
  # A second or so on its built-in PLC: it binds, reads D0 and ends well.
  "$ROOT/usr/bin/zentor-host$FLAVOUR" serve D0 --listen 127.0.0.1:0 --duration 1.5 \
    >"$WORK/serve.out" 2>"$WORK/serve.err" || { cat "$WORK/serve.out" "$WORK/serve.err"; fail "packaged serve"; }
  grep -q '^serve: the page is at http://127\.0\.0\.1:[0-9]*/$' "$WORK/serve.out" \
    && grep -q '^summary: [1-9][0-9]* frames sent' "$WORK/serve.err" || { cat "$WORK/serve.out" "$WORK/serve.err"; fail "packaged serve"; }
  echo "  zentor-host$FLAVOUR serve: $(head -1 "$WORK/serve.out"); $(grep -o '^summary: [0-9]* frames sent' "$WORK/serve.err")"
fi

echo "== lintian"
if command -v lintian >/dev/null 2>&1; then
  # Default severity: every error and warning shown fails; what stays is
  # overridden in cmake/debian/*.lintian-overrides.in, with its reason.
  rc=0
  lintian "${ALL[@]}" >"$WORK/lintian.out" 2>&1 || rc=$?
  grep -v 'running with root privileges' "$WORK/lintian.out" || true
  [ "$rc" -eq 0 ] && ! grep -Eq '^[EW]: ' "$WORK/lintian.out" || fail "lintian: exit status $rc"
  echo "  lintian $(lintian --version | awk '{print $2}'): clean"
else
  echo "SKIP lintian: not installed (scripts/deps.sh base installs it)"
fi
echo "packages $ARCH Qt $QT: $(for p in "${ALL[@]}"; do basename "$p"; done | tr '\n' ' ')checked"
