#!/usr/bin/env bash
# Pictures of the control bar, the sine, trapezoidal and noise editors, the
# settings window with its defaults and appearance editors, the help dialog
# and the about pages, in every appearance preset at the smallest and largest
# interface font size, on a private 1366x768 X server; with --editors, every
# waveform editor and popup of the bar in the given presets instead (--fonts
# adds the smallest and largest font size, --key KEY picks editors); with
# --keyboard, the bar with a button reached by Tab, a popup opened from the
# keyboard and the Gaussian noise editor in the given presets.
#
#   tools/screenshots.sh [--wm] <output folder> [--editors | --playing | --keyboard | --views] [preset ...]
#
# --wm runs the openbox window manager on the X server, so that the pictures
# show title bars and the placement a desktop gives.
#
# Builds the ondrel-screenshots target in ./build (or $ONDREL_BUILD_DIR). The
# settings files go to a temporary folder, never into the checkout or the
# build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
wm=0
if [[ "${1:-}" == "--wm" ]]; then
  wm=1
  shift
  command -v openbox >/dev/null || { echo "openbox is not installed (tools/install-deps.sh)" >&2; exit 1; }
fi
out=${1:?usage: tools/screenshots.sh [--wm] <output folder> [--editors | --playing | --keyboard] [preset ...]}
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$root/tools/build.sh" --target ondrel-screenshots -j2 >/dev/null
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
if ((wm)); then
  # openbox first, then the program once the manager owns the screen.
  ONDREL_SETTINGS_DIR=$settings QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
      openbox --sm-disable & wm=$!
      for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
      "$0" "$@"; rc=$?
      kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
      exit $rc' "$build/bin/ondrel-screenshots" "$out" "$@"
else
  ONDREL_SETTINGS_DIR=$settings QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1366x768x24" "$build/bin/ondrel-screenshots" "$out" "$@"
fi
