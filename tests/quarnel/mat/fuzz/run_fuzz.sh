#!/bin/sh
# Builds a MAT reader fuzzer with clang++-14 (libFuzzer, ASan, UBSan) and runs
# it for a bounded time.
#   classic: the Level 4/5 reader on raw bytes, seeded with the MAT files of the corpus
#   v73:     version 7.3 decoding and HDF5 attribute decoding on HDF5 files that
#            the input describes (references, MATLAB classes, empty and sparse
#            markers, attributes of every type), built in memory
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR classic|v73 [SECONDS]
set -eu
SRC=$1
WORK=$2
TARGET=$3
SECONDS_TO_RUN=${4:-60}
CORPUS=${ONDREL_CORPUS_DIR:-$SRC/../shared/corpus}
CXX=${FUZZ_CXX:-clang++-14}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "SKIP: $CXX not found; cannot build the fuzzer" >&2
  exit 77
fi
WORK="$WORK/$TARGET"
mkdir -p "$WORK/found" "$WORK/seeds"
# The frame without its JSON unit (not needed here).
FRAME=$(ls "$SRC"/src/quarnel/*.cpp | grep -v '/json\.cpp$')
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$SRC/src"
HDF5_FLAGS="-I/usr/include/hdf5/serial"
HDF5_LIBS="-L/usr/lib/x86_64-linux-gnu/hdf5/serial -lhdf5"
case "$TARGET" in
  classic)
    if [ -d "$CORPUS/mat" ]; then
      find "$CORPUS/mat" -type f -size -200k -exec cp {} "$WORK/seeds/" \;
    else
      echo "note: no corpus at $CORPUS; fuzzing without seeds" >&2
    fi
    # shellcheck disable=SC2086
    "$CXX" $FLAGS $HDF5_FLAGS $FRAME "$SRC/src/quarnel/mat/classic.cpp" \
      "$SRC/tests/quarnel/mat/fuzz/fuzz_mat_classic.cpp" -o "$WORK/fuzz" -lz
    ;;
  v73)
    # shellcheck disable=SC2086
    "$CXX" $FLAGS $HDF5_FLAGS $FRAME "$SRC"/src/quarnel/hdf5/*.cpp "$SRC/src/quarnel/mat/classic.cpp" \
      "$SRC/src/quarnel/mat/v73.cpp" "$SRC/tests/quarnel/mat/fuzz/fuzz_mat_v73.cpp" -o "$WORK/fuzz" \
      $HDF5_LIBS -ldeflate -lz -lpthread
    ;;
  *)
    echo "unknown fuzz target $TARGET" >&2
    exit 2
    ;;
esac
cd "$WORK"
exec ./fuzz -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 found seeds
