#!/usr/bin/env bash
# Installs what is missing, builds Ondrel and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" --target ondrel ondrel-cli
exec "${ONDREL_BUILD_DIR:-$root/build}/bin/ondrel" "$@"
