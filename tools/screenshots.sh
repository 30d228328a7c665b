#!/usr/bin/env bash
# Pictures of the control bar, the sine, trapezoidal and noise editors, the
# settings window with its defaults and appearance editors, the help dialog
# and the about pages, in every appearance preset at the smallest and largest
# interface font size, on a private 1366x768 X server.
#
#   tools/screenshots.sh <output folder> [preset ...]
#
# Builds the ondrel-screenshots target in ./build (or $ONDREL_BUILD_DIR). The
# settings files go to a temporary folder, never into the checkout or the
# build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
out=${1:?usage: tools/screenshots.sh <output folder> [preset ...]}
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$root/tools/build.sh" --target ondrel-screenshots -j2 >/dev/null
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
ONDREL_SETTINGS_DIR=$settings QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1366x768x24" "$build/bin/ondrel-screenshots" "$out" "$@"
