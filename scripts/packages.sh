#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages for the panels and tests each set:
#
#   scripts/packages.sh [amd64|armhf|arm64]...     (none named: all three)
#
# For each architecture and each Qt flavour built for it (amd64 and arm64:
# Qt 5 and Qt 6; armhf: Qt 5) it configures a build with the driver and the
# tools (no tests), cross-built with cmake/ARCH-toolchain.cmake for armhf and
# arm64 against Debian's packages of that architecture unpacked by
# scripts/debroot.sh, makes the three packages with cpack (dependencies
# computed by dpkg-shlibdeps against that architecture's packages) and
# judges them with tests/package/check_debs.sh: the packages unpacked alone,
# the packaged example built against them (with the cross compiler) and run
# against the packaged virtual PLC (under qemu), file and dpkg-deb -I showing
# the architecture, lintian clean at its default severity.
#
# The native (amd64) tools package carries serve (zentor-host serve, on
# cpp-httplib) and recommends libjs-chart.js for its page's trend; the ARM
# ones are built without it.
#
# The .deb files are left in PACKAGES_DIR (default: build-packages/), e.g.
#   libzentor-electric1_1.1.0-1_armhf.deb  libzentor-electric-dev_1.1.0-1_armhf.deb
#   zentor-tools_1.1.0-1_armhf.deb         libzentor-electric1-qt6_1.1.0-1_amd64.deb ...
#
# What it installs (as root, only what is missing; scripts/deps.sh) is
# printed before it starts; the foreign architectures' packages are only
# downloaded and unpacked into the build folder, never installed.
#
# Environment:
#   PACKAGES_DIR        where the .deb files go (default: build-packages/)
#   PACKAGES_BUILD_DIR  build folders and unpacked roots (default:
#                       PACKAGES_DIR/build)
#   PACKAGES_QT         Qt flavours for every architecture named (default:
#                       "5 6" on amd64 and arm64, "5" on armhf)
#   ZENTOR_PACKAGE_MAINTAINER  the packages' Maintainer field (README)
#   ZENTOR_PACKAGE_RELEASE     Debian revision, the -N of the version
#   JOBS, SKIP_DEPS=1   as for scripts/test.sh
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
PACKAGES_DIR=${PACKAGES_DIR:-$SRC_DIR/build-packages}
PACKAGES_BUILD_DIR=${PACKAGES_BUILD_DIR:-$PACKAGES_DIR/build}
# shellcheck source-path=SCRIPTDIR source=lib/stages.sh
. "$SRC_DIR/scripts/lib/stages.sh"
# shellcheck source-path=SCRIPTDIR source=lib/cross.sh
. "$SRC_DIR/scripts/lib/cross.sh"

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 armhf arm64)
native=$(dpkg --print-architecture)
groups=(base)
for arch in "${arches[@]}"; do
  case $arch in
    amd64) [ "$native" = amd64 ] || { echo "packages.sh: amd64 is built on an amd64 machine only" >&2; exit 2; }
           groups+=(qt6 serve) ;;
    armhf) groups+=(arm) ;;
    arm64) groups+=(arm64 qt6) ;;
    *) echo "usage: $0 [amd64|armhf|arm64]..." >&2; exit 2 ;;
  esac
done

flavours_of() {
  if [ -n "${PACKAGES_QT:-}" ]; then
    echo "$PACKAGES_QT"
  elif [ "$1" = amd64 ] || [ "$1" = arm64 ]; then
    echo 5 6
  else
    echo 5
  fi
}

mapfile -t groups < <(printf '%s\n' "${groups[@]}" | awk '!seen[$0]++')
log "packages for: ${arches[*]}"
log "installs, when missing (scripts/deps.sh ${groups[*]}): $("$SRC_DIR/scripts/deps.sh" --print "${groups[@]}")"
for arch in "${arches[@]}"; do
  if [ "$arch" != "$native" ]; then
    log "downloads Debian's $arch packages of Qt $(flavours_of "$arch" | sed 's/ / and /') (core, serial port), GoogleTest and the libraries they need, unpacked into $PACKAGES_BUILD_DIR/root-$arch* (not installed)"
  fi
done
if [ "${SKIP_DEPS:-0}" = 1 ]; then
  log "SKIP_DEPS=1: not installing packages"
else
  "$SRC_DIR/scripts/deps.sh" "${groups[@]}"
fi

mkdir -p "$PACKAGES_DIR" "$PACKAGES_BUILD_DIR"
PACKAGES_DIR=$(cd "$PACKAGES_DIR" && pwd)
PACKAGES_BUILD_DIR=$(cd "$PACKAGES_BUILD_DIR" && pwd)
maintainer=()
if [ -n "${ZENTOR_PACKAGE_MAINTAINER:-}" ]; then
  maintainer+=(-DZENTOR_PACKAGE_MAINTAINER="$ZENTOR_PACKAGE_MAINTAINER")
fi
if [ -n "${ZENTOR_PACKAGE_RELEASE:-}" ]; then
  maintainer+=(-DZENTOR_PACKAGE_RELEASE="$ZENTOR_PACKAGE_RELEASE")
fi

# package ARCH QT: one set of three packages, built and checked.
package() {
  local arch=$1 qt=$2 build=$PACKAGES_BUILD_DIR/$1-qt$2 root="" cross=() start=$SECONDS
  if [ "$arch" != "$native" ]; then
    root=$PACKAGES_BUILD_DIR/root-$arch
    if [ "$qt" != 5 ]; then
      root=$root-qt$qt
    fi
    cross_root "$arch" "$root" "$qt"
    root=$root/root
    cross=(-DCMAKE_TOOLCHAIN_FILE="$SRC_DIR/cmake/$arch-toolchain.cmake" -DZENTOR_CROSS_ROOT="$root")
  else
    # The native tools carry serve, whatever the machine had installed
    # before: a build without cpp-httplib fails rather than leaving it out.
    cross=(-DZENTOR_BUILD_SERVE=ON)
  fi
  log "$arch, Qt $qt: configure and build in $build"
  configure_build "$build" "${cross[@]}" -DZENTOR_QT_MAJOR="$qt" \
    -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=ON "${maintainer[@]}" >"$build.log" 2>&1 \
    || { cat "$build.log"; return 1; }
  cmake --build "$build" -j "$JOBS" >>"$build.log" 2>&1 || { tail -50 "$build.log"; return 1; }
  rm -rf "$build/debs"
  (cd "$build" && cpack --config CPackConfig.cmake -B "$build/debs") >>"$build.log" 2>&1 \
    || { tail -50 "$build.log"; return 1; }
  local debs=("$build"/debs/*.deb)
  [ ${#debs[@]} -eq 3 ] || { echo "packages.sh: cpack made ${#debs[@]} packages, not 3" >&2; return 1; }
  cp "${debs[@]}" "$PACKAGES_DIR/"
  log "$arch, Qt $qt: $(basename -a "${debs[@]}" | tr '\n' ' ')"
  GENERATOR=Ninja bash "$SRC_DIR/tests/package/check_debs.sh" "$build/debs" "$arch" "$qt" "$root"
  log "$arch, Qt $qt: packages built and checked in $((SECONDS - start)) s"
}

total=$SECONDS
for arch in "${arches[@]}"; do
  for qt in $(flavours_of "$arch"); do
    package "$arch" "$qt"
  done
done
log "packages.sh: in $PACKAGES_DIR after $((SECONDS - total)) s:"
find "$PACKAGES_DIR" -maxdepth 1 -name '*.deb' -printf '    %f\n' | sort
