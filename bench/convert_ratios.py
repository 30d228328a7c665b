#!/usr/bin/env python3
"""HDF5 table -> Parquet -> HDF5 with ondrel-cli convert, against h5py + DuckDB
doing the same, measured in one run.

usage: bench/convert_ratios.py --cli BUILD/bin/ondrel-cli [--rounds R] [--n N] [--node-dir DIR]

The source is an HDF5 table of N rows (t float64, x float32, n int32; deflate
level 4, chunked) in the library's "variables" layout, written by h5py.
Each round runs, as separate processes (process start included):

  ours    ondrel-cli convert table.h5 --to parquet          (snappy)
          ondrel-cli convert table.parquet --to hdf5         (deflate 4)
  anchor  python3 + h5py: read the three datasets of table.h5
          node + DuckDB: COPY the same three columns (built in DuckDB) to Parquet, snappy
          node + DuckDB: read the Parquet file (sums of the three columns)
          python3 + h5py: write the three columns with deflate 4, chunked

The anchor is the sum of its four steps (each at its fastest: DuckDB with all
threads, aggregates instead of materialised rows). Medians of wall-clock times
are compared; a ratio is our time / anchor time (the goal is at most 0.5).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

MAKE_TABLE = r"""
import sys, h5py, numpy as np
n = int(sys.argv[2])
i = np.arange(n)
cols = {"t": i / 48000.0, "x": np.sin(2 * np.pi * 1234.5678 * i / 48000.0).astype(np.float32),
        "n": (i % 1000).astype(np.int32)}
with h5py.File(sys.argv[1], "w") as f:
    f.attrs["description"] = "benchmark table"
    f.attrs["source_format"] = "bench"
    g = f.create_group("variables")
    for k, v in cols.items():
        d = g.create_dataset(k, data=v, compression="gzip", compression_opts=4, chunks=(min(n, 1 << 16),))
        d.attrs["original_name"] = k
    f.create_dataset("variable_names", data=list(cols), dtype=h5py.string_dtype())
"""

H5_READ = r"""
import sys, h5py
with h5py.File(sys.argv[1], "r") as f:
    cols = [f["variables/" + k][...] for k in ("t", "x", "n")]
print(sum(c.size for c in cols))
"""

H5_WRITE = r"""
import sys, h5py, numpy as np
n = int(sys.argv[2])
i = np.arange(n)
cols = {"t": i / 48000.0, "x": np.sin(2 * np.pi * 1234.5678 * i / 48000.0).astype(np.float32),
        "n": (i % 1000).astype(np.int32)}
with h5py.File(sys.argv[1], "w") as f:
    g = f.create_group("variables")
    for k, v in cols.items():
        g.create_dataset(k, data=v, compression="gzip", compression_opts=4, chunks=(min(n, 1 << 16),))
"""

DUCKDB = r"""
import { DuckDBInstance } from '@duckdb/node-api';
const [mode, path, n] = process.argv.slice(2);
const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
const q = "'" + path.replace(/'/g, "''") + "'";
if (mode === 'write') {
  await con.run(`COPY (SELECT i::DOUBLE / 48000.0 AS t,
                              CAST(sin(2 * pi() * 1234.5678 * i::DOUBLE / 48000.0) AS REAL) AS x,
                              CAST(i % 1000 AS INTEGER) AS n FROM range(${n}) r(i))
                 TO ${q} (FORMAT PARQUET, COMPRESSION SNAPPY)`);
} else {
  const r = await con.runAndReadAll(`SELECT sum(t), sum(x), sum(n), count(*) FROM read_parquet(${q})`);
  process.stdout.write(JSON.stringify(r.getRowsJson()));
}
"""


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(cmd), p.stderr.decode()[-500:]))
    return elapsed


def ensure_duckdb(node_dir):
    if shutil.which("node") is None:
        sys.exit("node is missing")
    os.makedirs(node_dir, exist_ok=True)
    if not os.path.isdir(os.path.join(node_dir, "node_modules", "@duckdb", "node-api")):
        with open(os.path.join(node_dir, "package.json"), "w") as fh:
            json.dump({"name": "ondrel-bench", "version": "1.0.0", "private": True, "type": "module",
                       "dependencies": {"@duckdb/node-api": "1.5.6-r.1"}}, fh)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir, check=True)
    script = os.path.join(node_dir, "bench_convert.mjs")
    with open(script, "w") as fh:
        fh.write(DUCKDB)
    return script


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--n", type=int, default=10_000_000)
    ap.add_argument("--node-dir", default=None)
    a = ap.parse_args()
    node_dir = a.node_dir or os.path.join(os.path.dirname(os.path.abspath(a.cli)), "..", "interop-node")
    script = ensure_duckdb(node_dir)
    work = tempfile.mkdtemp(prefix="ondrel-convert-bench-")
    try:
        table = os.path.join(work, "table.h5")
        subprocess.run([PYTHON, "-c", MAKE_TABLE, table, str(a.n)], check=True)
        print("source: %s, %d rows, %.1f MB" % (table, a.n, os.path.getsize(table) / 1e6))
        ours_to, ours_back, anchor = [], [], []
        parts = {"h5py read": [], "duckdb write": [], "duckdb read": [], "h5py write": []}
        for _ in range(a.rounds):
            out_pq = os.path.join(work, "ours")
            out_h5 = os.path.join(work, "ours_back")
            ours_to.append(timed([a.cli, "convert", table, "--to", "parquet", "--dest", out_pq, "--quiet"]))
            ours_back.append(timed([a.cli, "convert", os.path.join(out_pq, "table.parquet"), "--to", "hdf5",
                                    "--dest", out_h5, "--quiet"]))
            pq = os.path.join(work, "anchor.parquet")
            steps = {
                "h5py read": [PYTHON, "-c", H5_READ, table],
                "duckdb write": ["node", script, "write", pq, str(a.n)],
                "duckdb read": ["node", script, "read", pq, str(a.n)],
                "h5py write": [PYTHON, "-c", H5_WRITE, os.path.join(work, "anchor_back.h5"), str(a.n)],
            }
            total = 0.0
            for name, cmd in steps.items():
                t = timed(cmd)
                parts[name].append(t)
                total += t
            anchor.append(total)
        med = statistics.median
        ours = [x + y for x, y in zip(ours_to, ours_back)]
        print("ours   HDF5 -> Parquet  %.3f s   Parquet -> HDF5  %.3f s   total %.3f s" %
              (med(ours_to), med(ours_back), med(ours)))
        print("anchor " + "   ".join("%s %.3f s" % (k, med(v)) for k, v in parts.items()) +
              "   total %.3f s" % med(anchor))
        ratio = med(ours) / med(anchor)
        to_ratio = med(ours_to) / (med(parts["h5py read"]) + med(parts["duckdb write"]))
        back_ratio = med(ours_back) / (med(parts["duckdb read"]) + med(parts["h5py write"]))
        print("ratio HDF5->Parquet %.2f   Parquet->HDF5 %.2f   round trip %.2f   (goal <= 0.5)" %
              (to_ratio, back_ratio, ratio))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
