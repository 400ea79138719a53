#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reliability runs: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency stress under ThreadSanitizer,
# every fuzz target for a bounded time, the fault soak (under ASan with
# LeakSanitizer, in a plain build for the resident size, and under valgrind),
# and the line soak: the command-line host against a virtual PLC whose every
# answer draws a fault, each value and write checked against its memory.
# Prints the figures at the end and keeps them in BUILD_ROOT/summary.txt.
#
#   scripts/reliability.sh [--quick] [STAGE...]   (default: every stage)
#   scripts/reliability.sh --list
#
# Stages: deps asan tsan fuzz soak line-soak summary. --quick makes every run
# short (fuzzing 10 s a target, smaller soak and stress, a 2-minute line
# soak) for a local check.
# Two more run only when named: coverage (llvm-cov's figures over the
# corpora the fuzz stage grew) and corpus (the committed seeds refreshed,
# minimised, from those corpora), for instance after a long run:
#   FUZZ_SECONDS=1800 scripts/reliability.sh deps fuzz coverage corpus
#
# Fuzzing runs each target for FUZZ_SECONDS on one core, as many targets at
# a time as there are JOBS. A long run (FUZZ_SECONDS of 600 or more, or
# FUZZ_FORK set) runs the targets one after another, each on FUZZ_FORK
# cores (default: all) with libFuzzer's -fork, goes on past findings and
# fails at the end if there were any:
#   FUZZ_SECONDS=1800 scripts/reliability.sh deps fuzz
#
# Environment:
#   BUILD_ROOT     folder for the builds and results (default: build-reliability
#                  beside the sources); each build has a folder of its own in it
#   JOBS           parallel compile and test jobs (default: nproc)
#   FUZZ_SECONDS   seconds per fuzz target (default 60, --quick 10)
#   FUZZ_FORK      workers per target in a long run (default: nproc)
#   FUZZ_TARGETS   the fuzz targets to run, separated by blanks (default: all)
#   LINE_SOAK_SECONDS  length of the line soak (default 600, --quick 120)
#   LINE_SOAK_SEED     its seed (default 1)
#   SKIP_DEPS=1    do not touch apt
set -euo pipefail

SRC_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
# shellcheck source-path=SCRIPTDIR source=lib/stages.sh
. "$SRC_DIR/scripts/lib/stages.sh"

QUICK=0
args=()
for a in "$@"; do
  case "$a" in
    --quick) QUICK=1 ;;
    *) args+=("$a") ;;
  esac
done

BUILD_ROOT=${BUILD_ROOT:-$SRC_DIR/build-reliability}
ASAN_DIR=$BUILD_ROOT/asan
TSAN_DIR=$BUILD_ROOT/tsan
FUZZ_DIR=$BUILD_ROOT/fuzz
PLAIN_DIR=$BUILD_ROOT/plain
COVERAGE_DIR=$BUILD_ROOT/coverage
RESULTS=$BUILD_ROOT/results

if [ "$QUICK" = 1 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-10}
  SOAK_TRANSACTIONS=100000
  VALGRIND_TRANSACTIONS=20000
  STRESS_ITERATIONS=1000
  LINE_SOAK_SECONDS=${LINE_SOAK_SECONDS:-120}
else
  FUZZ_SECONDS=${FUZZ_SECONDS:-60}
  SOAK_TRANSACTIONS=1000000
  VALGRIND_TRANSACTIONS=100000
  STRESS_ITERATIONS=4000
  LINE_SOAK_SECONDS=${LINE_SOAK_SECONDS:-600}
fi
ALL_FUZZ_TARGETS=(fuzz_replies fuzz_addresses fuzz_host_calls fuzz_edges fuzz_line_discipline fuzz_request_splitter
  fuzz_project_file fuzz_capture)
read -r -a FUZZ_TARGETS <<<"${FUZZ_TARGETS:-${ALL_FUZZ_TARGETS[*]}}"
if [ -n "${FUZZ_FORK:-}" ] || [ "$FUZZ_SECONDS" -ge 600 ]; then
  FUZZ_FORK=${FUZZ_FORK:-$(nproc)}
else
  FUZZ_FORK=0
fi

# Sanitizer reports end the run; leaks are checked at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# shellcheck disable=SC2034 # read by run_stages
STAGES=(deps asan tsan fuzz soak line-soak summary)

mkdir -p "$RESULTS"

# Seconds each stage took, for the summary.
note_time() {
  printf '%s %s\n' "$1" "$2" >>"$RESULTS/times.txt"
}

stage_deps() {
  if [ "${SKIP_DEPS:-0}" = 1 ]; then
    log "SKIP_DEPS=1: not installing packages"
    return
  fi
  "$SRC_DIR/scripts/deps.sh" base sanitize fuzz coverage valgrind
}

# The whole suite (unit, host, sim, stress, e2e) built with ASan and UBSan;
# the soak runs in its own stage with more transactions. The layout checks
# only run the compiler and have nothing to sanitize.
LSAN_TRACER_CRASH='e2e\.Unplug\.TheBuiltInVirtualPlcUnpluggedByPlan'
stage_asan() {
  local start=$SECONDS
  configure_build "$ASAN_DIR" -DZENTOR_SANITIZE=address,undefined \
    -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON >"$RESULTS/asan-configure.log"
  cmake --build "$ASAN_DIR" -j "$JOBS"
  run_ctest "$ASAN_DIR" -LE soak -E "^abi\\.|^$LSAN_TRACER_CRASH\$" | tee "$RESULTS/asan-ctest.log"
  # LeakSanitizer's own tracer (gcc 12's) crashes at exit in this test
  # ("Tracer caught signal 11" while it walks the main thread's dynamic TLS
  # after the built-in PLC's pty was replaced); ASan and UBSan still check it.
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" run_ctest "$ASAN_DIR" -R "^$LSAN_TRACER_CRASH\$" |
    tee -a "$RESULTS/asan-ctest.log"
  note_time asan $((SECONDS - start))
}

# The concurrency stress in a ThreadSanitizer build: a data race, a lock-order
# inversion or a deadlock (the test's watchdog) fails it.
stage_tsan() {
  local start=$SECONDS
  configure_build "$TSAN_DIR" -DZENTOR_SANITIZE=thread \
    -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON >"$RESULTS/tsan-configure.log"
  cmake --build "$TSAN_DIR" -j "$JOBS" --target stress_tests
  rm -f "$RESULTS/stress.txt"
  TSAN_OPTIONS="suppressions=$SRC_DIR/tests/stress/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
    ZENTOR_STRESS_ITERATIONS=$STRESS_ITERATIONS ZENTOR_STRESS_REPORT="$RESULTS/stress.txt" \
    "$TSAN_DIR/tests/stress/stress_tests" 2>&1 | tee "$RESULTS/tsan-stress.log"
  note_time tsan $((SECONDS - start))
}

# Every fuzz target for FUZZ_SECONDS, starting from the committed seeds; the
# corpus grows in the build folder, never in the sources. A crash, an
# invariant failure, a leak, a time-out (20 s for one input) or running out
# of memory fails the stage and leaves the input in BUILD_ROOT/fuzz/artifacts.
# The build's default target builds every target, the sanitized library and
# the replay hosts (fuzz/<target>_dlopen) included.
stage_fuzz() {
  local start=$SECONDS t pids=() i failed=0
  CC=clang CXX=clang++ configure_build "$FUZZ_DIR" -DZENTOR_BUILD_FUZZ=ON \
    -DZENTOR_SANITIZE=address,undefined -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$RESULTS/fuzz-configure.log"
  cmake --build "$FUZZ_DIR" -j "$JOBS"
  rm -f "$RESULTS/fuzz.txt"
  if [ "$FUZZ_FORK" -gt 0 ]; then
    for t in "${FUZZ_TARGETS[@]}"; do
      fuzz_target "$t" || failed=1
    done
  else
    # One core a target, as many at a time as there are jobs.
    for t in "${FUZZ_TARGETS[@]}"; do
      fuzz_target "$t" &
      pids+=($!)
      if [ ${#pids[@]} -ge "$JOBS" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
      fi
    done
    for i in "${!pids[@]}"; do
      wait "${pids[$i]}" || failed=1
    done
  fi
  note_time fuzz $((SECONDS - start))
  if [ "$failed" -ne 0 ]; then
    log "fuzzing found faults; inputs kept in $FUZZ_DIR/artifacts"
    return 1
  fi
}

# fuzz_target NAME: one target for FUZZ_SECONDS; its figures go to fuzz.txt.
fuzz_target() {
  local t=$1 log rc=0 line execs cov corpus findings rate
  local art=$FUZZ_DIR/artifacts/$t
  mkdir -p "$FUZZ_DIR/corpus/$t" "$art"
  cp -n "$SRC_DIR/fuzz/corpus/$t/"* "$FUZZ_DIR/corpus/$t/"
  log="$RESULTS/$t.log"
  local args=(-max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
    -artifact_prefix="$art/")
  if [ "$FUZZ_FORK" -gt 0 ]; then
    args+=(-fork="$FUZZ_FORK" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    log "fuzzing $t for $FUZZ_SECONDS s on $FUZZ_FORK cores"
  else
    log "fuzzing $t for $FUZZ_SECONDS s"
  fi
  "$FUZZ_DIR/fuzz/$t" "${args[@]}" "$FUZZ_DIR/corpus/$t" >"$log" 2>&1 || rc=$?
  findings=$(find "$art" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$FUZZ_FORK" -gt 0 ]; then
    # The parent's last status line: "#N: cov: C ft: F corp: K exec/s E ...".
    line=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
    execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$line")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  else
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  fi
  corpus=$(find "$FUZZ_DIR/corpus/$t" -type f | wc -l)
  rate=$(( ${execs:-0} / FUZZ_SECONDS ))
  printf '%s executions=%s seconds=%s exec_per_sec=%s workers=%s coverage=%s corpus=%s findings=%s\n' \
    "$t" "${execs:-?}" "$FUZZ_SECONDS" "$rate" "$([ "$FUZZ_FORK" -gt 0 ] && echo "$FUZZ_FORK" || echo 1)" \
    "${cov:-?}" "$corpus" "$findings" | tee -a "$RESULTS/fuzz.txt"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 60 "$log"
    log "$t FAILED (exit $rc, $findings findings); inputs kept in $art:"
    ls -l "$art" >&2
    return 1
  fi
}

# The fault soak three times: under ASan (LeakSanitizer at exit, heap in use
# from the sanitizer's allocator), in a plain build (malloc's count and the
# resident size), and the plain build under valgrind's memcheck.
stage_soak() {
  local start=$SECONDS
  if [ ! -f "$ASAN_DIR/build.ninja" ]; then
    configure_build "$ASAN_DIR" -DZENTOR_SANITIZE=address,undefined \
      -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON >"$RESULTS/asan-configure.log"
  fi
  cmake --build "$ASAN_DIR" -j "$JOBS" --target soak_tests
  configure_build "$PLAIN_DIR" -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON >"$RESULTS/plain-configure.log"
  cmake --build "$PLAIN_DIR" -j "$JOBS" --target soak_tests
  rm -f "$RESULTS"/soak-*.txt

  log "soak under ASan+UBSan+LSan, $SOAK_TRANSACTIONS transactions per mode"
  ZENTOR_SOAK_TRANSACTIONS=$SOAK_TRANSACTIONS ZENTOR_SOAK_REPORT="$RESULTS/soak-asan.txt" \
    "$ASAN_DIR/tests/soak/soak_tests" 2>&1 | tee "$RESULTS/soak-asan.log"

  log "soak in a plain build, $SOAK_TRANSACTIONS transactions per mode"
  ZENTOR_SOAK_TRANSACTIONS=$SOAK_TRANSACTIONS ZENTOR_SOAK_REPORT="$RESULTS/soak-plain.txt" \
    "$PLAIN_DIR/tests/soak/soak_tests" 2>&1 | tee "$RESULTS/soak-plain.log"

  log "soak under valgrind memcheck, $VALGRIND_TRANSACTIONS transactions per mode"
  ZENTOR_SOAK_TRANSACTIONS=$VALGRIND_TRANSACTIONS ZENTOR_SOAK_REPORT="$RESULTS/soak-valgrind.txt" \
    ZENTOR_SOAK_SECONDS=600 valgrind --error-exitcode=9 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    "$PLAIN_DIR/tests/soak/soak_tests" >"$RESULTS/soak-valgrind.log" 2>&1 || {
    tail -n 60 "$RESULTS/soak-valgrind.log"
    return 1
  }
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost' "$RESULTS/soak-valgrind.log" |
    sed 's/^==[0-9]*== *//' | tee "$RESULTS/valgrind.txt"
  note_time soak $((SECONDS - start))
}

# The line soak in a plain build (the host's timing as users meet it): the
# built zentor-host watches and writes a virtual PLC whose every answer
# draws its fault from the whole mix, late by up to 10 s among them, for
# LINE_SOAK_SECONDS; every value shown fresh and every write's outcome is
# checked against the PLC's memory history (tests/soak/LineOracleSoak.cpp).
# Each host run's command, output, trace, capture and history are kept in
# results/line-soak/.
stage_line-soak() {
  local start=$SECONDS
  if [ ! -f "$PLAIN_DIR/build.ninja" ]; then
    configure_build "$PLAIN_DIR" -DZENTOR_BUILD_TESTS=ON -DZENTOR_BUILD_TOOLS=ON >"$RESULTS/plain-configure.log"
  fi
  cmake --build "$PLAIN_DIR" -j "$JOBS" --target line_soak_tests
  rm -rf "$RESULTS/line-soak" "$RESULTS/line-soak.txt"
  log "line soak, $LINE_SOAK_SECONDS s, seed ${LINE_SOAK_SEED:-1}"
  ZENTOR_LINE_SOAK_SECONDS=$LINE_SOAK_SECONDS ZENTOR_LINE_SOAK_SEED=${LINE_SOAK_SEED:-1} \
    ZENTOR_LINE_SOAK_DIR="$RESULTS/line-soak" ZENTOR_LINE_SOAK_REPORT="$RESULTS/line-soak.txt" \
    "$PLAIN_DIR/tests/soak/line_soak_tests" --gtest_filter='LineSoak.*' 2>&1 | tee "$RESULTS/line-soak.log"
  note_time line-soak $((SECONDS - start))
}

# Coverage of the fuzz corpora in BUILD_ROOT/fuzz/corpus (what the fuzz stage
# grew, a long run's above all): every target built with clang's source
# coverage, each corpus run once through its target, one profile, and
# llvm-cov's line and branch figures for the driver (src/) and for the host
# and virtual-PLC code the new targets fuzz, with every line run by no input.
# Not part of the default run.
COVERED_TOOLS=(line/AnswerReader.cpp line/LineDiscipline.cpp tools/ProjectFile.cpp tools/Addresses.cpp tools/ValueTypes.cpp
  sim/RequestSplitter.cpp sim/CaptureFile.cpp sim/ReplayPlan.cpp)
stage_coverage() {
  local start=$SECONDS t objs=() out=$RESULTS/coverage paths=() f
  CC=clang CXX=clang++ configure_build "$COVERAGE_DIR" -DZENTOR_BUILD_FUZZ=ON \
    -DZENTOR_BUILD_TESTS=OFF -DZENTOR_BUILD_TOOLS=OFF \
    "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" >"$RESULTS/coverage-configure.log"
  cmake --build "$COVERAGE_DIR" -j "$JOBS" --target fuzz_all
  rm -rf "$out"
  mkdir -p "$out/profiles"
  for t in "${FUZZ_TARGETS[@]}"; do
    if [ ! -d "$FUZZ_DIR/corpus/$t" ]; then
      log "no corpus for $t in $FUZZ_DIR/corpus: run the fuzz stage first"
      return 1
    fi
    log "coverage of $t: $(find "$FUZZ_DIR/corpus/$t/" -type f | wc -l) inputs"
    LLVM_PROFILE_FILE="$out/profiles/$t.%p.profraw" "$COVERAGE_DIR/fuzz/$t" -runs=0 -timeout=120 \
      -rss_limit_mb=4096 "$FUZZ_DIR/corpus/$t" >"$out/$t.log" 2>&1
    objs+=(-object "$COVERAGE_DIR/fuzz/$t")
  done
  llvm-profdata merge -o "$out/all.profdata" "$out"/profiles/*.profraw
  for f in "${COVERED_TOOLS[@]}"; do
    paths+=("$SRC_DIR/$f")
  done
  coverage_report src "$SRC_DIR/src"
  coverage_report tools "${paths[@]}"
  {
    for f in src tools; do
      printf '%s: ' "$f"
      # The TOTAL row: regions, functions, lines, branches (count, missed, %).
      awk '/^TOTAL/ {printf "lines %s of %s (%s), branches %s of %s (%s)\n", $8-$9, $8, $10, $11-$12, $11, $13}' \
        "$out/$f.report.txt"
    done
  } | tee "$RESULTS/coverage.txt"
  log "per-file figures and unreached lines in $out"
  note_time coverage $((SECONDS - start))
}

# coverage_report NAME PATHS...: llvm-cov's report, and the lines no input ran
# (file:line) from its lcov export.
coverage_report() {
  local name=$1 first
  shift
  first=${objs[1]}
  llvm-cov report "$first" "${objs[@]:2}" -instr-profile="$out/all.profdata" "$@" >"$out/$name.report.txt"
  llvm-cov export -format=lcov "$first" "${objs[@]:2}" -instr-profile="$out/all.profdata" "$@" >"$out/$name.lcov"
  awk -F'[:,]' -v root="$SRC_DIR/" '/^SF:/ {f = substr($0, 4); sub(root, "", f)} /^DA:/ && $3 == 0 {print f ":" $2}' \
    "$out/$name.lcov" >"$out/$name.unreached.txt"
}

# The committed seeds refreshed from BUILD_ROOT/fuzz/corpus: the named seeds
# (fuzz/seeds.py) stay, the others are replaced by the inputs of the grown
# corpus that add coverage to them (libFuzzer's -merge=1). Writes into the
# sources; not part of the default run.
stage_corpus() {
  local t seeds
  for t in "${FUZZ_TARGETS[@]}"; do
    seeds=$SRC_DIR/fuzz/corpus/$t
    find "$seeds" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    "$FUZZ_DIR/fuzz/$t" -merge=1 -timeout=120 -rss_limit_mb=4096 "$seeds" "$FUZZ_DIR/corpus/$t" \
      >"$RESULTS/$t.merge.log" 2>&1
    log "$t: $(find "$seeds" -type f | wc -l) seeds"
  done
}

stage_summary() {
  local f
  {
    echo "reliability figures ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $([ "$QUICK" = 1 ] && echo quick || echo full) run)"
    for f in fuzz.txt coverage.txt stress.txt soak-asan.txt soak-plain.txt soak-valgrind.txt valgrind.txt \
      line-soak.txt; do
      if [ -s "$RESULTS/$f" ]; then
        echo "-- $f"
        cat "$RESULTS/$f"
      fi
    done
    if [ -s "$RESULTS/times.txt" ]; then
      echo "-- stage seconds"
      cat "$RESULTS/times.txt"
    fi
  } | tee "$BUILD_ROOT/summary.txt"
}

if [ "${args[0]:-}" != "--list" ]; then
  rm -f "$RESULTS/times.txt"
fi
run_stages "${args[@]+"${args[@]}"}"
if [ "${args[0]:-}" != "--list" ]; then
  ran=${#args[@]}
  [ "$ran" -gt 0 ] || ran=${#STAGES[@]}
  echo "reliability: $ran passed, 0 failed"
fi
