#!/usr/bin/env bash
# Peak memory against input size, as ratios (peak RSS / decoded input bytes),
# for the looks and merges whose memory should follow the work:
#   summary of an HDF5 file of K deflated zero datasets of M float64 each
#       (the values of one dataset at a time: the ratio falls as K grows)
#   summary and list of a CSV file of 10 R rows of three columns, against
#       the anchor of Python's csv module reading the rows and keeping none
#       (what a look that keeps no values needs), and the convert of it to
#       Parquet, which builds the table, against pandas.read_csv of it
#   merge of F Parquet files of N rows each into one Parquet file
#   merge of F HDF5 files (the same table converted) into one HDF5 file, of
#       F MAT files of its three columns into one MAT file and into one
#       HDF5 table
#   supervision: the time of summary and of convert over a folder of 1000 small
#       HDF5 files, supervised / in the process (ONDREL_READ_SUPERVISION=off)
# Each line: what, input bytes (decoded; for the CSV looks, the file's), peak
# KB, ratio; the anchored lines: our peak KB / the anchor's.
#
# usage: bench/memory_ratios.sh BUILD_DIR [SCALE]
#   SCALE multiplies the sizes (default 1: datasets of 2^24 values, 10^7 CSV
#   rows, Parquet, HDF5 and MAT files of 10^6 rows). Merges stream, so the
#   merge of 80 files should take about what the merge of 8 takes.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SCALE=${2:-1}
CLI=$BUILD/bin/ondrel-cli
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ratio() { /usr/bin/python3 -c "import sys; print('%-44s %14d bytes %10s KB  %.3f' % (sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[3])*1024/int(sys.argv[2])))" "$@"; }
# A CSV table of three columns a, b, c and $2 rows (a multiple of 10000) at $1.
table_csv() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
path, rows = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("a,b,c\n")
    block = "".join("%d,%.6f,%d\n" % (i, i * 0.5, i % 7) for i in range(10000))
    for _ in range(rows // 10000):
        f.write(block)
PY
}
# versus WHAT OURS_KB ANCHOR_WHAT ANCHOR_KB: our peak over the anchor's.
versus() { /usr/bin/python3 -c "import sys; print('%-44s %10s KB / %s %s KB = %.2f' % (sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[2]) / int(sys.argv[4])))" "$@"; }

M=$((16777216 * SCALE))
for K in 1 4 8; do
  /usr/bin/python3 - "$SCRATCH/zeros_$K.h5" "$K" "$M" <<'PY'
import sys, h5py, numpy as np
path, k, m = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with h5py.File(path, "w") as f:
    for i in range(k):
        d = f.create_dataset("d%d" % i, shape=(m,), dtype="f8", chunks=(1 << 20,), compression="gzip")
        z = np.zeros(1 << 20)
        for j in range(0, m, 1 << 20):
            d[j:j + (1 << 20)] = z[: min(1 << 20, m - j)]
PY
  ratio "summary hdf5 ($K datasets)" $((K * M * 8)) "$(peak "$CLI" summary "$SCRATCH/zeros_$K.h5")"
done

R=$((1000000 * SCALE))
table_csv "$SCRATCH/table.csv" "$R"
CR=$((10 * R))
table_csv "$SCRATCH/wide.csv" "$CR"
csv_bytes=$(stat -c %s "$SCRATCH/wide.csv")
csvmod=$(peak /usr/bin/python3 -c "import csv, sys
for row in csv.reader(open(sys.argv[1], newline='')): pass" "$SCRATCH/wide.csv")
pandas=$(peak /usr/bin/python3 -c "import sys, pandas; pandas.read_csv(sys.argv[1])" "$SCRATCH/wide.csv")
sum_kb=$(peak "$CLI" summary "$SCRATCH/wide.csv")
list_kb=$(peak "$CLI" list "$SCRATCH/wide.csv")
conv_kb=$(peak "$CLI" convert "$SCRATCH/wide.csv" --to parquet --dest "$SCRATCH/wide_pq" --quiet)
ratio "summary csv ($CR rows, 3 columns)" "$csv_bytes" "$sum_kb"
ratio "list csv ($CR rows, 3 columns)" "$csv_bytes" "$list_kb"
ratio "convert csv to parquet ($CR rows)" $((CR * 24)) "$conv_kb"
versus "ondrel-cli --help (the program's floor)" "$(peak "$CLI" --help)" "python csv module" "$csvmod"
versus "summary csv ($CR rows)" "$sum_kb" "python csv module" "$csvmod"
versus "list csv ($CR rows)" "$list_kb" "python csv module" "$csvmod"
versus "convert csv to parquet ($CR rows)" "$conv_kb" "pandas.read_csv" "$pandas"
rm -rf "$SCRATCH/wide.csv" "$SCRATCH/wide_pq"

N=$((1000000 * SCALE))
"$CLI" convert "$SCRATCH/table.csv" --to parquet --dest "$SCRATCH/one" --quiet >/dev/null
for F in 8 80; do
  mkdir -p "$SCRATCH/pq_$F"
  for ((i = 0; i < F; i++)); do cp "$SCRATCH/one/table.parquet" "$SCRATCH/pq_$F/t_$i.parquet"; done
  ratio "merge parquet ($F files of $R rows)" $((F * R * 24)) \
    "$(peak "$CLI" merge "$SCRATCH/pq_$F" --to parquet --dest "$SCRATCH/merged_$F.parquet" --quiet)"
done

"$CLI" convert "$SCRATCH/table.csv" --to hdf5 --dest "$SCRATCH/one" --quiet >/dev/null
/usr/bin/python3 - "$SCRATCH/one/table.mat" "$N" <<'PY'
import sys, numpy as np, scipy.io
path, rows = sys.argv[1], int(sys.argv[2])
i = np.arange(rows, dtype=np.int64) % 10000
scipy.io.savemat(path, {"a": i.reshape(-1, 1), "b": (i * 0.5).reshape(-1, 1), "c": (i % 7).reshape(-1, 1)},
                 do_compression=True)
PY
for F in 8 80; do
  mkdir -p "$SCRATCH/h5_$F" "$SCRATCH/mat_$F"
  for ((i = 0; i < F; i++)); do
    cp "$SCRATCH/one/table.h5" "$SCRATCH/h5_$F/t_$i.h5"
    cp "$SCRATCH/one/table.mat" "$SCRATCH/mat_$F/t_$i.mat"
  done
  ratio "merge hdf5 ($F files of $N rows)" $((F * N * 24)) \
    "$(peak "$CLI" merge "$SCRATCH/h5_$F" --to hdf5 --dest "$SCRATCH/merged_$F.h5" --quiet)"
  ratio "merge mat ($F files of $N rows)" $((F * N * 24)) \
    "$(peak "$CLI" merge "$SCRATCH/mat_$F" --to mat --dest "$SCRATCH/merged_$F.mat" --quiet)"
  ratio "merge mat -> hdf5 ($F files of $N rows)" $((F * N * 24)) \
    "$(peak "$CLI" merge "$SCRATCH/mat_$F" --to hdf5 --dest "$SCRATCH/merged_mat_$F.h5" --quiet)"
  rm -rf "$SCRATCH/h5_$F" "$SCRATCH/mat_$F" "$SCRATCH"/merged_*
done

mkdir -p "$SCRATCH/small"
printf 'x,y\n1,2\n3,4\n' >"$SCRATCH/s.csv"
"$CLI" convert "$SCRATCH/s.csv" --to hdf5 --dest "$SCRATCH" --quiet >/dev/null
for ((i = 0; i < 1000; i++)); do cp "$SCRATCH/s.h5" "$SCRATCH/small/f$i.h5"; done
t_on=$( { /usr/bin/time -f %e "$CLI" summary "$SCRATCH/small" >/dev/null; } 2>&1 | tail -1)
t_off=$( { ONDREL_READ_SUPERVISION=off /usr/bin/time -f %e "$CLI" summary "$SCRATCH/small" >/dev/null; } 2>&1 | tail -1)
/usr/bin/python3 -c "import sys; print('supervised summary of 1000 small HDF5 files: %s s / %s s in the process = %.1f' % (sys.argv[1], sys.argv[2], float(sys.argv[1]) / max(float(sys.argv[2]), 1e-3)))" "$t_on" "$t_off"
# convert of the same folder: each file is read by the folder run's worker (and
# first offered to the signal route, whose worker answers "not a signal file").
t_on=$( { /usr/bin/time -f %e "$CLI" convert "$SCRATCH/small" --to parquet --dest "$SCRATCH/small_on" --quiet >/dev/null; } 2>&1 | tail -1)
t_off=$( { ONDREL_READ_SUPERVISION=off /usr/bin/time -f %e "$CLI" convert "$SCRATCH/small" --to parquet --dest "$SCRATCH/small_off" --quiet >/dev/null; } 2>&1 | tail -1)
/usr/bin/python3 -c "import sys; print('supervised convert of 1000 small HDF5 files: %s s / %s s in the process = %.1f' % (sys.argv[1], sys.argv[2], float(sys.argv[1]) / max(float(sys.argv[2]), 1e-3)))" "$t_on" "$t_off"
