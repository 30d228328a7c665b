#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# the whole test suite; then builds the Qt-free libraries and their tests with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs those tests again.
# Arguments go to the first ctest run (e.g. -R quarnel).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
"$root/tools/install-deps.sh"

ONDREL_CMAKE_ARGS="-DONDREL_BUILD_TESTS=ON -DONDREL_BUILD_BENCH=ON -DONDREL_WERROR=ON" \
  ONDREL_BUILD_DIR="$build" "$root/tools/build.sh"
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 1500 "$@") || status=$?

if [[ "${ONDREL_SKIP_SANITIZE:-}" != 1 ]]; then
  echo "== the Qt-free libraries and their tests under ASan and UBSan"
  ONDREL_CMAKE_ARGS="-DONDREL_SANITIZE=ON -DONDREL_WERROR=ON -DONDREL_BUILD_TESTS=ON" CMAKE_BUILD_TYPE=RelWithDebInfo \
    ONDREL_BUILD_DIR="$build-sanitize" "$root/tools/build.sh"
  (cd "$build-sanitize" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure --timeout 1500 -E 'interop|fuzz|readme') || status=$?
fi
exit $status
