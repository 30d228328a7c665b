#!/bin/sh
# Builds the WAV chunk-reader fuzzer (the reader that finds a WAV file's
# recipe) with clang++ (libFuzzer, ASan, UBSan) and runs it for a bounded time,
# seeded with small WAV files of the corpus and hand-made files.
# Exits 77 (skipped) when no clang++ is installed.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
set -eu
SRC=$1
WORK=$2
SECONDS_TO_RUN=${3:-30}
CORPUS=${ONDREL_CORPUS_DIR:-$SRC/../shared/corpus}
CXX=${FUZZ_CXX:-}
if [ -z "$CXX" ]; then
  for c in clang++-14 clang++-15 clang++-16 clang++; do
    if command -v "$c" >/dev/null 2>&1; then CXX=$c; break; fi
  done
fi
if [ -z "$CXX" ]; then
  echo "SKIP: no clang++ found; cannot build the fuzzer" >&2
  exit 77
fi
mkdir -p "$WORK/found" "$WORK/seeds"
if [ -d "$CORPUS" ]; then
  find "$CORPUS" -type f \( -name '*.wav' \) -size -64k -exec cp {} "$WORK/seeds/" \; 2>/dev/null || true
fi
# Hand-made seeds: a WAV with a comment, a truncated WAV.
printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000LIST\016\000\000\000INFOICMT\002\000\000\000{\000data\000\000\000\000' \
  >"$WORK/seeds/comment.wav"
printf 'RIFF\377\377\377\377WAVEdata\377\377\377\177' >"$WORK/seeds/truncated.wav"
"$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$SRC/src" \
  "$SRC"/src/quarnel/values.cpp "$SRC"/src/quarnel/printing.cpp "$SRC"/src/quarnel/text.cpp \
  "$SRC"/src/quarnel/files.cpp "$SRC"/src/quarnel/atomic_file.cpp \
  "$SRC"/src/quarnel/formats.cpp "$SRC"/src/quarnel/wav/wav.cpp \
  "$SRC/tests/cli/fuzz/fuzz_wav_comment.cpp" \
  -o "$WORK/fuzz_wav_comment"
cd "$WORK"
exec ./fuzz_wav_comment -max_total_time="$SECONDS_TO_RUN" -max_len=16384 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 found seeds
