"""ondrel-cli convert and merge, checked with the tools users have.

usage: python3 convert_interop.py --cli PATH --work DIR [--node-dir DIR]

DuckDB (Node API, installed with npm into --node-dir) writes a folder of 200
Parquet files of mixed sizes (one in ten has an extra column, some are empty);
ondrel-cli converts and merges it, and h5py, DuckDB, Python's csv and wave
modules and scipy.io.wavfile read the results:

  convert folder Parquet -> HDF5      h5py: layout, names, values of every file
  convert folder HDF5 -> Parquet      DuckDB: the same rows
  merge Parquet -> Parquet            DuckDB: row count, sums, gaps as NaN, source columns
  merge HDF5 -> HDF5 (table, nested)  h5py: rows, file_names, groups
  convert --to csv                    csv module: header and every value
  convert --to wav                    wave and scipy.io.wavfile: rate, format, samples
  failures                            exit 1 with the message on the last line of stderr

Exit status 0 when every check holds, 1 otherwise, 77 when a tool is missing.
"""
import argparse
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import duckdb_node  # noqa: E402  (tests/duckdb_node.py)

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def skip(why):
    print("SKIP:", why)
    sys.exit(77)


try:
    import h5py
    import numpy as np
    import scipy.io.wavfile as wavfile
except ImportError as e:  # pragma: no cover
    skip("python module missing: %s" % e)


def run_cli(cli, *args, expect=0):
    p = subprocess.run([cli, *args], capture_output=True, text=True)
    check(p.returncode == expect,
          "ondrel-cli %s exited %d (wanted %d): %s" % (" ".join(args), p.returncode, expect, p.stderr.strip()))
    return p


def last_line(text):
    lines = text.rstrip("\n").split("\n")
    return lines[-1] if lines else ""


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


DUCKDB_SCRIPT = r"""
import { DuckDBInstance } from '@duckdb/node-api';

const statements = JSON.parse(process.argv[2]);
const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
const out = [];
for (const sql of statements) {
  const r = await con.runAndReadAll(sql);
  out.push({columns: r.columnNames(), rows: r.getRowsJson()});
}
process.stdout.write(JSON.stringify(out));
"""


def ensure_duckdb(node_dir):
    try:
        return duckdb_node.script(node_dir, "run_sql.mjs", DUCKDB_SCRIPT)
    except duckdb_node.Unavailable as e:
        skip(str(e))


def duckdb(script, statements):
    p = subprocess.run(["node", script, json.dumps(statements)], capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        check(False, "duckdb failed: %s" % p.stderr[-800:])
        return None
    return json.loads(p.stdout)


def q(path):
    return "'" + path.replace("'", "''") + "'"


def as_float(v):
    if v is None:
        return None
    if isinstance(v, str):
        return {"inf": math.inf, "-inf": -math.inf, "nan": math.nan, "NaN": math.nan}.get(v, None) \
            if v in ("inf", "-inf", "nan", "NaN") else float(v)
    return float(v)


N_FILES = 200


def rows_of(k):
    """Row count of source file k: mostly small, every 50th large, a few empty."""
    if k % 67 == 5:
        return 0
    if k % 50 == 0:
        return 20000 + k
    return (k * 37) % 300 + 1


def has_z(k):
    return k % 10 == 3


def expected(k):
    n = rows_of(k)
    ids = list(range(n))
    x = [i * 0.5 + k for i in ids]
    z = [float(i * 2 + k) for i in ids] if has_z(k) else None
    return ids, x, z


def write_sources(script, folder):
    stmts = []
    for k in range(N_FILES):
        n = rows_of(k)
        extra = ", (i * 2 + %d)::DOUBLE AS z" % k if has_z(k) else ""
        sql = ("COPY (SELECT i::BIGINT AS id, (i * 0.5 + %d)::DOUBLE AS x, 'f%03d, \"row\" ' || i AS label%s "
               "FROM range(%d) t(i)) TO %s (FORMAT PARQUET)") % (
            k, k, extra, n, q(os.path.join(folder, "f%03d.parquet" % k)))
        stmts.append(sql)
    duckdb(script, stmts)


def check_folder_to_hdf5(cli, src, dest):
    p = run_cli(cli, "convert", src, "--to", "hdf5", "--dest", dest)
    lines = p.stdout.rstrip("\n").split("\n")
    written = lines[-N_FILES:]
    check(len(written) == N_FILES and all(w.endswith(".h5") for w in written), "written paths last")
    check("Files to convert          : %d" % N_FILES in lines, "directory header")
    check(any(l.startswith("Done. Wrote %d HDF5 file(s) to " % N_FILES) for l in lines), "done line")
    bad = 0
    for k in range(N_FILES):
        ids, x, z = expected(k)
        with h5py.File(os.path.join(dest, "f%03d.h5" % k), "r") as f:
            names = [s.decode() if isinstance(s, bytes) else s for s in f["variable_names"][()]]
            want = ["id", "x", "label"] + (["z"] if z is not None else [])
            if names != want or f.attrs["source_format"] != "parquet" or int(f.attrs["n_samples"]) != len(ids):
                bad += 1
                continue
            if list(f.attrs.keys())[:6] != ["description", "source_format", "source_path", "source_name",
                                            "n_samples", "n_variables"]:
                bad += 1
                continue
            if f["variables/id"][()].tolist() != ids or f["variables/x"][()].tolist() != x:
                bad += 1
                continue
            labels = [s.decode() for s in f["variables/label"][()]]
            if labels != ['f%03d, "row" %d' % (k, i) for i in ids]:
                bad += 1
            if z is not None and f["variables/z"][()].tolist() != z:
                bad += 1
    check(bad == 0, "h5py found %d converted files differing from their sources" % bad)


def check_merge_parquet(cli, script, src, out_file):
    p = run_cli(cli, "merge", src, "--to", "parquet", "--dest", out_file)
    check(last_line(p.stdout) == out_file, "merge prints the written path last: %r" % last_line(p.stdout))
    total = sum(rows_of(k) for k in range(N_FILES))
    x_sum = sum(sum(expected(k)[1]) for k in range(N_FILES))
    z_rows = sum(rows_of(k) for k in range(N_FILES) if has_z(k))
    z_sum = sum(sum(expected(k)[2]) for k in range(N_FILES) if has_z(k))
    got = duckdb(script, [
        "DESCRIBE SELECT * FROM read_parquet(%s)" % q(out_file),
        "SELECT count(*), sum(x), count(*) FILTER (WHERE NOT isnan(z)), sum(z) FILTER (WHERE NOT isnan(z)), "
        "count(*) FILTER (WHERE isnan(z)) FROM read_parquet(%s)" % q(out_file),
        "SELECT source_name, count(*), min(id), max(id) FROM read_parquet(%s) GROUP BY source_name "
        "ORDER BY source_name" % q(out_file),
    ])
    if got is None:
        return
    cols = [r[0] for r in got[0]["rows"]]
    check(cols == ["source_name", "source_path", "id", "x", "label", "z"], "merged columns %r" % cols)
    count, xs, zc, zs, zn = got[1]["rows"][0]
    check(int(count) == total, "merged rows %s, wanted %d" % (count, total))
    check(abs(as_float(xs) - x_sum) <= 1e-9 * abs(x_sum), "sum of x %s, wanted %s" % (xs, x_sum))
    check(int(zc) == z_rows and abs(as_float(zs) - z_sum) <= 1e-9 * abs(z_sum), "z values %s %s" % (zc, zs))
    check(int(zn) == total - z_rows, "rows without z hold NaN: %s" % zn)
    per = {r[0]: (int(r[1]), int(r[2]), int(r[3])) for r in got[2]["rows"]}
    want = {"f%03d.parquet" % k: (rows_of(k), 0, rows_of(k) - 1) for k in range(N_FILES) if rows_of(k)}
    check(per == want, "per-source row counts differ")
    # The merge never takes its own output as a source.
    os.replace(out_file, os.path.join(src, "all_files_parquet_parquet.parquet"))
    p = run_cli(cli, "merge", src, "--to", "parquet", "--dest", src, "--quiet")
    check(p.stdout.strip() == os.path.join(src, "all_files_parquet_parquet.parquet"), "quiet merge prints the path only")
    got = duckdb(script, ["SELECT count(*) FROM read_parquet(%s)" % q(p.stdout.strip())])
    if got:
        check(int(got[0]["rows"][0][0]) == total, "a repeated merge counts its sources once")
    os.remove(p.stdout.strip())


def check_hdf5_merges(cli, h5_dir, work):
    total = sum(rows_of(k) for k in range(N_FILES))
    out = os.path.join(work, "merged.h5")
    run_cli(cli, "merge", h5_dir, "--to", "hdf5", "--dest", out, "--quiet")
    with h5py.File(out, "r") as f:
        check(f.attrs["description"] == "Multiple HDF5 (.h5) tables combined into one HDF5 file", "description")
        check(int(f.attrs["n_files"]) == N_FILES, "n_files")
        check(int(f.attrs["n_samples"]) == total, "merged samples %s" % f.attrs["n_samples"])
        check(len(f["file_names"]) == N_FILES, "file_names")
        x = f["variables/x"][()]
        check(abs(float(np.sum(x)) - sum(sum(expected(k)[1]) for k in range(N_FILES))) < 1e-6, "merged x")
        check(int(np.isnan(f["variables/z"][()]).sum()) == total - sum(rows_of(k) for k in range(N_FILES)
                                                                         if has_z(k)), "merged z gaps")
    nested = os.path.join(work, "nested.h5")
    run_cli(cli, "merge", h5_dir, "--to", "hdf5", "--dest", nested, "--layout", "nested", "--quiet")
    with h5py.File(nested, "r") as f:
        check(f.attrs["layout"] == "nested" and len(f["files"]) == N_FILES, "nested groups")
        g = f["files/f003"]
        check(g.attrs["source_name"] == "f003.h5" and int(g.attrs["n_top_items"]) == 2, "nested group attributes")
        check(g["variables/z"][()].tolist() == expected(3)[2], "nested copy of z")
    p = run_cli(cli, "merge", h5_dir, "--to", "hdf5", "--dest", nested, "--layout", "flat", expect=1)
    check(last_line(p.stderr) == "InvalidValue: layout must be 'table' or 'nested', got 'flat'",
          "layout message %r" % last_line(p.stderr))


def check_back_to_parquet(cli, script, h5_dir, dest):
    run_cli(cli, "convert", h5_dir, "--to", "parquet", "--dest", dest, "--quiet")
    picks = [0, 3, 13, 50]
    got = duckdb(script, ["SELECT id, x, label FROM read_parquet(%s) ORDER BY id" % q(os.path.join(dest,
                                                                                               "f%03d.parquet" % k))
                          for k in picks])
    if got is None:
        return
    for k, res in zip(picks, got):
        ids, x, _ = expected(k)
        check([int(r[0]) for r in res["rows"]] == ids and [as_float(r[1]) for r in res["rows"]] == x,
              "DuckDB reads f%03d back" % k)


def check_csv(cli, work, src):
    p = run_cli(cli, "convert", os.path.join(src, "f013.parquet"), "--to", "csv", "--dest", work, "--quiet")
    path = p.stdout.strip()
    with open(path, newline="", encoding="utf-8") as fh:
        rows = list(csv.reader(fh))
    ids, x, z = expected(13)
    check(rows[0] == ["id", "x", "label", "z"], "CSV header %r" % rows[0])
    body = rows[1:]
    check([int(r[0]) for r in body] == ids and [float(r[1]) for r in body] == x and
          [r[2] for r in body] == ['f013, "row" %d' % i for i in ids] and [float(r[3]) for r in body] == z,
          "CSV values")


def check_wav(cli, work):
    d = fresh(os.path.join(work, "wav"))
    for kind in ("floating_point", "fixed_point"):
        for fmt in ("HDF5", "Parquet", "Matlab"):
            p = run_cli(cli, "generate", "sine", "--dest", os.path.join(d, "%s_%s.h5" % (kind, fmt)), "--n", "480",
                        "--fs", "48000", "--frequency", "1000", "--amplitude", "0.5" if kind == "floating_point"
                        else "12000", "--type", kind, "--format", fmt)
            src = last_line(p.stdout)
            p = run_cli(cli, "convert", src, "--to", "wav", "--quiet")
            out = p.stdout.strip()
            rate, data = wavfile.read(out)
            check(rate == 48000 and data.shape == (480,), "wav %s: %s %s" % (out, rate, data.shape))
            want_dtype = np.float32 if kind == "floating_point" else np.int16
            check(data.dtype == want_dtype, "wav %s dtype %s" % (out, data.dtype))
            if fmt == "HDF5":
                with h5py.File(src, "r") as f:
                    ref = f["variables/sine_wave"][()]
                check(np.array_equal(ref, data), "wav samples equal the HDF5 signal")
            if kind == "fixed_point":
                with wave.open(out) as w:
                    check(w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == 48000,
                          "wave module reads 16-bit mono")
    p = run_cli(cli, "generate", "sine", "--dest", os.path.join(d, "odd.h5"), "--n", "10", "--fs", "1000.5",
                "--frequency", "10")
    p = run_cli(cli, "convert", last_line(p.stdout), "--to", "wav", expect=1)
    check(last_line(p.stderr).startswith("InvalidValue: A WAV file stores the sample rate as a whole number"),
          "non-integer fs refused: %r" % last_line(p.stderr))
    check(not os.path.exists(os.path.join(d, "odd.wav")), "no WAV file after the refusal")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--node-dir", default=None)
    a = ap.parse_args()
    work = fresh(a.work)
    script = ensure_duckdb(a.node_dir or os.path.join(work, "node"))
    src = fresh(os.path.join(work, "parquet"))
    write_sources(script, src)
    h5_dir = os.path.join(work, "hdf5")
    check_folder_to_hdf5(a.cli, src, h5_dir)
    check_back_to_parquet(a.cli, script, h5_dir, os.path.join(work, "back"))
    check_merge_parquet(a.cli, script, src, os.path.join(work, "merged.parquet"))
    check_hdf5_merges(a.cli, h5_dir, work)
    check_csv(a.cli, work, src)
    check_wav(a.cli, work)
    # A missing source: exit 1, the library's message last.
    p = run_cli(a.cli, "convert", os.path.join(work, "none.parquet"), "--to", "hdf5", expect=1)
    check(last_line(p.stderr) == "PathMissing: Path not found: " + os.path.join(work, "none.parquet"),
          "missing source %r" % last_line(p.stderr))
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
