#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The driver at work without a PLC or an HMI runtime: installs what the build
# needs (on a fresh Debian 12 machine, as root), builds the library and the
# command-line host, and runs the main job against the built-in virtual PLC
# over a real pseudo-terminal: a small project's variables polled with moving
# values, writes confirmed by the PLC and read back, the line summary.
#
#   scripts/demo.sh
#
# Environment:
#   BUILD_DIR   build folder (default: build-demo/ in the source tree)
#   SKIP_DEPS=1 do not touch apt
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$SRC_DIR/build-demo}
PROJECT=$SRC_DIR/tools/sample-project.txt

say() { printf '\n==> %s\n' "$*"; }

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  say "packages the build needs"
  "$SRC_DIR/scripts/deps.sh" base
fi

say "building the driver and the command-line host (Release, $BUILD_DIR)"
cmake -S "$SRC_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=ON >/dev/null
cmake --build "$BUILD_DIR" --target zentor-host -- -j "$(nproc)" | tail -n 1
HOST=$BUILD_DIR/tools/zentor-host
# The summaries go to stderr; one stream keeps them next to their run.
host() { "$HOST" "$@" 2>&1; }
start=$SECONDS

say "the project's variables ($PROJECT)"
grep -v '^#' "$PROJECT" | sed '/^$/d'

say "how the driver groups them into block reads, and what one pass costs at 9600 baud"
host plan --project "$PROJECT"

say "polling the project for 4 s; D0 counts and M0 toggles on the PLC; D100 and Y0 are written after the first pass"
host watch --project "$PROJECT" --vplc-animate --duration 4 --interval 700 \
  --write D100=1234 --write Y0=1

say "a write of four registers and a 32-bit counter, acknowledged by the PLC and read back"
host write D102=11,22,33,44 32CV200=100000

say "one read with every frame on the line shown"
host read D0:2 M0:4 --trace

say "an address the PLC does not have, in both languages"
host check D9000 --lang en || true
host check D9000 --lang zh || true

say "demo done in $((SECONDS - start)) s (after the build); try: $HOST --help"
