#!/usr/bin/env bash
# A longer fuzzing run: builds the clang sanitizer build (build-sanitize, as
# tools/test.sh does) and fuzzes every target, or the one named, for SECONDS
# each (default 600), all targets at once on the machine's cores. What a run
# finds interesting stays in build-sanitize/fuzz/NAME/corpus for the next run;
# an input it fails on is saved in build-sanitize/fuzz/NAME/artifacts/ (for
# hdf5_reader, failures inside the HDF5 library go to .../foreign/ with their
# reports instead, and ONDREL_FUZZ_JOBS sets its number of workers).
#   tools/fuzz.sh [SECONDS] [TARGET]
#   tools/fuzz.sh --merge TARGET   adds to the target's committed seeds the
#                                  inputs of its working corpus that reach new code
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}-sanitize
"$root/tools/install-deps.sh"
"$root/tools/build.sh" --sanitize

if [[ "${1:-}" == --merge ]]; then
  target=${2:?usage: tools/fuzz.sh --merge TARGET}
  seeds=$(find "$root/tests" -type d -path "*/fuzz/$target/seeds" | head -1)
  [[ -d "$seeds" && -d "$build/fuzz/$target/corpus" ]] || { echo "no seeds or working corpus for $target" >&2; exit 2; }
  before=$(ls "$seeds" | wc -l)
  "$build/bin/fuzz_$target" -merge=1 "$seeds" "$build/fuzz/$target/corpus"
  echo "$target: $before seeds, now $(ls "$seeds" | wc -l) in $seeds (commit the new ones)"
  exit 0
fi

seconds=${1:-600}
target=${2:-}
cd "$build"
ONDREL_FUZZ_SECONDS=$seconds ctest -L '^fuzz$' ${target:+-R "^fuzz_${target}\$"} -j "$(nproc)" \
  --output-on-failure --timeout $((seconds + 300))
