#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in Release in a build folder of their own, runs them
# all and prints the figures side by side with the goals.
#
#   scripts/bench.sh [BUILD_DIR]      (default: build-bench beside the sources)
#
# Every result file stays in BUILD_DIR/bench-results: the Google Benchmark
# JSON, the callgrind outputs and their annotations (read in full), the
# allocation and memory counts, the example host's run, the armhf counts
# (arm.*.json), and summary.txt, the table printed at the end.
#
# The armhf counts: the library cross-built in Release for 32-bit ARM
# (Debian armhf) in BUILD_DIR-armhf, bench/arm_count.cpp beside it against
# Debian's armhf libmodbus (unpacked with Qt 5 into BUILD_DIR-armhf/root by
# scripts/debroot.sh), each job run under qemu-arm with one instruction per
# translation block and every block logged; bench/arm_count.py counts the
# instructions between the program's markers.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
out=$build/bench-results
n_instr=${ZB_INSTR_TRANSACTIONS:-20000}
n_rebuild=${ZB_INSTR_REBUILDS:-5}
n_ms100k=${ZB_INSTR_MS100K:-200}
n_arm=${ZB_ARM_JOBS:-2000}
armhf=$build-armhf

log() { printf 'bench: %s\n' "$*"; }

"$here/scripts/deps.sh" base bench valgrind arm

log "building in $build (Release)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTOR_BUILD_BENCH=ON -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target zentor_bench zentor_bench_e2e zentor_bench_peer zentor_txn_instr \
  zentor_txn_allocs zentor_thread_usage zentor-vplc Zentor_Electric zentor_line

rm -rf "$out"
mkdir -p "$out"
b=$build/bench

log "library benchmarks"
"$b/zentor_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/library.json" --benchmark_out_format=json
log "the peer on an in-memory line"
"$b/zentor_bench_peer" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/peer.json" --benchmark_out_format=json
log "end to end over ptys (about half a minute: two paced runs)"
"$b/zentor_bench_e2e" --benchmark_out="$out/e2e.json" --benchmark_out_format=json

# The example host of the integration guide, built as a user builds it
# against the driver, polling the virtual PLC paced at 115200 baud; each of
# its threads reports what it cost as it ends.
log "the example host against the paced virtual PLC"
g++ -std=c++17 -O2 -fPIC "$here/examples/minimal_host.cpp" -o "$out/minimal_host" -I"$here/src/driver" \
  -I"$here/line" $(pkg-config --cflags Qt5Core) "$build/src/libZentor_Electric.so.1" \
  "$build/line/libZentor_ElectricLine.a" $(pkg-config --libs Qt5Core) -pthread -Wl,-rpath,"$build/src"
"$build/sim/zentor-vplc" --link "$out/ttyPLC" --animate --pace 115200 --duration 60 \
  >/dev/null 2>"$out/example-vplc.txt" &
vplc=$!
for _ in $(seq 100); do [ -e "$out/ttyPLC" ] && break; sleep 0.05; done
ZB_THREAD_USAGE="$out/example-threads.txt" LD_PRELOAD="$b/libzentor_thread_usage.so" \
  "$out/minimal_host" "$out/ttyPLC" 115200 >"$out/example.txt" 2>&1 || log "the example host failed: see $out/example.txt"
kill "$vplc" 2>/dev/null || true
wait "$vplc" 2>/dev/null || true

log "instructions (callgrind) and allocations"
# count NAME FUNCTION PROGRAM ARGS...: collects inside FUNCTION only (for
# zb_measured: the measured repetitions, after an uncollected warm-up); every
# function annotated, inclusive (.txt) and self (.self.txt) counts.
count() {
  local name=$1 function=$2
  shift 2
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$function" \
    --callgrind-out-file="$out/callgrind.$name.out" "$@" >"$out/callgrind.$name.log" 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.$name.out" \
    >"$out/callgrind.$name.txt" 2>/dev/null
  callgrind_annotate --threshold=100 "$out/callgrind.$name.out" >"$out/callgrind.$name.self.txt" 2>/dev/null
}
for what in d16 d16long m16 w1 d16job getd16 msread10 msstore10; do
  count "$what" zb_measured "$b/zentor_txn_instr" "$what" "$n_instr"
done
# Behind 100,000 blocks every access reads them all: fewer repetitions.
for what in msread100k msstore100k; do
  count "$what" zb_measured "$b/zentor_txn_instr" "$what" "$n_ms100k"
done
for what in rebuild10k rebuild100k; do
  count "$what" zb_measured "$b/zentor_txn_instr" "$what" "$n_rebuild"
done
count peer zb_measured "$b/zentor_bench_peer" --count "$n_instr"
# The peer on the socketpair, collected inside its call only (its warm-up
# calls too): the libc system-call wrappers it calls there are its line.
count modbus modbus_read_registers "$b/zentor_txn_instr" modbus "$n_instr"
for what in d16 d16long m16 w1 d16job modbus io; do
  "$b/zentor_txn_allocs" "$what" 100000 >>"$out/allocations.txt"
done
"$b/zentor_txn_allocs" memory-addlist 1000000 >"$out/memory.txt"
"$b/zentor_txn_allocs" memory-rebuild 1000000 >>"$out/memory.txt"

log "armhf: Qt 5 and libmodbus for armhf, the library cross-built in Release, counted under qemu-arm"
root=$armhf/root
"$here/scripts/debroot.sh" armhf "$armhf" qtbase5-dev qt5-qmake libmodbus-dev \
  --deps libqt5core5a --deps libmodbus5 >/dev/null
mkdir -p "$root/usr/lib/qt5"
ln -sfn /usr/lib/qt5/bin "$root/usr/lib/qt5/bin"
cmake -S "$here" -B "$armhf/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/armhf-toolchain.cmake" -DZENTOR_ARMHF_ROOT="$root" \
  -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$armhf/build" --target Zentor_Electric
armlib=$root/usr/lib/arm-linux-gnueabihf
qtinc=$root/usr/include/arm-linux-gnueabihf/qt5
arm-linux-gnueabihf-g++ -std=c++17 -O2 "$here/bench/arm_count.cpp" -o "$armhf/arm_count" \
  -I"$here/src" -I"$here/tests/support" -I"$here/bench" -I"$qtinc" -I"$qtinc/QtCore" \
  -I"$root/usr/include/modbus" -I"$root/usr/include" -L"$armlib" \
  -Wl,-rpath-link,"$armlib" -Wl,-rpath-link,"$root/lib/arm-linux-gnueabihf" \
  "$armhf/build/src/libZentor_Electric.so.1" -lQt5Core -lmodbus
fifo=$armhf/qemu.log
rm -f "$fifo"
mkfifo "$fifo"
for what in d16 d16job modbus; do
  python3 "$here/bench/arm_count.py" "$armhf/arm_count" "$out/arm.$what.maps" "$n_arm" \
    arm-linux-gnueabihf-nm --top 40 <"$fifo" >"$out/arm.$what.json" &
  counter=$!
  qemu-arm -L /usr/arm-linux-gnueabihf \
    -E LD_LIBRARY_PATH="$armhf/build/src:$armlib:$root/lib/arm-linux-gnueabihf" \
    -singlestep -d exec,nochain -D "$fifo" "$armhf/arm_count" "$what" "$n_arm" "$out/arm.$what.maps" \
    >"$out/arm.$what.log"
  wait "$counter"
done
rm -f "$fifo"

perf_note="perf stat: not run"
if command -v perf >/dev/null 2>&1; then
  if perf stat -x, -e instructions:u true 2>&1 | grep -q 'not supported'; then
    perf_note="perf stat: no hardware instruction counter on this machine; instructions from callgrind only"
  else
    for what in d16 d16job modbus; do
      perf stat -x, -e instructions:u -o "$out/perf.$what.csv" "$b/zentor_txn_instr" "$what" 1000000 >/dev/null
    done
    perf_note="perf stat: see perf.*.csv (whole programs, set-up included)"
  fi
fi

{
  echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs online; kernel $(uname -r)"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "$perf_note"
} >"$out/machine.txt"

python3 "$here/bench/summarize.py" "$out" "$n_instr" "$n_rebuild" | tee "$out/summary.txt"
