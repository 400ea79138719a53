# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the stage scripts (test.sh, arm.sh): logging, running named
# stages with timing, and the common build and test commands.
# The sourcing script sets SRC_DIR and JOBS, defines stage_NAME functions and
# lists their names in STAGES.

log() { printf '==> %s\n' "$*"; }

# configure_build DIR [CMAKE_ARGS...]: Ninja, RelWithDebInfo unless overridden.
configure_build() {
  local dir=$1
  shift
  cmake -S "$SRC_DIR" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# run_ctest DIR [CTEST_ARGS...]: every test of the folder, in parallel; a
# folder without any test fails.
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$JOBS" \
    --timeout "${CTEST_TIMEOUT:-600}" "$@"
}

_stages_report_failure() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "${CURRENT_STAGE:-}" ]; then
    echo "==> $(basename "$0"): stage $CURRENT_STAGE FAILED (exit $rc)" >&2
  fi
}

# run_stages [--list | STAGE...]: the given stages (default: all of STAGES)
# in order; stops at the first that fails and names it.
run_stages() {
  local stages=("$@") s start total_start=$SECONDS
  if [ "${1:-}" = "--list" ]; then
    # shellcheck disable=SC2153 # set by the sourcing script
    printf '%s\n' "${STAGES[@]}"
    return
  fi
  [ ${#stages[@]} -gt 0 ] || stages=("${STAGES[@]}")
  for s in "${stages[@]}"; do
    if ! declare -F "stage_$s" >/dev/null; then
      echo "$(basename "$0"): no stage '$s' (stages: ${STAGES[*]})" >&2
      exit 2
    fi
  done
  trap _stages_report_failure EXIT
  for s in "${stages[@]}"; do
    CURRENT_STAGE=$s
    log "stage $s"
    start=$SECONDS
    "stage_$s"
    log "stage $s done in $((SECONDS - start)) s"
  done
  CURRENT_STAGE=
  log "$(basename "$0"): all stages passed in $((SECONDS - total_start)) s: ${stages[*]}"
}
