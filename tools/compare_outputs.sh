#!/usr/bin/env bash
# Compares the signal files of two ondrel-cli builds for every waveform key,
# both sample types and the HDF5, Parquet and MAT formats, through independent
# readers (h5dump, scipy.io, DuckDB). See tools/compare_outputs.py.
#   tools/compare_outputs.sh OLD_CLI NEW_CLI [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-$(mktemp -d)}
exec /usr/bin/python3 "$here/compare_outputs.py" "$1" "$2" "$work" --node-dir "${ONDREL_NODE_DIR:-$work/node}"
