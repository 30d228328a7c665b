#!/usr/bin/env bash
# Installs what running needs, builds Ondrel (and what `cmake --install` lays
# out beside it: manual pages, completion, the manual's pictures) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" --run
ONDREL_CMAKE_ARGS="-DONDREL_BUILD_TESTS=OFF -DONDREL_BUILD_BENCH=OFF" "$root/tools/build.sh" --target ondrel ondrel-cli ondrel_install_files
exec "${ONDREL_BUILD_DIR:-$root/build}/bin/ondrel" "$@"
