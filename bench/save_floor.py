#!/usr/bin/env python3
"""Whole saves of ondrel-cli against the tools a user would otherwise script, in one run.

usage: bench/save_floor.py --cli BUILD/bin/ondrel-cli [--rounds R] [--signal aperiodic|tone1k]
                           [--big] [--anchors DIR] [--work DIR] [--node-dir DIR]

Every figure is end to end: computing the sine and writing the file.

  ours      `ondrel-cli generate sine --n N --amplitude 0.8 --frequency F --format X`,
            the whole process under /usr/bin/time (wall time, peak resident memory)
  DuckDB    one thread: COPY (SELECT CAST(sine AS REAL) ...) TO file (parquet, snappy)
  h5py      numpy sine -> float32 -> create_dataset(gzip 4), file open to close
  scipy     numpy sine -> float32 -> savemat(do_compression=True, oned_as='column')

The anchors are timed inside their interpreter (imports excluded), ours includes
process start, so the comparison leans towards the anchors. The signal is the
anchors' canonical sine (fs 48 kHz, amplitude 0.8; f = 1234.5678 Hz "aperiodic",
the default, or 1000 Hz "tone1k"), computed by the anchors' own anchorlib.py,
which is read from a private copy of the anchors folder. Rounds interleave
ours and the anchors; medians are compared. With --big every format also runs
once at 10^8 samples.

Targets checked (PASS/FAIL in the last column):
  Parquet time <= 0.5 x DuckDB;  HDF5 time <= 0.3 x h5py;  MAT time <= 0.35 x scipy
  peak memory <= 1.2 x (8 N bytes) + 30 MB in every format
  Parquet file <= 1.02 x (4 N bytes)
  10^8: time <= 12 x the 10^7 time, memory rule as above
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

N = 10_000_000
BIG = 100_000_000
FORMATS = [("Parquet", ".parquet"), ("HDF5", ".h5"), ("Matlab", ".mat")]
MB = 1_000_000

PY_H5 = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np, h5py
from anchorlib import sine64
n, path = int(sys.argv[2]), sys.argv[3]
def run():
    s = time.perf_counter()
    x = sine64(n).astype(np.float32)
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=x, compression="gzip", compression_opts=4)
    return time.perf_counter() - s
run(); os.remove(path)
print(run()); os.remove(path)
"""

PY_MAT = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np, scipy.io
from anchorlib import sine64
n, path = int(sys.argv[2]), sys.argv[3]
def run():
    s = time.perf_counter()
    x = sine64(n).astype(np.float32)
    scipy.io.savemat(path, {"x": x}, do_compression=True, oned_as="column")
    return time.perf_counter() - s
run(); os.remove(path)
print(run()); os.remove(path)
"""

NODE_DUCKDB = r"""
import { DuckDBInstance } from '@duckdb/node-api';
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
const [n, f, out] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
const inst = await DuckDBInstance.create(':memory:');
const conn = await inst.connect();
await conn.run('PRAGMA threads=1');
const sql = `COPY (SELECT CAST(0.8 * sin(2 * pi() * ((i::DOUBLE * ${f}) / 48000.0 % 1.0)) AS REAL) AS x
             FROM range(${n}) r(i)) TO '${out.replace(/'/g, "''")}' (FORMAT parquet, COMPRESSION snappy)`;
await conn.run(sql);
fs.rmSync(out, { force: true });
const t0 = performance.now();
await conn.run(sql);
const t = (performance.now() - t0) / 1000;
fs.rmSync(out, { force: true });
console.log(t.toFixed(6));
"""


def run(cmd, **kw):
    p = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        sys.exit("%s failed:\n%s" % (" ".join(cmd), p.stderr[-1500:]))
    return p


def ours(cli, fmt, n, freq, work):
    """(seconds, peak MB, file bytes, CPU seconds) of one whole ondrel-cli save."""
    dest = os.path.join(work, "ours") + "/"
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    p = run(["/usr/bin/time", "-f", "TIME %e %M %U %S", cli, "generate", "sine", "--n", str(n), "--amplitude", "0.8",
             "--frequency", repr(freq), "--format", fmt, "--dest", dest])
    line = [l for l in p.stderr.splitlines() if l.startswith("TIME ")][-1].split()
    path = p.stdout.strip().splitlines()[-1]
    size = os.path.getsize(path)
    shutil.rmtree(dest, ignore_errors=True)
    return float(line[1]), int(line[2]) * 1024 / MB, size, float(line[3]) + float(line[4])


def ensure_duckdb(node_dir):
    if shutil.which("node") is None or shutil.which("npm") is None:
        sys.exit("node and npm are needed for the DuckDB anchor")
    os.makedirs(node_dir, exist_ok=True)
    if not os.path.isdir(os.path.join(node_dir, "node_modules", "@duckdb", "node-api")):
        with open(os.path.join(node_dir, "package.json"), "w") as fh:
            json.dump({"name": "save-floor-bench", "version": "1.0.0", "private": True, "type": "module",
                       "dependencies": {"@duckdb/node-api": "1.5.6-r.1"}}, fh)
        run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir)
    script = os.path.join(node_dir, "duckdb_sine.mjs")
    with open(script, "w") as fh:
        fh.write(NODE_DUCKDB)
    return script


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--signal", choices=["aperiodic", "tone1k"], default="aperiodic")
    ap.add_argument("--big", action="store_true", help="also run 10^8 samples once per format")
    ap.add_argument("--anchors", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                      "shared", "bench", "anchors"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--node-dir", default=None)
    ap.add_argument("--python", default="/usr/bin/python3")
    a = ap.parse_args()

    freq = 1234.5678 if a.signal == "aperiodic" else 1000.0
    work = a.work or tempfile.mkdtemp(prefix="save-floor-")
    os.makedirs(work, exist_ok=True)
    anchors = os.path.join(work, "anchors")
    shutil.rmtree(anchors, ignore_errors=True)
    shutil.copytree(os.path.abspath(a.anchors), anchors)
    node_script = ensure_duckdb(a.node_dir or os.path.join(work, "node"))
    env = dict(os.environ, ANCHOR_SIGNAL=a.signal)

    times = {k: [] for k in ("duckdb", "h5py", "scipy")}
    mine = {fmt: [] for fmt, _ in FORMATS}
    for r in range(a.rounds):
        for fmt, _ in FORMATS:
            mine[fmt].append(ours(a.cli, fmt, N, freq, work))
        times["duckdb"].append(float(run(["node", node_script, str(N), repr(freq),
                                          os.path.join(work, "duck.parquet")]).stdout.split()[-1]))
        times["h5py"].append(float(run([a.python, "-c", PY_H5, anchors, str(N), os.path.join(work, "a.h5")],
                                       env=env).stdout.split()[-1]))
        times["scipy"].append(float(run([a.python, "-c", PY_MAT, anchors, str(N), os.path.join(work, "a.mat")],
                                        env=env).stdout.split()[-1]))
        print("round %d of %d done" % (r + 1, a.rounds), file=sys.stderr)

    med = lambda xs: statistics.median(xs)
    mem_rule = lambda n: 1.2 * 8 * n / MB + 30
    rows = []
    anchor_of = {"Parquet": ("duckdb", 0.5), "HDF5": ("h5py", 0.3), "Matlab": ("scipy", 0.35)}
    print("signal %s, N = %d, %d rounds, medians (min-max)" % (a.signal, N, a.rounds))
    print("%-8s %22s %22s %7s %7s %10s %10s %s" % ("format", "ours s", "anchor s", "ratio", "target", "peak MB",
                                                   "limit MB", "verdict"))
    ok_all = True
    for fmt, _ in FORMATS:
        t = [x[0] for x in mine[fmt]]
        m = max(x[1] for x in mine[fmt])
        name, target = anchor_of[fmt]
        at = times[name]
        ratio = med(t) / med(at)
        ok = ratio <= target and m <= mem_rule(N)
        ok_all &= ok
        print("%-8s %8.3f (%.3f-%.3f) %8.3f (%.3f-%.3f) %7.3f %7.2f %10.1f %10.1f %s  [anchor: %s; our CPU %.3f s]" % (
            fmt, med(t), min(t), max(t), med(at), min(at), max(at), ratio, target, m, mem_rule(N),
            "PASS" if ok else "FAIL", name, med([x[3] for x in mine[fmt]])))
        rows.append((fmt, med(t), med([x[3] for x in mine[fmt]])))
    psize = med([x[2] for x in mine["Parquet"]])
    ok = psize <= 1.02 * 4 * N
    ok_all &= ok
    print("Parquet file %d bytes = %.4f x the float32 signal (target <= 1.02): %s" % (psize, psize / (4 * N),
                                                                                    "PASS" if ok else "FAIL"))
    if a.big:
        print("10^8 samples, one run each:")
        for fmt, t7, c7 in rows:
            t, m, size, c = ours(a.cli, fmt, BIG, freq, work)
            ok = t <= 12 * t7 and m <= mem_rule(BIG)
            ok_all &= ok
            print("%-8s %8.3f s = %.2f x the 10^7 run (target <= 12; CPU %.2f s = %.2f x), peak %.1f MB "
                  "(limit %.1f MB), file %d: %s" % (fmt, t, t / t7, c, c / c7, m, mem_rule(BIG), size,
                                                    "PASS" if ok else "FAIL"))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok_all else 1


if __name__ == "__main__":
    sys.exit(main())
