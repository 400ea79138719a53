#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test. On a fresh Debian 12 machine as root
# it first installs what the build needs.
#
#   scripts/test.sh                run every stage, in order
#   scripts/test.sh STAGE...       run only these stages (e.g. build test)
#   scripts/test.sh --list         print the stages
#
# Environment:
#   BUILD_DIR      build folder (default: build/ in the source tree)
#   JOBS           parallel compile and test jobs (default: nproc)
#   CTEST_TIMEOUT  seconds one test may take (default: 600)
#   SKIP_DEPS=1    do not touch apt (the deps stage does nothing)
#   QT_MAJOR       Qt to build against, 5 (default) or 6 (the Qt 6 flavour;
#                  deps installs scripts/deps.sh qt6 too)
#
# A stage is a function stage_NAME listed in STAGES. A new stage (a sanitizer
# build, fuzzing, a soak run) is one more function and one more name in
# STAGES; a build of its own takes a folder of its own under BUILD_DIR's
# parent, with configure_build and run_ctest (scripts/lib/stages.sh).
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$SRC_DIR/build}
JOBS=${JOBS:-$(nproc)}
QT_MAJOR=${QT_MAJOR:-5}
# shellcheck source-path=SCRIPTDIR source=lib/stages.sh
. "$SRC_DIR/scripts/lib/stages.sh"

# shellcheck disable=SC2034 # read by run_stages
STAGES=(deps i386_headers configure build test)

stage_deps() {
  if [ "${SKIP_DEPS:-0}" = 1 ]; then
    log "SKIP_DEPS=1: not installing packages"
    return
  fi
  # web: serve's server library, the chart library and the browser test's
  # Chromium, its driver and Selenium.
  local groups=(base abi web)
  if [ "$QT_MAJOR" = 6 ]; then
    groups+=(qt6)
  fi
  "$SRC_DIR/scripts/deps.sh" "${groups[@]}"
}

# Debian's i386 Qt 5 headers for the i386 layout check (tests/abi).
stage_i386_headers() {
  "$SRC_DIR/scripts/debroot.sh" i386 "$BUILD_DIR/debroot-i386" qtbase5-dev
}

stage_configure() {
  configure_build "$BUILD_DIR" -DZENTOR_QT_MAJOR="$QT_MAJOR" -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON \
    -DZENTOR_BUILD_SERVE=ON \
    -DZENTOR_ABI_I386_ROOT="$BUILD_DIR/debroot-i386/root"
}

stage_build() {
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

# Every test: unit, host, sim, e2e, serve (its page in headless Chromium),
# and the abi layout checks (with i386).
stage_test() {
  run_ctest "$BUILD_DIR"
}

run_stages "$@"
