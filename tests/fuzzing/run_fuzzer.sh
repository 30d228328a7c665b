#!/usr/bin/env bash
# One bounded libFuzzer run for SECONDS (or $ONDREL_FUZZ_SECONDS) from the
# target's committed inputs (INPUTS: seeds/ and regressions/, only read) and
# from what earlier runs in this build folder found interesting (WORK/corpus).
# Further folders (read only) may follow the options.
#
# With --foreign=LIBRARY the run goes on after a failure (libFuzzer's fork
# mode, $ONDREL_FUZZ_JOBS workers, default 1) and afterwards replays each
# failing input alone: one whose stacks all start inside LIBRARY (a library
# whose faults on damaged input cannot be mended here, foreign_fault.py) is
# moved with its report to WORK/foreign/ and does not fail the run; one that
# does not fail again goes to WORK/unreproduced/; any other stays in
# WORK/artifacts/ and fails it.
# usage: run_fuzzer.sh [--foreign=LIBRARY] PROGRAM WORK SECONDS INPUTS [LIBFUZZER_OPTION...] [FOLDER...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
foreign=
if [[ "${1:-}" == --foreign=* ]]; then
  foreign=${1#--foreign=}
  shift
fi
program=$1
work=$2
seconds=${ONDREL_FUZZ_SECONDS:-$3}
inputs=$4
shift 4
options=()
folders=()
for a in "$@"; do
  case $a in
    -*) options+=("$a") ;;
    *) folders+=("$a") ;;
  esac
done
mkdir -p "$work/corpus" "$work/artifacts"
cd "$work"
mode=()
if [ -n "$foreign" ]; then
  mode=(-fork="${ONDREL_FUZZ_JOBS:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
status=0
# libFuzzer writes what it finds into the first folder only: the working one.
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${options[@]}" \
  "${mode[@]}" "$work/corpus" "$inputs" "${folders[@]}" 2>&1 | tee "$work/run.log" || status=$?
if [ -n "$foreign" ]; then
  # Fork mode ends with the exit code of the last failed job: what counts is
  # that it ran to its end, and then the sorting below.
  if grep -q '^INFO: exiting: ' "$work/run.log"; then status=0; fi
  mkdir -p "$work/foreign" "$work/unreproduced"
  for input in "$work"/artifacts/{crash,timeout,oom,leak}-*; do
    [[ -f "$input" && "$input" != *.log ]] || continue
    # An input that ran out of memory is replayed with a limit on one
    # allocation (128 MiB) that the sanitizer checks before it allocates, so
    # that the report shows the stack of what asked for it.
    asan=${ASAN_OPTIONS:-}
    [[ $(basename "$input") == oom-* ]] && asan="${asan:+$asan:}max_allocation_size_mb=128"
    ASAN_OPTIONS=$asan "$program" "${options[@]}" "$input" >"$input.log" 2>&1 || true
    sort=0
    python3 "$here/foreign_fault.py" "$foreign" <"$input.log" >"$input.why" || sort=$?
    case $sort in
      0) mv "$input" "$input.log" "$work/foreign/"; rm -f "$input.why" ;;
      2) mv "$input" "$input.log" "$work/unreproduced/"; rm -f "$input.why" ;;
      *) echo "$(basename "$input"): $(cat "$input.why")" >&2; rm -f "$input.why"; status=1 ;;
    esac
  done
  echo "Failures inside $foreign: $(ls "$work/foreign" | grep -vc '\.log$' || true) in $work/foreign/" \
    "(not reproduced: $(ls "$work/unreproduced" | grep -vc '\.log$' || true))."
fi
if [ "$status" -ne 0 ]; then
  echo "The fuzzer failed on the input saved in $work/artifacts/ (crash-*, timeout-*, oom-*, leak-*)." >&2
  echo "Rerun it alone with: $program FILE; commit it into $inputs/regressions/ with the fix," >&2
  echo "where every test run replays it." >&2
fi
exit "$status"
