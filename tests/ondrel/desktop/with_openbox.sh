#!/usr/bin/env bash
# Runs a test program on a private 1366x768 X server with the openbox window
# manager, so that windows get real title bars and placement. Exit 77 (skip)
# where Xvfb or openbox is not installed.
set -uo pipefail
for tool in xvfb-run openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  "$@"; rc=$?
  kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
  exit $rc' bash "$@"
