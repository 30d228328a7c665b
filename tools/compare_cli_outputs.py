#!/usr/bin/python3
"""Files written by two builds of ondrel-cli, compared through independent readers.

usage: tools/compare_cli_outputs.py OLD_CLI NEW_CLI [--work DIR]

Both programs run the same generate, convert and merge commands in the same
folder (so the paths the files store agree); each file is then dumped by
h5dump -p (HDF5), scipy.io.loadmat (MAT) or DuckDB through @duckdb/node-api
(Parquet rows, types and key-value metadata), and the dumps must agree apart
from creation times. Exit 0 when everything agrees, 1 otherwise.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

GENERATE = [
    ["sine", "--format", "HDF5", "--type", "floating_point"],
    ["sine", "--format", "Parquet", "--type", "fixed_point"],
    ["sine", "--format", "Matlab", "--type", "floating_point"],
    ["gaussian", "--format", "HDF5", "--type", "fixed_point", "--seed", "7"],
    ["gaussian", "--format", "Parquet", "--type", "floating_point", "--seed", "7"],
    ["gaussian", "--format", "Matlab", "--type", "fixed_point", "--seed", "7"],
    ["pulse_train", "--format", "HDF5", "--type", "fixed_point"],
    ["pulse_train", "--format", "Parquet", "--type", "floating_point"],
    ["pulse_train", "--format", "Matlab", "--type", "fixed_point"],
]

# ISO 8601 times (recipes) and the MAT header's creation text.
TIMES = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z?|Created on: [^'\"]*")

DUCKDB = r"""
import { DuckDBInstance } from '@duckdb/node-api';
const inst = await DuckDBInstance.create(':memory:');
const conn = await inst.connect();
const q = (p) => "'" + p.replace(/'/g, "''") + "'";
const rows = async (sql) => (await conn.runAndReadAll(sql)).getRowObjectsJson();
const p = process.argv[2];
console.log(JSON.stringify({
  types: await rows(`DESCRIBE SELECT * FROM read_parquet(${q(p)})`),
  rows: await rows(`SELECT * FROM read_parquet(${q(p)})`),
  kv: await rows(`SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${q(p)})`),
  codecs: await rows(`SELECT DISTINCT compression FROM parquet_metadata(${q(p)})`),
}));
"""


def run(cli, args, cwd):
    p = subprocess.run([cli] + args, cwd=cwd, capture_output=True, text=True)
    return "%s\n%s\nrc=%d" % (TIMES.sub("<time>", p.stdout), TIMES.sub("<time>", p.stderr), p.returncode)


def commands(run_dir):
    out = []
    for i, g in enumerate(GENERATE):
        out.append(["generate", g[0], "--dest", os.path.join(run_dir, "gen%d/" % i), "--name", "sig%d" % i] + g[1:])
    # Conversions and merges of what was generated.
    out.append(["convert", os.path.join(run_dir, "gen1/sig1.parquet"), "--to", "hdf5", "--dest",
                os.path.join(run_dir, "conv")])
    out.append(["convert", os.path.join(run_dir, "table.csv"), "--to", "mat", "--dest", os.path.join(run_dir, "conv")])
    out.append(["convert", os.path.join(run_dir, "table.csv"), "--to", "hdf5", "--dest", os.path.join(run_dir, "conv")])
    out.append(["convert", os.path.join(run_dir, "gen4/sig4.parquet"), "--to", "hdf5", "--dest",
                os.path.join(run_dir, "tables")])
    out.append(["convert", os.path.join(run_dir, "gen7/sig7.parquet"), "--to", "hdf5", "--dest",
                os.path.join(run_dir, "tables")])
    out.append(["merge", os.path.join(run_dir, "tables"), "--to", "hdf5", "--dest", os.path.join(run_dir, "merged.h5")])
    out.append(["merge", os.path.join(run_dir, "tables"), "--to", "hdf5", "--dest", os.path.join(run_dir, "tables")])
    out.append(["merge", os.path.join(run_dir, "h5s"), "--to", "hdf5", "--layout", "nested", "--dest",
                os.path.join(run_dir, "nested.h5")])
    out.append(["merge", os.path.join(run_dir, "mats"), "--to", "mat", "--dest", os.path.join(run_dir, "merged.mat")])
    return out


def produce(cli, run_dir):
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    with open(os.path.join(run_dir, "table.csv"), "w") as fh:
        fh.write("t,x,label\n0,1.5,a\n1,-2.25,b\n2,3,c\n")
    log = []
    cmds = commands(run_dir)
    for c in cmds[:len(GENERATE)]:
        log.append(run(cli, c, run_dir))
    os.makedirs(os.path.join(run_dir, "h5s"))
    os.makedirs(os.path.join(run_dir, "mats"))
    for i in (0, 3):
        shutil.copy(os.path.join(run_dir, "gen%d" % i, "sig%d.h5" % i), os.path.join(run_dir, "h5s"))
    for i in (2, 5):
        shutil.copy(os.path.join(run_dir, "gen%d" % i, "sig%d.mat" % i), os.path.join(run_dir, "mats"))
    for c in cmds[len(GENERATE):]:
        log.append(run(cli, c, run_dir))
    return log


def dump(path, node_dir):
    if path.endswith(".h5"):
        p = subprocess.run(["h5dump", "-p", path], capture_output=True, text=True)
        return TIMES.sub("<time>", p.stdout + p.stderr)
    if path.endswith(".mat"):
        import scipy.io
        v = scipy.io.loadmat(path)
        return "\n".join("%s: %r" % (k, v[k]) for k in sorted(v) if k != "__header__")
    if path.endswith(".parquet"):
        p = subprocess.run(["node", os.path.join(node_dir, "compare_cli_outputs.mjs"), path], capture_output=True,
                           text=True)
        if p.returncode != 0:
            return p.stderr
        d = json.loads(TIMES.sub("<time>", p.stdout))
        # The footer checksum covers the recipe, and so its time.
        d["kv"] = [kv for kv in d["kv"] if kv["key"] != "quarnel.footer_crc32"]
        return "\n".join("%s: %s" % (k, json.dumps(d[k])) for k in ("types", "kv", "codecs")) + "\n" + "\n".join(
            json.dumps(r) for r in d["rows"])
    with open(path, "rb") as fh:
        return fh.read().decode("latin-1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--work", default="/tmp/ondrel-compare-cli")
    ap.add_argument("--node-dir", default=None, help="folder holding node_modules/@duckdb/node-api")
    a = ap.parse_args()
    a.old, a.new = os.path.abspath(a.old), os.path.abspath(a.new)
    node_dir = a.node_dir or os.path.join(a.work, "node")
    if not os.path.isdir(os.path.join(node_dir, "node_modules", "@duckdb", "node-api")):
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "package.json"), "w") as fh:
            json.dump({"name": "compare-cli", "private": True, "type": "module",
                       "dependencies": {"@duckdb/node-api": "1.5.6-r.1"}}, fh)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir, check=True)
    with open(os.path.join(node_dir, "compare_cli_outputs.mjs"), "w") as fh:
        fh.write(DUCKDB)
    run_dir = os.path.join(a.work, "run")
    results = {}
    for which, cli in (("old", a.old), ("new", a.new)):
        log = produce(cli, run_dir)
        files = {}
        for root, _, names in os.walk(run_dir):
            for n in names:
                p = os.path.join(root, n)
                files[os.path.relpath(p, run_dir)] = dump(p, node_dir)
        results[which] = (log, files)
    failures = 0
    for i, (x, y) in enumerate(zip(results["old"][0], results["new"][0])):
        if x != y:
            failures += 1
            print("FAIL: output of command %d differs:\n--- old\n%s\n--- new\n%s" % (i, x, y))
    old_files, new_files = results["old"][1], results["new"][1]
    if sorted(old_files) != sorted(new_files):
        failures += 1
        print("FAIL: files differ: old %s, new %s" % (sorted(old_files), sorted(new_files)))
    for name in sorted(set(old_files) & set(new_files)):
        if old_files[name] != new_files[name]:
            failures += 1
            print("FAIL: %s differs" % name)
            import difflib
            for line in list(difflib.unified_diff(old_files[name].splitlines(), new_files[name].splitlines(),
                                                  lineterm=""))[:40]:
                print("   ", line[:300])
    print("%d files compared, %d differences" % (len(old_files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
