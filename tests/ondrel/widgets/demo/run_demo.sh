#!/bin/bash
# Builds the instrument demo against a build tree, takes a screenshot of it on
# a virtual X server and checks the instruments over AT-SPI.
#   tests/ondrel/widgets/demo/run_demo.sh <build dir> <output folder>
set -euo pipefail
build=${1:?build dir}
out=${2:?output folder}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
ninja -C "$build" -j2 ondrel_gui >/dev/null
qt=/usr/include/x86_64-linux-gnu/qt6
g++ -std=c++20 -fPIC -O1 -I"$here/../../../src" -I$qt -I$qt/QtCore -I$qt/QtGui -I$qt/QtWidgets \
  "$here/instrument_demo.cpp" -o "$out/instrument_demo" \
  "$build"/lib/libondrel_gui.a "$build"/lib/libondrel_synthesis.a "$build"/lib/libquarnel.a \
  "$build"/lib/libquarnel_parquet.a -lQt6Widgets -lQt6Gui -lQt6Core -lz -lsnappy -lzstd -ldeflate \
  -llz4 -lbrotlidec -lbrotlienc -L/usr/lib/x86_64-linux-gnu/hdf5/serial -lhdf5 -lmatio

# Widget grab and a root-window screenshot.
xvfb-run -a -s "-screen 0 1000x600x24" "$out/instrument_demo" "$out/instruments.png"
cat > "$out/session.sh" <<EOS
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/libexec/at-spi-bus-launcher --launch-immediately & bus=\$!
sleep 1
"$out/instrument_demo" & demo=\$!
sleep 2
import -window root "$out/root.png"
timeout 60 /usr/bin/python3 "$here/atspi_check.py"
kill \$demo \$bus
EOS
timeout 120 xvfb-run -a -s "-screen 0 1000x600x24" dbus-run-session -- bash "$out/session.sh"
