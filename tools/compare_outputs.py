#!/usr/bin/python3
"""Files written by two builds of ondrel-cli, compared through independent readers.

usage: tools/compare_outputs.py OLD_CLI NEW_CLI [--work DIR] [--node-dir DIR]
                                [--n N ...] [--ignore-version]

Both builds run the same commands in the same folder, one after the other, so
that the paths the files store agree:
  - generate for every key of `ondrel-cli help generate`, both sample types,
    HDF5, Parquet and MAT, at the start sample count and at 10007 (noise keys
    with a fixed seed);
  - conversions (Parquet to HDF5, CSV to MAT and HDF5) and merges (HDF5 table,
    into the source folder, nested, Parquet, MAT) of what was generated.
Each file is dumped by an independent reader: h5dump -p (HDF5), scipy.io.loadmat
(MAT), DuckDB through npm @duckdb/node-api (Parquet types, rows, key-value
metadata, codecs). Dumps and command outputs must agree apart from times (the
recipe's, the MAT header's) and the Parquet footer checksum that covers them;
--ignore-version also lets the program version in recipes differ.
Exit status 0 when everything agrees, 1 otherwise.
"""
import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import duckdb_node  # noqa: E402  (installs @duckdb/node-api on first use)

import numpy as np  # noqa: E402
import scipy.io  # noqa: E402

# Keys whose records draw random numbers (the formula may call rand() and randn()).
NOISE = ("gaussian", "uniform", "laplacian", "pink", "brown", "expression")
TIMES = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z?|Created on: [^'\"]*")
# Where h5dump -p says a contiguous dataset starts in the file: a position,
# not content (a merge that writes its sources one at a time places them elsewhere).
OFFSETS = re.compile(r"^(\s*OFFSET )\d+$", re.M)
VERSION = re.compile(r'(\\?"version\\?"\s*:\s*\\?")[^"\\]*')
# Arguments added later that recipes carry at their start values (an older
# build writes none): the phase offset of the periodic waves and the sweep,
# and the sweep's law. With them left out the recipes of both builds agree.
Q = r'\\*"'
NEW_DEFAULTS = re.compile(
    r',' + Q + r'(?:phase' + Q + r':\{' + Q + r'value' + Q + r':0,' + Q + r'unit' + Q + r':' + Q + r'deg' + Q +
    r'|method' + Q + r':\{' + Q + r'value' + Q + r':' + Q + r'linear' + Q + r',' + Q + r'unit' + Q + r':' + Q + Q +
    r')\}')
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
  kv: await rows(`SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${q(p)}) ORDER BY key`),
  codecs: await rows(`SELECT DISTINCT compression FROM parquet_metadata(${q(p)})`),
}));
"""


def keys(cli):
    out = subprocess.run([cli, "help", "generate"], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^  ([a-z_]+)\s{2,}\S", out.split("keys:", 1)[1], re.M)


def generate_commands(key_list, counts):
    out = []
    for key in key_list:
        for stype in ("floating_point", "fixed_point"):
            for fmt in ("HDF5", "Parquet", "Matlab"):
                for n in counts:
                    args = ["generate", key, "--dest", "gen/%s_%s_%s/" % (key, stype, n or "start"), "--type", stype,
                            "--format", fmt]
                    if n:
                        args += ["--n", str(n)]
                    if key in NOISE:
                        args += ["--seed", "12345"]
                    out.append(args)
    return out


def table_commands():
    # What the conversions and merges start from, then the conversions and merges.
    src = [["generate", "sine", "--dest", "src/p/", "--format", "Parquet", "--type", "fixed_point"],
           ["generate", "gaussian", "--dest", "src/g/", "--format", "Parquet", "--seed", "7"],
           ["generate", "pulse_train", "--dest", "src/t/", "--format", "Parquet"],
           ["generate", "sine", "--dest", "h5s/a.h5"],
           ["generate", "gaussian", "--dest", "h5s/b.h5", "--type", "fixed_point", "--seed", "7"],
           ["generate", "sine", "--dest", "mats/a.mat", "--format", "Matlab"],
           ["generate", "gaussian", "--dest", "mats/b.mat", "--format", "Matlab", "--type", "fixed_point", "--seed",
            "7"]]
    # Tables (not signal files, which convert through the signal layouts) for the table routes.
    work = [["convert", "table.csv", "--to", "parquet", "--dest", "src/tables"],
            ["convert", "table2.csv", "--to", "parquet", "--dest", "src/tables"],
            ["convert", "src/tables/table.parquet", "--to", "hdf5", "--dest", "conv"],
            ["convert", "table.csv", "--to", "mat", "--dest", "conv"],
            ["convert", "table.csv", "--to", "hdf5", "--dest", "conv2"],
            ["convert", "src/tables/table.parquet", "--to", "hdf5", "--dest", "tables"],
            ["convert", "src/tables/table2.parquet", "--to", "hdf5", "--dest", "tables"],
            ["merge", "tables", "--to", "hdf5", "--dest", "merged.h5"],
            ["merge", "tables", "--to", "hdf5", "--dest", "tables"],
            ["merge", "h5s", "--to", "hdf5", "--layout", "nested", "--dest", "nested.h5"],
            ["merge", "src", "--recursive", "--to", "parquet", "--dest", "merged.parquet"],
            ["merge", "mats", "--to", "mat", "--dest", "merged.mat"]]
    return src + work


def normalise(text, ignore_version):
    text = OFFSETS.sub(r"\1<offset>", NEW_DEFAULTS.sub("", TIMES.sub("<time>", text)))
    return VERSION.sub(r"\1<version>", text) if ignore_version else text


def dump(path, script, ignore_version):
    if path.endswith(".h5"):
        p = subprocess.run(["h5dump", "-p", path], capture_output=True, text=True)
        return normalise(p.stdout + p.stderr, ignore_version)
    if path.endswith(".mat"):
        variables = scipy.io.loadmat(path)
        with np.printoptions(threshold=sys.maxsize, precision=17, floatmode="unique"):
            return normalise("\n".join("%s %s %s %r" % (k, getattr(variables[k], "dtype", ""),
                                                         getattr(variables[k], "shape", ""), variables[k])
                                       for k in sorted(variables) if not k.startswith("__")), ignore_version)
    if path.endswith(".parquet"):
        p = subprocess.run(["node", script, path], capture_output=True, text=True)
        if p.returncode != 0:
            return p.stderr
        d = json.loads(normalise(p.stdout, ignore_version))
        d["kv"] = [kv for kv in d["kv"] if kv["key"] != "quarnel.footer_crc32"]
        return "\n".join("%s: %s" % (k, json.dumps(d[k])) for k in ("types", "kv", "codecs")) + "\n" + "\n".join(
            json.dumps(r) for r in d["rows"])
    with open(path, "rb") as fh:
        return normalise(fh.read().decode("latin-1"), ignore_version)


def produce(cli, run_dir, cmds, script, ignore_version):
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    with open(os.path.join(run_dir, "table.csv"), "w") as fh:
        fh.write("t,x,label\n0,1.5,a\n1,-2.25,b\n2,3,c\n")
    with open(os.path.join(run_dir, "table2.csv"), "w") as fh:
        fh.write("t,x,flag\n3,0.125,true\n4,-7,false\n")
    log = []
    for c in cmds:
        p = subprocess.run([cli] + c, cwd=run_dir, capture_output=True, text=True)
        log.append((c, normalise("%s\n%s\nrc=%d" % (p.stdout, p.stderr, p.returncode), ignore_version)))
    files = {}
    for root, _, names in os.walk(run_dir):
        for n in names:
            p = os.path.join(root, n)
            files[os.path.relpath(p, run_dir)] = dump(p, script, ignore_version)
    return log, files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--work", default="/tmp/ondrel-compare-outputs")
    ap.add_argument("--node-dir", default=None, help="folder for node_modules/@duckdb/node-api")
    ap.add_argument("--n", type=int, action="append", help="sample counts (default: the start value, and 10007)")
    ap.add_argument("--ignore-version", action="store_true", help="let the program version in recipes differ")
    a = ap.parse_args()
    old, new = os.path.abspath(a.old), os.path.abspath(a.new)
    node_dir = os.path.abspath(a.node_dir or os.path.join(a.work, "node"))
    if not duckdb_node.available(node_dir):
        print("DuckDB's Node API could not be installed (node and npm are needed)")
        return 1
    script = os.path.join(node_dir, "compare_outputs.mjs")
    with open(script, "w") as fh:
        fh.write(DUCKDB)
    # keys may be added (there is nothing to compare them with), never lost
    old_keys, new_keys = keys(old), keys(new)
    lost = [k for k in old_keys if k not in new_keys]
    if lost:
        print("FAIL: waveform keys missing from the new build:", lost)
        return 1
    added = [k for k in new_keys if k not in old_keys]
    if added:
        print("new waveform keys, not compared:", " ".join(added))
    cmds = generate_commands(old_keys, a.n or [None, 10007]) + table_commands()
    run_dir = os.path.join(a.work, "run")
    old_log, old_files = produce(old, run_dir, cmds, script, a.ignore_version)
    new_log, new_files = produce(new, run_dir, cmds, script, a.ignore_version)
    failures = 0
    for (cmd, x), (_, y) in zip(old_log, new_log):
        if x != y:
            failures += 1
            print("FAIL: %s\n--- old\n%s\n--- new\n%s" % (" ".join(cmd), x, y))
    if sorted(old_files) != sorted(new_files):
        failures += 1
        print("FAIL: the files differ: only old %s, only new %s" % (sorted(set(old_files) - set(new_files)),
                                                                     sorted(set(new_files) - set(old_files))))
    for name in sorted(set(old_files) & set(new_files)):
        if old_files[name] != new_files[name]:
            failures += 1
            print("FAIL: %s differs" % name)
            for line in list(difflib.unified_diff(old_files[name].splitlines(), new_files[name].splitlines(),
                                                  lineterm=""))[:40]:
                print("   ", line[:300])
    print("%d commands, %d files compared, %d differences" % (len(cmds), len(old_files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
