#!/bin/sh
# Builds a libFuzzer target with clang++-14 (libFuzzer, ASan, UBSan) and runs
# it for a bounded time under memory limits, so that a file that makes the
# reader allocate far beyond its read budget is a finding.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS] [TARGET]
#   TARGET parquet (default): what ondrel-cli summary and dump run on a Parquet
#          file, seeded with the corpus's Parquet files and the reproducers of
#          the hostile-file tests;
#   TARGET raw: the raw-signal reader, seeded with the corpus's raw files.
set -eu
SRC=$1
WORK=$2
SECONDS_TO_RUN=${3:-60}
TARGET=${4:-parquet}
CORPUS=${ONDREL_CORPUS_DIR:-$SRC/../shared/corpus}
CXX=${FUZZ_CXX:-clang++-14}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "SKIP: $CXX not found; cannot build the fuzzer" >&2
  exit 77
fi
mkdir -p "$WORK/found" "$WORK/seeds"
FLAGS="-std=c++20 -O1 -g -I$SRC/src -I/usr/include/hdf5/serial"
LIBS="-lsnappy -lzstd -llz4 -lbrotlienc -lbrotlidec -lz -ldeflate"
FRAME="$SRC/src/quarnel/*.cpp"
case "$TARGET" in
  parquet)
    KIND=parquet
    # What the command line runs: its file views reach every reader (the
    # commands that write files, generate/convert/merge, need more than the readers).
    CLI_VIEWS=$(ls "$SRC"/src/cli/*_view.cpp "$SRC"/src/cli/value_json.cpp | tr '\n' ' ')
    # The views read signal files too (headerless samples, WAV).
    SIGNAL_READERS=$(ls "$SRC"/src/quarnel/raw/*.cpp "$SRC"/src/quarnel/signal/*.cpp "$SRC"/src/quarnel/wav/*.cpp 2>/dev/null | tr '\n' ' ')
    SOURCES="$FRAME $SRC/src/quarnel/parquet/*.cpp $SRC/src/quarnel/hdf5/*.cpp $SRC/src/quarnel/mat/*.cpp $SRC/src/quarnel/csv/*.cpp $SIGNAL_READERS $CLI_VIEWS $SRC/tests/quarnel/parquet/fuzz/fuzz_parquet_reader.cpp"
    VIEW_LIBS="-L/usr/lib/x86_64-linux-gnu/hdf5/serial -lhdf5 -lmatio"
    # The reproducers, written by the crafted-file generators of the tests.
    # shellcheck disable=SC2086
    "$CXX" $FLAGS $FRAME "$SRC"/src/quarnel/parquet/*.cpp "$SRC/tests/quarnel/parquet/fuzz/make_seeds.cpp" \
      -o "$WORK/make_seeds" $LIBS
    "$WORK/make_seeds" "$WORK/seeds"
    LIBS="$LIBS $VIEW_LIBS"
    ;;
  raw)
    KIND=raw
    SOURCES="$FRAME $SRC/src/quarnel/parquet/*.cpp $SRC/src/quarnel/hdf5/*.cpp $SRC/src/quarnel/mat/*.cpp $SRC/src/quarnel/raw/*.cpp $SRC/src/quarnel/signal/*.cpp $SRC/src/quarnel/wav/*.cpp $SRC/tests/quarnel/raw/fuzz/fuzz_raw_reader.cpp"
    LIBS="$LIBS -L/usr/lib/x86_64-linux-gnu/hdf5/serial -lhdf5 -lmatio"
    ;;
  *)
    echo "unknown fuzz target $TARGET" >&2
    exit 2
    ;;
esac
# Small corpus files seed the run (the folder is only read); without the
# corpus the fuzzer starts from the reproducers or from nothing.
if [ -d "$CORPUS/$KIND" ]; then
  find "$CORPUS/$KIND" -type f -size -64k -exec cp {} "$WORK/seeds/" \;
else
  echo "note: no corpus at $CORPUS; fuzzing without its files" >&2
fi
# shellcheck disable=SC2086
"$CXX" $FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined $SOURCES \
  -o "$WORK/fuzz_$TARGET" $LIBS
cd "$WORK"
exec "./fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -timeout=10 -print_final_stats=1 found seeds
