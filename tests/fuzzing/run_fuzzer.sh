#!/usr/bin/env bash
# One bounded libFuzzer run for SECONDS (or $ONDREL_FUZZ_SECONDS) from the
# target's committed inputs (INPUTS: seeds/ and regressions/, only read) and
# from what earlier runs in this build folder found interesting (WORK/corpus).
# Further folders (read only) may follow the options.
# usage: run_fuzzer.sh PROGRAM WORK SECONDS INPUTS [LIBFUZZER_OPTION...] [FOLDER...]
set -euo pipefail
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
status=0
# libFuzzer writes what it finds into the first folder only: the working one.
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${options[@]}" \
  "$work/corpus" "$inputs" "${folders[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The fuzzer failed on the input saved in $work/artifacts/ (crash-*, timeout-*, oom-*, leak-*)." >&2
  echo "Rerun it alone with: $program FILE; commit it into $inputs/regressions/ with the fix," >&2
  echo "where every test run replays it." >&2
fi
exit "$status"
