#!/bin/sh
# One bounded libFuzzer run for SECONDS (or $ONDREL_FUZZ_SECONDS) from the
# target's committed inputs (INPUTS: seeds/ and regressions/, only read) and
# from what earlier runs in this build folder found interesting (WORK/corpus).
# Further folders (read only) may follow the options.
# usage: run_fuzzer.sh PROGRAM WORK SECONDS INPUTS [LIBFUZZER_OPTION...] [FOLDER...]
set -eu
program=$1
work=$2
seconds=${ONDREL_FUZZ_SECONDS:-$3}
inputs=$4
shift 4
mkdir -p "$work/corpus" "$work/artifacts"
cd "$work"
status=0
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" \
  "$work/corpus" "$inputs" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The fuzzer failed on the input saved in $work/artifacts/ (crash-*, timeout-*, oom-*, leak-*)." >&2
  echo "Rerun it alone with: $program FILE; commit it into $inputs/regressions/ with the fix," >&2
  echo "where every test run replays it." >&2
fi
exit "$status"
