#!/usr/bin/env python3
"""Speed of our signal-file writers against h5py and scipy.io, measured in one run.

usage: bench/signal_file_ratios.py --bench BUILD/bin/ondrel-bench [--anchors DIR] [--rounds R] [--with-saves]

Rounds alternate between the anchor scripts (hdf5_h5py.py, mat_scipy.py; run
from a private copy of the anchors folder) and ondrel-bench, so both see the
same machine load. Medians over the rounds are compared:

  HDF5  h5.write_gzip4  (h5py, gzip 4, file open to close)   vs BM_Hdf5WriteF32Deflate4
  MAT   mat.write_f32_z (scipy savemat, compressed, column)  vs BM_MatWriteF32Compressed
        mat.write_i16_z                                       vs BM_MatWriteI16Compressed
A ratio is anchor time / our time: 3.0 means three times faster. Whole saves
(BM_SaveSignal/*) are listed for information.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# The benchmarks write 10^7 samples (their Arg); the anchors are run with the same count.
N = 10_000_000

PAIRS = [
    ("h5.write_gzip4", "BM_Hdf5WriteF32Deflate4", 3.0),
    ("mat.write_f32_z", "BM_MatWriteF32Compressed", 1.0),
    ("mat.write_i16_z", "BM_MatWriteI16Compressed", 1.0),
]


def run_anchor(python, anchors, script, n, out):
    p = subprocess.run([python, os.path.join(anchors, script), str(n), out], capture_output=True, text=True,
                       cwd=anchors)
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (script, p.stderr[-800:]))
    times = {}
    for line in p.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2:
            times[parts[0]] = float(parts[1])
    return times


H5PY_CPU = r"""
import sys, time, h5py, numpy as np
sys.path.insert(0, sys.argv[1])
from anchorlib import sine_f32
x = sine_f32(int(sys.argv[2]))
best = None
for _ in range(2):
    s = time.process_time()
    with h5py.File(sys.argv[3], "w") as f:
        f.create_dataset("x", data=x, compression="gzip", compression_opts=4)
    t = time.process_time() - s
    best = t if best is None else min(best, t)
print(best)
"""


def h5py_cpu_seconds(python, anchors, out):
    """CPU seconds h5py spends on the gzip-4 write (independent of machine load)."""
    p = subprocess.run([python, "-c", H5PY_CPU, anchors, str(N), os.path.join(out, "cpu.h5")],
                       capture_output=True, text=True)
    return float(p.stdout.strip()) if p.returncode == 0 else float("nan")


def run_ours(bench, out, filt):
    env = dict(os.environ, ONDREL_BENCH_DIR=out)
    p = subprocess.run([bench, "--benchmark_filter=" + filt, "--benchmark_format=json"],
                       capture_output=True, text=True, env=env)
    if p.returncode != 0:
        sys.exit("ondrel-bench failed: %s" % p.stderr[-800:])
    data = json.loads(p.stdout)
    times = {}
    for b in data["benchmarks"]:
        name = b["name"].split("/")[0] if not b["name"].startswith("BM_SaveSignal") else "/".join(
            b["name"].split("/")[:2])
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b.get("time_unit", "ns")]
        times[name] = b["real_time"] * unit
        if "process_cpu_s" in b:
            times[name + ":cpu"] = b["process_cpu_s"]
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", required=True, help="path of ondrel-bench")
    ap.add_argument("--anchors", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                      "shared", "bench", "anchors"))
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--with-saves", action="store_true", help="also time whole save_signal calls")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="ondrel-ratios-")
    try:
        anchors = os.path.join(work, "anchors")
        shutil.copytree(os.path.abspath(args.anchors), anchors,
                        ignore=shutil.ignore_patterns("node_modules", "results"))
        out = os.path.join(work, "out")
        os.makedirs(out)
        filt = "BM_Hdf5WriteF32Deflate4/|BM_MatWrite"
        if args.with_saves:
            filt += "|BM_SaveSignal"
        anchor_runs, our_runs = [], []
        for r in range(args.rounds):
            a = run_anchor(args.python, anchors, "hdf5_h5py.py", N, out)
            a.update(run_anchor(args.python, anchors, "mat_scipy.py", N, out))
            anchor_runs.append(a)
            our_runs.append(run_ours(args.bench, out, filt))
            anchor_runs[-1]["h5.write_gzip4:cpu"] = h5py_cpu_seconds(args.python, anchors, out)
            print("round %d/%d done" % (r + 1, args.rounds), file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def median(runs, key):
        vals = [run[key] for run in runs if key in run]
        return statistics.median(vals) if vals else float("nan")

    print("%-18s %10s   %-28s %10s %8s %8s" % ("anchor", "median s", "ours", "median s", "ratio", "target"))
    ok = True
    for anchor, ours, target in PAIRS:
        ta, to = median(anchor_runs, anchor), median(our_runs, ours)
        ratio = ta / to
        ok &= ratio >= target
        print("%-18s %10.3f   %-28s %10.3f %8.2f %7.1fx" % (anchor, ta, ours, to, ratio, target))
    ca, co = median(anchor_runs, "h5.write_gzip4:cpu"), median(our_runs, "BM_Hdf5WriteF32Deflate4:cpu")
    print("%-18s %10.3f   %-28s %10.3f %8.2f   (CPU seconds, all threads)" % ("h5py gzip4 CPU", ca,
                                                                           "our HDF5 write CPU", co, ca / co))
    if args.with_saves:
        for key in sorted(k for k in our_runs[0] if k.startswith("BM_SaveSignal")):
            print("%-18s %10s   %-28s %10.3f" % ("", "", key, median(our_runs, key)))
    print("N = %d samples, %d rounds, load average %s" % (N, args.rounds,
                                                         " ".join("%.1f" % x for x in os.getloadavg())))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
