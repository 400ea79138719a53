#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a scratch prefix and builds an integrator's program
# against it twice: with find_package(Zentor_Electric) and with pkg-config.
#   check_install.sh BUILD_DIR [GENERATOR [FLAVOUR]]
# FLAVOUR is the suffix of the Qt 6 build's names (-qt6), empty for Qt 5.
# The consumer is built with the generator of the build (default Ninja):
# a machine set up for this project need not have make.
set -euo pipefail
BUILD_DIR=$1
GENERATOR=${2:-Ninja}
FLAVOUR=${3:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
LIB=$(find "$WORK/prefix" -name libZentor_Electric.so.1)
test -L "$LIB"
LIBDIR=$(dirname "$LIB")
test -f "$WORK/prefix/include/Zentor_Electric$FLAVOUR/Zentor_Electric.h"

# CMake package.
cmake -S "$HERE/consumer" -B "$WORK/consumer" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$WORK/prefix" \
  -DZENTOR_DRIVER="Zentor_Electric$FLAVOUR" >/dev/null
cmake --build "$WORK/consumer" >/dev/null
LD_LIBRARY_PATH="$LIBDIR" "$WORK/consumer/consumer"

# pkg-config.
PKG_CONFIG_PATH=$(dirname "$(find "$WORK/prefix" -name "Zentor_Electric$FLAVOUR.pc")")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC "$HERE/consumer/main.cpp" -o "$WORK/consumer-pc" $(pkg-config --cflags --libs "Zentor_Electric$FLAVOUR")
LD_LIBRARY_PATH="$LIBDIR" "$WORK/consumer-pc"

# The installed host finds the installed driver by itself.
if [ -x "$WORK/prefix/bin/zentor-host$FLAVOUR" ]; then
  "$WORK/prefix/bin/zentor-host$FLAVOUR" check X17 | grep -qx 'X17: accepted, register number 15'
fi
echo "install: package, pkg-config and installed host work"
