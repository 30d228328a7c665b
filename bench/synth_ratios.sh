#!/usr/bin/env bash
# Synthesis speed as ratios measured in one run:
#   every generator (float and integer samples, N = 10^7) against the fill
#   floor (allocate N float64 and write them once), and the sine against the
#   numpy anchor's end-to-end sine ("synth.sine_e2e").
#
# usage: bench/synth_ratios.sh [BUILD_DIR] [REPETITIONS]
#   BUILD_DIR    build tree to build ondrel-bench in (default: build/ beside this folder)
#   REPETITIONS  repetitions of each benchmark and runs of the anchor (default 3)
# environment:
#   ANCHORS      folder of the anchor scripts (default: ../shared/bench/anchors
#                beside the source tree); it is copied before it is run
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$src/build}
reps=${2:-3}
n=10000000  # the sample count of the benchmarks
anchors=${ANCHORS:-$src/../shared/bench/anchors}
python=/usr/bin/python3

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ninja -C "$build" -j2 ondrel-bench >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    exit 1
}
cp -r "$anchors" "$work/anchors"

filter='^(fill_floor|fill_floor_hugepage|[a-z_]+_generator(_int)?)/'

# Anchor runs before and after the benchmarks, so that both see the same machine.
anchor_runs=()
half=$(( (reps + 1) / 2 ))
for ((i = 0; i < half; i++)); do
    "$python" "$work/anchors/synth_numpy.py" "$n" "$work/out" >"$work/numpy_a$i.txt" 2>/dev/null
    anchor_runs+=("$work/numpy_a$i.txt")
done
"$build/bin/ondrel-bench" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.err" || {
    cat "$work/bench.err" >&2
    exit 1
}
for ((i = half; i < reps; i++)); do
    "$python" "$work/anchors/synth_numpy.py" "$n" "$work/out" >"$work/numpy_b$i.txt" 2>/dev/null
    anchor_runs+=("$work/numpy_b$i.txt")
done

# catalogue order, as the benchmarks are registered
"$build/bin/ondrel-bench" --benchmark_list_tests=true --benchmark_filter="$filter" >"$work/order.txt"

"$python" - "$work/bench.json" "$n" "$work/order.txt" "${anchor_runs[@]}" <<'EOF'
import json, statistics, sys

bench_file, n = sys.argv[1], sys.argv[2]
runs, cpu = {}, {}
for b in json.load(open(bench_file))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].split("/")[0]
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    runs.setdefault(name, []).append(b["real_time"] * unit)
    cpu.setdefault(name, []).append(b["cpu_time"] * unit)
med = {k: statistics.median(v) for k, v in runs.items()}
spread = {k: (min(v), max(v)) for k, v in runs.items()}

numpy = {}
order = []
for line in open(sys.argv[3]):
    name = line.strip().split("/")[0]
    if name not in order:
        order.append(name)
for path in sys.argv[4:]:
    for line in open(path):
        key, sec = line.split()
        numpy.setdefault(key, []).append(float(sec) * 1e3)
np_sine = statistics.median(numpy["synth.sine_e2e"])
np_cold = statistics.median(numpy["synth.sine_e2e_cold"])

floor = med["fill_floor"]
huge = med["fill_floor_hugepage"]
print(f"N = {n}, medians of {len(runs['fill_floor'])} repetitions (real time, ms)")
print(f"fill_floor           {floor:9.1f}  (min {spread['fill_floor'][0]:.1f}, max {spread['fill_floor'][1]:.1f})")
print(f"fill_floor_hugepage  {huge:9.1f}  (min {spread['fill_floor_hugepage'][0]:.1f}, max {spread['fill_floor_hugepage'][1]:.1f})")
print(f"numpy sine_e2e       {np_sine:9.1f}  (cold {np_cold:.1f}, {len(numpy['synth.sine_e2e'])} runs)")
print()
print(f"{'generator':52s} {'float ms':>9s} {'/floor':>7s} {'int ms':>9s} {'/floor':>7s}  target")
ok = True
for name in [k for k in order if k.endswith("_generator") and k in med]:
    f, i = med[name], med.get(name + "_int")
    target = 3.0 if "noise" in name else 1.5
    worst = max(f, i if i is not None else 0.0) / floor
    good = worst <= target
    ok &= good
    istr = f"{i:9.1f} {i / floor:7.3f}" if i is not None else f"{'-':>9s} {'-':>7s}"
    print(f"{name:52s} {f:9.1f} {f / floor:7.3f} {istr}  <= {target}x {'ok' if good else 'MISSED'}")
sine = med["sine_wave_generator"]
good = sine <= 0.7 * np_sine
ok &= good
print()
print(f"sine / numpy sine_e2e = {sine / np_sine:.3f}  (target <= 0.7: {'ok' if good else 'MISSED'})")
print(f"sine / fill_floor_hugepage = {sine / huge:.3f}  (compute over bare huge-page writes)")
c = {k: statistics.median(v) for k, v in cpu.items()}
print(f"process CPU time (ms): fill_floor {c['fill_floor']:.1f}, fill_floor_hugepage "
      f"{c['fill_floor_hugepage']:.1f}, sine {c['sine_wave_generator']:.1f}, gaussian "
      f"{c['gaussian_white_noise_generator']:.1f}")
sys.exit(0 if ok else 1)
EOF
