#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The minimal host of examples/, as an integrator builds it: against the
# driver installed from the build into a scratch prefix, with -Wall -Wextra
# -Werror, by g++ and by clang++, through find_package(Zentor_Electric) and
# through pkg-config. Each build runs against the virtual PLC; one runs
# against a line that echoes, adds noise, refuses with a lone NAK and answers
# late, which judges its polling loop.
#   check_example.sh BUILD_DIR GENERATOR VPLC LINE_PEER [FLAVOUR]
# FLAVOUR is the suffix of the Qt 6 build's names (-qt6), empty for Qt 5.
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
GENERATOR=$2
VPLC=$3
PEER=$4
PACKAGE=Zentor_Electric${5:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
WORK=$(mktemp -d)
# shellcheck source=lib.sh
. "$HERE/lib.sh"
trap 'stop_background; rm -rf "$WORK"' EXIT

# The library and the development files only: what a host needs.
for component in runtime development; do
  cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" --component "$component" >/dev/null
done
LIBDIR=$(dirname "$(find "$WORK/prefix" -name libZentor_Electric.so.1)")
PCDIR=$(dirname "$(find "$WORK/prefix" -name "$PACKAGE.pc")")

programs=()
for cxx in $(compilers); do
  build_with_cmake "$cxx" "$WORK/cmake-$cxx" -DCMAKE_PREFIX_PATH="$WORK/prefix" -DZENTOR_DRIVER="$PACKAGE"
  build_with_pkg_config "$cxx" "$WORK/pc-$cxx" "$PCDIR"
  programs+=("$WORK/cmake-$cxx/minimal_host" "$WORK/pc-$cxx")
done
for program in "${programs[@]}"; do
  echo "== ${program#"$WORK/"} on the virtual PLC"
  run_on_vplc "$program" "$VPLC" "$LIBDIR"
done

# run_on_peer TIMEOUT_MS: the example with that reply time-out (and quiet
# time) against the scripted line, whose own time-out is 1000 ms.
run_on_peer() {
  local link="$WORK/ttyPeer" pp rc=0
  "$PEER" --link "$link" --timeout-ms 1000 --script echo,noise,nak,late,echo,noise >"$WORK/peer.out" 2>&1 &
  pp=$!
  background+=("$pp")
  wait_for_link "$link"
  LD_LIBRARY_PATH="$LIBDIR" "${programs[0]}" "$link" 9600 "$1" >"$WORK/run.out" 2>&1 || rc=$?
  kill "$pp"
  wait "$pp" || true
  background=()
  sed 's/^/  /' "$WORK/run.out" "$WORK/peer.out"
  return "$rc"
}

# Echo and noise are dropped (those replies are good), the lone NAK is the
# one refused reply and ends the wait at once, the late reply costs a
# time-out (and the probes that get the host back in step may wait behind it
# too), and no frame that could take the late reply goes out before the host
# is back in step.
echo "== on a line with echo, noise, a NAK and a late reply"
run_on_peer 1000
grep -Eq '^line: [0-9]+ frames, [0-9]+ good, 1 refused, [1-9][0-9]* timed out, [0-9]+ abandoned,' "$WORK/run.out"
grep -qx 'write D100 = 1234: confirmed by the PLC' "$WORK/run.out"
grep -qx "peer: [0-9]* requests, 6 scripted, 0 violations" "$WORK/peer.out"

# The judge can fail: a host that sends a frame of the late reply's length
# right after its time-out, without getting back in step, is caught.
echo "== a host that does not get back in step (must be caught)"
link="$WORK/ttyPeer"
"$PEER" --link "$link" --timeout-ms 200 --script late >"$WORK/peer.out" 2>&1 &
pp=$!
background+=("$pp")
wait_for_link "$link"
exec 3<>"$link"
printf '\00201511C0002\00300' >&3   # D0, answered late
sleep 0.25
printf '\00201511CC802\0031B' >&3   # D100, the same reply length
sleep 0.6
exec 3>&-
kill "$pp"
wait "$pp" || true
background=()
sed 's/^/  /' "$WORK/peer.out"
grep -Eq '^peer: [0-9]+ requests, 1 scripted, [1-9][0-9]* violations' "$WORK/peer.out"
echo "example: built with $(compilers 2>/dev/null | tr '\n' ' ')and run"
