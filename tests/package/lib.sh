# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by check_example.sh and check_packages.sh: building the minimal host
# of examples/ against an installed driver, and running it against the
# virtual PLC. The sourcing script sets WORK (a scratch folder) and SRC (the
# source tree) and calls stop_background at exit.

FLAGS="-Wall -Wextra -Werror"
background=()

stop_background() {
  local p
  for p in "${background[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  background=()
}

# The compilers to build with: g++, and clang++ when it is there.
compilers() {
  echo g++
  if command -v clang++ >/dev/null 2>&1; then
    echo clang++
  else
    echo "SKIP clang++: not installed (scripts/deps.sh base installs it); built with g++ only" >&2
  fi
}

# build_with_cmake CXX OUT_DIR CMAKE_ARGS...: the example's own CMakeLists.txt.
# The driver's header is taken as a user header (not a system one), so that
# any warning it gives fails the build.
build_with_cmake() {
  local cxx=$1 out=$2
  shift 2
  cmake -S "$SRC/examples" -B "$out" -G "$GENERATOR" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON "$@" >"$out.log" 2>&1 || { cat "$out.log"; return 1; }
  cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; return 1; }
}

# build_with_pkg_config CXX OUT PKG_CONFIG_DIR: one command line, as the README
# shows, with the pkg-config package PACKAGE (Zentor_Electric unless set).
build_with_pkg_config() {
  local cxx=$1 out=$2 pcdir=$3 cflags
  cflags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs "${PACKAGE:-Zentor_Electric}")
  # shellcheck disable=SC2086
  "$cxx" -std=c++17 -fPIC $FLAGS "$SRC/examples/minimal_host.cpp" -o "$out" $cflags -pthread
}

# run_program LIBDIR PROGRAM ARGS...: a program with LIBDIR on its library
# path, in place of the shell that calls it (exec): call it in the
# background (its PID is $!) or in a subshell, ( run_program ... ). When QEMU is set (a cross architecture's emulator, e.g.
# qemu-aarch64), the program runs under it with PANEL_ROOT (Debian's
# packages of that architecture, unpacked) as its root for the dynamic
# linker and its libraries.
run_program() {
  local libdir=$1
  shift
  if [ -n "${QEMU:-}" ]; then
    exec "$QEMU" -L "$PANEL_ROOT" -E "LD_LIBRARY_PATH=$libdir:$PANEL_ROOT/lib/$TRIPLET:$PANEL_ROOT/usr/lib/$TRIPLET" "$@"
  else
    LD_LIBRARY_PATH="$libdir" exec "$@"
  fi
}

# wait_for_link PATH: the line a background server makes.
wait_for_link() {
  local i
  for i in $(seq 200); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  echo "no line at $1" >&2
  return 1
}

# run_on_vplc PROGRAM VPLC LIBDIR: the example against the virtual PLC with
# moving values, at 9600 baud: values read, the write confirmed by its notice
# and read back, D0 moving on the screen, and every frame the host counted
# seen by the PLC.
run_on_vplc() {
  local program=$1 vplc=$2 libdir=$3 link="$WORK/ttyPLC" out="$WORK/run.out" vp rc=0
  run_program "$libdir" "$vplc" --link "$link" --animate --pace 9600 --duration 60 >/dev/null 2>"$WORK/vplc.err" &
  vp=$!
  background+=("$vp")
  wait_for_link "$link"
  (run_program "$libdir" "$program" "$link" 9600) >"$out" 2>&1 || rc=$?
  kill "$vp"
  wait "$vp" || true
  background=()
  sed 's/^/  /' "$out"
  [ "$rc" -eq 0 ] || { echo "exit status $rc" >&2; return 1; }
  grep -qx 'cyclic list: 3 blocks' "$out"
  grep -Eqx 'read D0\.\.D3: [0-9]+ 0 0 0' "$out"
  grep -qx 'write D100 = 1234: confirmed by the PLC' "$out"
  grep -qx 'read back D100 = 1234' "$out"
  # D0 counts on the PLC every 100 ms; five screen reads 200 ms apart see it move.
  [ "$(grep '^D0 on the screen:' "$out" | tr ' ' '\n' | tail -n 5 | sort -u | wc -l)" -ge 2 ]
  grep -Eq '^line: [0-9]+ frames, [0-9]+ good, 0 refused, 0 timed out, 0 abandoned[,;]' "$out"
  local frames requests
  frames=$(sed -n 's/^line: \([0-9]*\) frames.*/\1/p' "$out")
  requests=$(sed -n 's/^requests \([0-9]*\) replies \([0-9]*\) .*/\1 \2/p' "$WORK/vplc.err")
  [ "$requests" = "$frames $frames" ] || { echo "host sent $frames frames, PLC saw: $requests" >&2; return 1; }
}
