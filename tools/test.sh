#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# the whole test suite; then builds the Qt-free libraries, their tests and the
# fuzz programs with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs those tests again, with a bounded fuzzing run of every fuzz target.
# Tests run in parallel on all cores (or $ONDREL_TEST_JOBS).
# Arguments go to the first ctest run (e.g. -R quarnel).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
jobs=${ONDREL_TEST_JOBS:-$(nproc)}
"$root/tools/install-deps.sh"

ONDREL_CMAKE_ARGS="-DONDREL_BUILD_TESTS=ON -DONDREL_BUILD_BENCH=ON -DONDREL_WERROR=ON" \
  ONDREL_BUILD_DIR="$build" "$root/tools/build.sh"
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure --timeout 300 "$@") || status=$?

if [[ "${ONDREL_SKIP_SANITIZE:-}" != 1 ]]; then
  echo "== the Qt-free libraries, their tests and the fuzz targets under ASan and UBSan (clang)"
  ONDREL_BUILD_DIR="$build" "$root/tools/build.sh" --sanitize
  (cd "$build-sanitize" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest -j "$jobs" --output-on-failure --timeout 300 -E 'interop|readme') || status=$?
fi
exit $status
