#!/usr/bin/env bash
# Builds the benchmarks in Release in a build folder of their own, runs them
# all and prints the figures side by side.
#
#   scripts/bench.sh [BUILD_DIR]      (default: build-bench beside the sources)
#
# Every result file stays in BUILD_DIR/bench-results: the Google Benchmark
# JSON, the callgrind outputs, and summary.txt, the table printed at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
out=$build/bench-results
n_instr=${ZB_INSTR_TRANSACTIONS:-20000}

log() { printf 'bench: %s\n' "$*"; }

"$here/scripts/deps.sh" base bench valgrind

log "building in $build (Release)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTOR_BUILD_BENCH=ON -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target zentor_bench zentor_bench_e2e zentor_txn_instr zentor_txn_allocs

rm -rf "$out"
mkdir -p "$out"
b=$build/bench

log "library benchmarks"
"$b/zentor_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/library.json" --benchmark_out_format=json
log "end to end over ptys (about a minute: two paced runs)"
"$b/zentor_bench_e2e" --benchmark_out="$out/e2e.json" --benchmark_out_format=json

log "instructions per transaction (callgrind) and allocations"
count() {  # name, what, functions to collect...
  local name=$1 what=$2
  shift 2
  local toggles=()
  for f in "$@"; do toggles+=("--toggle-collect=$f"); done
  valgrind --tool=callgrind --collect-atstart=no "${toggles[@]}" \
    --callgrind-out-file="$out/callgrind.$name.out" "$b/zentor_txn_instr" "$what" "$n_instr" \
    >"$out/callgrind.$name.log" 2>&1
  callgrind_annotate --inclusive=yes "$out/callgrind.$name.out" >"$out/callgrind.$name.txt" 2>/dev/null
}
count d16 d16 ComCommunication DataCom
count d16long d16long ComCommunication DataCom
count m16 m16 ComCommunication DataCom
count w1 w1 AddListWriteVar ComCommunication DataCom
count modbus modbus modbus_read_registers
for what in d16 d16long m16 w1 modbus io; do
  "$b/zentor_txn_allocs" "$what" 100000 >>"$out/allocations.txt"
done

perf_note="perf stat: not run"
if command -v perf >/dev/null 2>&1; then
  if perf stat -x, -e instructions true 2>&1 | grep -q 'not supported'; then
    perf_note="perf stat: hardware instruction counter not supported on this machine"
  else
    for what in d16 modbus io; do
      perf stat -x, -e instructions:u -o "$out/perf.$what.csv" "$b/zentor_txn_instr" "$what" 1000000 >/dev/null
    done
    perf_note="perf stat: see perf.*.csv"
  fi
fi

{
  echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs online; kernel $(uname -r)"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "$perf_note"
} >"$out/machine.txt"

python3 "$here/bench/summarize.py" "$out" "$n_instr" | tee "$out/summary.txt"
