#!/usr/bin/env bash
# Configures and builds Ondrel with CMake and Ninja into ./build (or $ONDREL_BUILD_DIR).
# Extra CMake options come from $ONDREL_CMAKE_ARGS; arguments go to the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} ${ONDREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" "$@"
