#!/bin/bash
# Opens the sine editor of a built program on a private X server, drives it
# through AT-SPI (drive_sine_editor.py) and leaves a screenshot.
#
#   tests/ondrel/editors/run_ui_check.sh <build dir> <work folder> [factory|midnight|ivory|laboratory|high_contrast]
#
# The program runs as an installed copy inside the work folder, so its two
# settings files (here: the chosen appearance preset) stay out of the source tree.
set -euo pipefail

if [[ -z "${ONDREL_UI_SESSION:-}" ]]; then
  build=$(cd "$1" && pwd)
  work=$(mkdir -p "$2" && cd "$2" && pwd)
  export ONDREL_UI_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$0" "$build" "$work" "${3:-factory}"
fi

build=$1 work=$2 preset=$3
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
inst="$work/program-$preset"
rm -rf "$inst" "$work/out-$preset"
mkdir -p "$inst"
cp "$build/bin/ondrel" "$inst/"
cp -r "$source_root/resources/." "$inst/"

/usr/bin/python3 - "$inst/ondrel_appearance.json" "$preset" <<'EOF'
import json, sys
looks = {
    "factory": ("Segoe UI", 12, "Consolas", 13, "#3dd6ff #0d1524 #121c2e #d7e6f5 #18263c #2a4a72 #d8d8d8 #cfcfcf #333333 #222222 #1a2a22 #7cff9a #9fd6f2"),
    "midnight": ("Segoe UI", 12, "Consolas", 13, "#5ee7ff #070b14 #0e1624 #e8f4ff #162033 #3a5d88 #101826 #162033 #d7e6f5 #ffffff #07110c #7cff9a #3dd6ff"),
    "ivory": ("Segoe UI", 12, "Cascadia Mono", 13, "#1f6feb #f3efe6 #ebe4d6 #2c2a26 #e4dac8 #c4b49a #f7f3ea #efe8da #2c2a26 #1a1916 #1e2430 #8ecbff #8eb4e0"),
    "laboratory": ("Segoe UI", 12, "Consolas", 13, "#39ff14 #0b140e #122018 #d5ecd6 #1a2e20 #2e5a38 #d5d8cc #c5c9b8 #2a3324 #1a2014 #0c1610 #39ff14 #8fbc8f"),
    "high_contrast": ("Segoe UI", 13, "Consolas", 14, "#ffff00 #000000 #000000 #ffffff #1a1a1a #ffff00 #ffffff #f2f2f2 #000000 #000000 #000000 #ffff00 #ffff00"),
}
keys = ["accent", "chrome_bg", "chrome_panel", "chrome_text", "chrome_button", "chrome_border",
        "instrument_bg", "instrument_face", "instrument_text", "instrument_heading", "readout_bg",
        "readout_text", "action"]
ui, ui_size, mono, mono_size, colours = looks[sys.argv[2]]
record = {"preset": sys.argv[2], "ui_font": ui, "ui_size": ui_size, "mono_font": mono, "mono_size": mono_size}
record.update(zip(keys, colours.split()))
json.dump(record, open(sys.argv[1], "w"), indent=2, sort_keys=True)
EOF

/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
sleep 1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$inst/ondrel" > "$work/ondrel-$preset.log" 2>&1 &
app=$!
sleep 3
status=0
/usr/bin/python3 "$here/drive_sine_editor.py" "$work/out-$preset" "$work/sine-editor-$preset.png" || status=$?
kill "$app" "$bus" 2>/dev/null || true
exit $status
