#!/bin/sh
# Builds the Parquet reader fuzzer with clang++-14 (libFuzzer, ASan, UBSan) and
# runs it for a bounded time, seeded with the Parquet files of the corpus.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
set -eu
SRC=$1
WORK=$2
SECONDS_TO_RUN=${3:-60}
CORPUS=${ONDREL_CORPUS_DIR:-$SRC/../shared/corpus}
CXX=${FUZZ_CXX:-clang++-14}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "SKIP: $CXX not found; cannot build the fuzzer" >&2
  exit 77
fi
mkdir -p "$WORK/found" "$WORK/seeds"
# Small corpus files seed the run (the folder is only read); without the
# corpus the fuzzer starts from nothing.
if [ -d "$CORPUS/parquet" ]; then
  find "$CORPUS/parquet" -type f -size -200k -exec cp {} "$WORK/seeds/" \;
else
  echo "note: no corpus at $CORPUS; fuzzing without seeds" >&2
fi
"$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$SRC/src" -I/usr/include \
  "$SRC"/src/quarnel/*.cpp "$SRC"/src/quarnel/parquet/*.cpp "$SRC/tests/quarnel/parquet/fuzz/fuzz_parquet_reader.cpp" \
  -o "$WORK/fuzz_parquet_reader" \
  -lsnappy -lzstd -llz4 -lbrotlienc -lbrotlidec -lz -ldeflate
cd "$WORK"
exec ./fuzz_parquet_reader -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 found seeds
