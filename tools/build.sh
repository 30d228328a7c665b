#!/usr/bin/env bash
# Configures and builds Ondrel with CMake and Ninja into ./build (or $ONDREL_BUILD_DIR).
# Extra CMake options come from $ONDREL_CMAKE_ARGS; arguments go to the build.
# With --sanitize first: the clang sanitizer build of the Qt-free libraries, their
# tests and the fuzz programs (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer), into the same folder name with "-sanitize" appended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
type=${CMAKE_BUILD_TYPE:-Release}
if [[ "${1:-}" == --sanitize ]]; then
  shift
  build=$build-sanitize
  type=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
  export CC=clang-14 CXX=clang++-14
  ONDREL_CMAKE_ARGS="-DONDREL_FUZZ=ON -DONDREL_WERROR=ON -DONDREL_BUILD_TESTS=ON ${ONDREL_CMAKE_ARGS:-}"
fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${ONDREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" "$@"
