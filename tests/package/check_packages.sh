#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of this build: cpack makes them from the build folder
# into a scratch folder, and check_debs.sh judges them as a panel gets them
# (unpacked alone, the packaged example built against them and run on the
# packaged virtual PLC, the documents, lintian).
#   check_packages.sh BUILD_DIR GENERATOR QT_MAJOR
# Exit status 77 (skipped) when dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
export GENERATOR=$2
QT=$3
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/deps.sh base installs dpkg-dev)"
    exit 77
  fi
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

(cd "$WORK" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/debs" >"$WORK/cpack.log" 2>&1) \
  || { cat "$WORK/cpack.log"; exit 1; }
ls "$WORK/debs"/*.deb
[ "$(find "$WORK/debs" -maxdepth 1 -name '*.deb' | wc -l)" -eq 3 ]
bash "$HERE/check_debs.sh" "$WORK/debs" "$(dpkg --print-architecture)" "$QT"
