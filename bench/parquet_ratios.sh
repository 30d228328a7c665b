#!/usr/bin/env bash
# Parquet figures as ratios against anchors measured in the same run:
#   write  : our writer, N float32 (snappy)  /  DuckDB (1 thread) COPY of the same
#   read   : N float32 into a ParquetDataFile /  DuckDB (1 thread) SELECT sum(x)
#   floor  : the same read                   /  a plain read of the file's bytes
# Targets: write <= 0.5, read <= 2, floor <= 3.
#
# usage: bench/parquet_ratios.sh BUILD_DIR [N] [REPS]
#   BUILD_DIR  a build tree holding bin/ondrel-bench
#   N          samples (default 10000000); REPS rounds, interleaved (default 3)
# environment: ANCHORS (default: ../shared/bench/anchors beside the source tree),
#   copied to a scratch folder before it runs.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
N=${2:-10000000}
REPS=${3:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
ANCHORS=${ANCHORS:-$HERE/../../shared/bench/anchors}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cp -r "$ANCHORS" "$SCRATCH/anchors"
(cd "$SCRATCH/anchors/node" && npm install --no-audit --no-fund >/dev/null 2>&1)
mkdir -p "$SCRATCH/out"
for ((i = 1; i <= REPS; i++)); do
  node "$SCRATCH/anchors/node/parquet_duckdb.mjs" "$N" "$SCRATCH/out" 1000 >>"$SCRATCH/duck.txt" 2>/dev/null
  ONDREL_BENCH_N=$N ONDREL_BENCH_DIR="$SCRATCH/out" "$BUILD/bin/ondrel-bench" \
    --benchmark_filter='BM_Parquet' --benchmark_format=json --benchmark_repetitions=3 \
    >"$SCRATCH/ours_$i.json" 2>/dev/null
done
/usr/bin/python3 - "$SCRATCH" "$REPS" "$N" <<'PY'
import json, statistics, sys
scratch, reps, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
duck = {}
for line in open(f"{scratch}/duck.txt"):
    name, sec = line.split()
    duck.setdefault(name, []).append(float(sec))
ours = {}
for i in range(1, reps + 1):
    for b in json.load(open(f"{scratch}/ours_{i}.json"))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours.setdefault(name, []).append(b["real_time"] * unit)
med = lambda v: statistics.median(v)
w_ours, w_duck = med(ours["BM_ParquetWriteF32Snappy"]), med(duck["duckdb.t1.write_f32_snappy"])
r_ours, r_duck = med(ours["BM_ParquetReadF32Record"]), med(duck["duckdb.t1.read_f32_sum"])
plain = med(ours["BM_ParquetPlainReadBytes"])
print(f"N = {n}, {reps} interleaved rounds, medians of real time")
print(f"  write float32 snappy : ours {w_ours*1e3:8.1f} ms  DuckDB(1 thread) {w_duck*1e3:8.1f} ms  ratio {w_ours/w_duck:5.2f}  (target <= 0.5)")
print(f"  read into record     : ours {r_ours*1e3:8.1f} ms  DuckDB(1 thread) {r_duck*1e3:8.1f} ms  ratio {r_ours/r_duck:5.2f}  (target <= 2)")
print(f"  read vs plain read   : ours {r_ours*1e3:8.1f} ms  plain read       {plain*1e3:8.1f} ms  ratio {r_ours/plain:5.2f}  (target <= 3)")
print(f"  (table only, float32 : {med(ours['BM_ParquetReadF32Table'])*1e3:.1f} ms)")
PY
