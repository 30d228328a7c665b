#!/usr/bin/python3
"""Compares the files two ondrel-cli builds write for every waveform key.

usage: compare_outputs.py OLD_CLI NEW_CLI WORK_DIR [--node-dir DIR] [--n N ...]

For every key of `ondrel-cli help generate`, both sample types and the HDF5,
Parquet and MAT formats, each build writes the same file at the same path (one
after the other), and each file is dumped by an independent reader:
  HDF5     h5dump -p (text)
  MAT      scipy.io.loadmat (every variable, full precision)
  Parquet  DuckDB through npm @duckdb/node-api (types, every row, key-value metadata)
The dumps must be equal except for the recipe's "written" time, the Parquet
footer checksum that covers it, and the MAT header's creation time (which the
dump leaves out). Noise keys use a fixed seed.
Exit status 0 when all are equal, 1 otherwise.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import scipy.io

DUCKDB_VERSION = "1.5.6-r.1"
DUCKDB_SCRIPT = r"""
import { DuckDBInstance } from '@duckdb/node-api';
const path = process.argv[2];
const inst = await DuckDBInstance.create(':memory:');
const conn = await inst.connect();
const q = "'" + path.replace(/'/g, "''") + "'";
const rows = async (sql) => (await conn.runAndReadAll(sql)).getRowObjectsJson();
const out = {};
out.types = await rows(`DESCRIBE SELECT * FROM read_parquet(${q})`);
out.rows = await rows(`SELECT * FROM read_parquet(${q})`);
out.kv = await rows(`SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${q}) ORDER BY key`);
console.log(JSON.stringify(out));
"""
WRITTEN = re.compile(r'(\\?"written\\?"\s*:\s*\\?")[^"\\]*')
# The Parquet footer's checksum covers the recipe, and so its time.
FOOTER_CRC = re.compile(r'("key":"quarnel.footer_crc32","value":")[0-9a-f]*')
# Arguments added later that recipes carry at their start values (an older
# build writes none): the phase offset of the periodic waves and the sweep,
# and the sweep's law. With them left out the recipes of both builds agree.
Q = r'\\*"'
NEW_DEFAULTS = re.compile(
    r',' + Q + r'(?:phase' + Q + r':\{' + Q + r'value' + Q + r':0,' + Q + r'unit' + Q + r':' + Q + r'deg' + Q +
    r'|method' + Q + r':\{' + Q + r'value' + Q + r':' + Q + r'linear' + Q + r',' + Q + r'unit' + Q + r':' + Q + Q +
    r')\}')


def keys(cli):
    out = subprocess.run([cli, "help", "generate"], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^  ([a-z_]+)\s{2,}\S", out.split("keys:", 1)[1], re.M)


def ensure_duckdb(node_dir):
    os.makedirs(node_dir, exist_ok=True)
    if not os.path.isdir(os.path.join(node_dir, "node_modules", "@duckdb", "node-api")):
        with open(os.path.join(node_dir, "package.json"), "w") as fh:
            json.dump({"name": "compare-outputs", "private": True, "type": "module",
                       "dependencies": {"@duckdb/node-api": DUCKDB_VERSION}}, fh)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir, check=True)
    script = os.path.join(node_dir, "dump_parquet.mjs")
    with open(script, "w") as fh:
        fh.write(DUCKDB_SCRIPT)
    return script


def dump(path, fmt, duckdb_script):
    if fmt == "HDF5":
        text = subprocess.run(["h5dump", "-p", path], capture_output=True, text=True, check=True).stdout
    elif fmt == "Matlab":
        variables = scipy.io.loadmat(path)
        lines = []
        with np.printoptions(threshold=sys.maxsize, precision=17, floatmode="unique"):
            for name in sorted(k for k in variables if not k.startswith("__")):
                v = variables[name]
                lines.append("%s %s %s %r" % (name, getattr(v, "dtype", type(v)), getattr(v, "shape", ""), v))
        text = "\n".join(lines)
    else:
        text = subprocess.run(["node", duckdb_script, path], capture_output=True, text=True, check=True).stdout
    text = NEW_DEFAULTS.sub("", text)
    return FOOTER_CRC.sub(r"\1<crc>", WRITTEN.sub(r"\1<time>", text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("work")
    ap.add_argument("--node-dir", default=None)
    ap.add_argument("--n", type=int, action="append", help="sample counts (default: the start value, and 10007)")
    a = ap.parse_args()
    counts = a.n or [None, 10007]
    os.makedirs(a.work, exist_ok=True)
    duckdb_script = ensure_duckdb(a.node_dir or os.path.join(a.work, "node"))
    old_keys, new_keys = keys(a.old), keys(a.new)
    # keys may be added (they have nothing to compare with), never lost
    lost = [k for k in old_keys if k not in new_keys]
    if lost:
        print("keys missing from the new build:", lost)
        return 1
    added = [k for k in new_keys if k not in old_keys]
    if added:
        print("new keys, not compared:", added)
    failures = checked = 0
    for key in old_keys:
        for stype in ("floating_point", "fixed_point"):
            for fmt, suffix in (("HDF5", ".h5"), ("Parquet", ".parquet"), ("Matlab", ".mat")):
                for n in counts:
                    out = os.path.join(a.work, "out", "%s_%s_%s%s" % (key, stype, n or "start", suffix))
                    os.makedirs(os.path.dirname(out), exist_ok=True)
                    args = ["generate", key, "--dest", out, "--type", stype, "--format", fmt]
                    if n:
                        args += ["--n", str(n)]
                    if key in ("gaussian", "uniform", "laplacian"):
                        args += ["--seed", "12345"]
                    dumps, runs = [], []
                    for cli in (a.old, a.new):
                        if os.path.exists(out):
                            os.remove(out)
                        r = subprocess.run([cli] + args, capture_output=True, text=True)
                        runs.append((r.returncode, r.stdout, r.stderr))
                        dumps.append(dump(out, fmt, duckdb_script) if r.returncode == 0 else "")
                    checked += 1
                    if runs[0] != runs[1] or dumps[0] != dumps[1] or not dumps[0]:
                        failures += 1
                        print("DIFFERENT:", " ".join(args))
                        if runs[0] != runs[1]:
                            print("  runs:", runs)
    print("%d of %d outputs equal" % (checked - failures, checked))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
