#!/bin/sh
# Builds the CSV reader fuzzer with clang++-14 (libFuzzer, ASan, UBSan) and
# runs it for a bounded time, seeded with the CSV files of the corpus.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
# Exit 77 (skipped) when clang++-14 is missing.
set -eu
SRC=$1
WORK=$2
SECONDS_TO_RUN=${3:-60}
CORPUS=${ONDREL_CORPUS_DIR:-$SRC/../shared/corpus}
CXX=${FUZZ_CXX:-clang++-14}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "$CXX not found; cannot build the fuzzer" >&2
  exit 77
fi
mkdir -p "$WORK/found" "$WORK/seeds"
# Corpus files seed the run, each behind a mode byte (the folder is only read).
if [ -d "$CORPUS/csv" ]; then
  for f in "$CORPUS"/csv/*/*; do
    [ -f "$f" ] || continue
    { printf '\000'; cat "$f"; } > "$WORK/seeds/$(basename "$f").seed"
  done
fi
printf '\000a,b\n"x\n",1\n' > "$WORK/seeds/quoted.seed"
"$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$SRC/src" "$SRC/src/quarnel/csv/csv_core.cpp" "$SRC/src/quarnel/text.cpp" "$SRC/tests/quarnel/csv/fuzz/fuzz_csv_reader.cpp" \
  -o "$WORK/fuzz_csv_reader"
cd "$WORK"
exec ./fuzz_csv_reader -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 found seeds
