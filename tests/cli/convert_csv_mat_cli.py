#!/usr/bin/env python3
"""ondrel-cli convert and merge for CSV and MAT sources, checked from outside.

Sources are written by scipy.io and plain Python; outputs are read by
scipy.io.loadmat, h5py, Octave (when present) and DuckDB through its Node API
(installed with npm into NODE_DIR when missing; skipped without node/npm).
Covers folders of 200 mixed-size files: the merged table's row count and
values must match the sources.

usage: convert_csv_mat_cli.py ONDREL_CLI WORK_DIR NODE_DIR
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import duckdb_node  # noqa: E402  (tests/duckdb_node.py)

try:
    import h5py
    import numpy as np
    import scipy.io
except ImportError as e:  # pragma: no cover
    print("SKIP: %s" % e)
    sys.exit(77)

CLI, WORK, NODE_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def cli(*args, expect=0):
    p = subprocess.run([CLI] + list(args), capture_output=True, text=True)
    check(p.returncode == expect, "%s -> exit %d (expected %d): %s" % (args, p.returncode, expect, p.stderr[-500:]))
    return p


def duckdb(sql):
    try:
        return duckdb_node.query(NODE_DIR, sql)
    except RuntimeError as e:
        check(False, str(e))
        return None


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

# ---- 200 MAT files of mixed sizes merged into one HDF5 table ---------------
mats = os.path.join(WORK, "mats")
os.makedirs(mats)
rng = np.random.default_rng(7)
expected_rows, expected_values, expected_names = 0, [], []
for i in range(200):
    n = 2 + (i * 37) % 500  # one sample would be a scalar, not a waveform
    wave = rng.standard_normal(n)
    name = "x" if i % 3 else "y"
    scipy.io.savemat(os.path.join(mats, "run_%03d.mat" % i), {name: wave.reshape(-1, 1), "fs": float(1000 + i)})
    expected_rows += n
    expected_values.append(wave)
    expected_names += [name] * n
p = cli("merge", mats, "--to", "hdf5", "--dest", os.path.join(WORK, "merged"))
lines = p.stdout.splitlines()
out_h5 = os.path.join(WORK, "merged", "all_files_mats_mat.h5")
check(lines[-1] == out_h5, "merge prints the written path last: %r" % lines[-1:])
check(lines[0] == "Source MATLAB directory : " + mats, lines[0])
check(lines[3] == "Files to merge          : 200", lines[3])
check(lines[-2] == "Saved combined HDF5 file: " + out_h5, lines[-2])
with h5py.File(out_h5, "r") as f:
    v = f["variables"]
    check(f.attrs["n_files"] == 200, "n_files")
    check(v["signal"].shape == (expected_rows,), "row count %s vs %d" % (v["signal"].shape, expected_rows))
    check(np.array_equal(v["signal"][()], np.concatenate(expected_values)), "merged values match the sources")
    check([s.decode() for s in v["signal_variable"][()]] == expected_names, "signal_variable per row")
    check(len(f["file_names"]) == 200, "file_names")

# Nested layout of the same folder, quiet: only the path is printed.
p = cli("merge", mats, "--to", "hdf5", "--dest", os.path.join(WORK, "nested.h5"), "--layout", "nested", "--quiet")
check(p.stdout == os.path.join(WORK, "nested.h5") + "\n", "quiet merge prints only the path: %r" % p.stdout[:200])
with h5py.File(os.path.join(WORK, "nested.h5"), "r") as f:
    check(len(f["files"]) == 200 and f["files/run_007"].attrs["mat_format"] == "classic", "nested groups")

# ---- 200 CSV files of mixed sizes converted to Parquet, MAT and HDF5 -------
csvs = os.path.join(WORK, "csvs")
os.makedirs(csvs)
total_rows, total_sum = 0, 0
for i in range(200):
    n = 1 + (i * 53) % 300
    with open(os.path.join(csvs, "t_%03d.csv" % i), "w") as fh:
        fh.write("# sweep %d\nidx,value,label\n" % i)
        for k in range(n):
            fh.write("%d,%r,%s\n" % (k, k * 0.5, "lab%d" % (k % 7)))
            total_sum += k
    total_rows += n
with open(os.path.join(csvs, "broken.csv"), "w") as fh:
    fh.write("a,b\n1,2\n3,4,5,6\n")
pq_dir = os.path.join(WORK, "pq")
p = cli("convert", csvs, "--to", "parquet", "--dest", pq_dir, "--quiet", expect=1)
check("InvalidValue" in p.stderr.strip().splitlines()[-1], "a malformed CSV stops the run: %r" % p.stderr[-300:])
p = cli("convert", csvs, "--to", "parquet", "--dest", pq_dir, "--skip-invalid")
lines = p.stdout.splitlines()
check(lines[-200:] == [os.path.join(pq_dir, "t_%03d.parquet" % i) for i in range(200)], "written paths last")
check("Skipped 1 invalid CSV file(s)." in lines, "skip line")
rows = duckdb("SELECT count(*) AS n, sum(idx) AS s FROM read_parquet('%s/*.parquet')" % pq_dir)
if rows is not None:
    check(int(rows[0][0]) == total_rows and int(rows[0][1]) == total_sum, "parquet rows %s" % rows)

p = cli("convert", os.path.join(csvs, "t_010.csv"), "--to", "mat", "--dest", os.path.join(WORK, "one"))
lines = p.stdout.splitlines()
mat_out = os.path.join(WORK, "one", "t_010.mat")
check(lines[-1] == mat_out and lines[0] == "Source CSV file           : " + os.path.join(csvs, "t_010.csv"), lines[:2])
d = scipy.io.loadmat(mat_out)
check(d["idx"].shape == (1 + (10 * 53) % 300, 1) and d["comments"][0, 0][0] == "sweep 10", "CSV to MAT")
check(d["data"].dtype == object and d["data"].shape[1] == 3, "mixed columns give a cell matrix")

p = cli("convert", os.path.join(csvs, "t_010.csv"), "--to", "hdf5", "--dest", os.path.join(WORK, "one"), "--quiet")
with h5py.File(os.path.join(WORK, "one", "t_010.h5"), "r") as f:
    check(f.attrs["source_format"] == "csv" and bool(f.attrs["has_header"]), "CSV to HDF5 attributes")
    check("data" not in f and list(f["variables"]) == ["idx", "value", "label"], "CSV to HDF5 members")

# ---- MAT to HDF5 and Parquet, MAT folders into one MAT file -----------------
one = os.path.join(WORK, "struct.mat")
scipy.io.savemat(one, {"x": np.arange(5.0), "meta": {"gain": 2.0, "unit": "V"}, "fs": 50.0})
p = cli("convert", one, "--to", "hdf5", "--dest", os.path.join(WORK, "h5"))
check(p.stdout.splitlines()[-2:] == ["  names     : ['x', 'meta', 'fs']", os.path.join(WORK, "h5", "struct.h5")],
      p.stdout[-300:])
with h5py.File(os.path.join(WORK, "h5", "struct.h5"), "r") as f:
    check(f["variables/meta"].attrs["kind"] == "struct" and f["variables/meta/gain"][()].ravel()[0] == 2.0, "struct")
p = cli("convert", one, "--to", "parquet", "--quiet")
rows = duckdb("SELECT sum(x) AS s, min(fs) AS f, count(*) AS n FROM read_parquet('%s')" % one.replace(".mat", ".parquet"))
if rows is not None:
    check(float(rows[0][0]) == 10 and float(rows[0][1]) == 50 and int(rows[0][2]) == 5, "MAT to Parquet %s" % rows)

small = os.path.join(WORK, "small")
os.makedirs(small)
scipy.io.savemat(os.path.join(small, "a-b.mat"), {"v": np.arange(3.0)})
scipy.io.savemat(os.path.join(small, "a_b.mat"), {"v": np.arange(2.0)})
p = cli("merge", small, "--to", "mat", "--dest", os.path.join(WORK, "combined.mat"), "--quiet")
d = scipy.io.loadmat(os.path.join(WORK, "combined.mat"))
check([k for k in d if not k.startswith("__")] == ["a_b", "a_b_2", "n_files", "file_names", "source_paths",
                                                   "source_directory"], "combined MAT variables")
if shutil.which("octave-cli"):
    o = subprocess.run(["octave-cli", "--quiet", "--eval",
                        "d = load('%s'); assert(isequal(d.a_b_2.v, [0; 1])); assert(d.n_files == 2)"
                        % os.path.join(WORK, "combined.mat")], capture_output=True, text=True)
    check(o.returncode == 0, "Octave loads the combined MAT file: " + o.stderr[-300:])

# ---- failures: exit 1, the error on the last line of standard error --------
p = cli("convert", os.path.join(WORK, "missing.csv"), "--to", "mat", expect=1)
check(p.stderr.strip().splitlines()[-1].endswith("Path not found: " + os.path.join(WORK, "missing.csv")),
      p.stderr[-300:])
p = cli("merge", mats, "--to", "hdf5", "--dest", os.path.join(WORK, "bad.h5"), "--layout", "flat", expect=1)
check(p.stderr.strip().splitlines()[-1].endswith("layout must be 'table' or 'nested', got 'flat'"), p.stderr[-300:])

if FAILURES:
    print("%d failure(s)" % len(FAILURES))
    sys.exit(1)
print("ok")
