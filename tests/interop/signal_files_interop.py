"""Signal files written by ondrel-cli, read by the tools users have.

usage: python3 signal_files_interop.py CHECK --cli PATH --work DIR [--node-dir DIR]

CHECK is one of
  hdf5      h5py and h5dump see the HDF5 layout (names, order, types, shapes,
            attributes, deflate level 4 on a chunked member, values)
  mat       scipy.io and Octave see the eight MAT variables
  parquet   DuckDB (Node API, installed with npm into --node-dir) sees the
            four Snappy-compressed columns
  paths     output-path rules, blank names, replacing saves, refused format word

Exit status 0 when every check holds, 1 otherwise, 77 when a tool is missing.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys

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


# The three records every format check writes (square waves give exact values).
FS = 8000.0
N = 1000


def expected_sine():
    import numpy as np
    n = np.arange(N, dtype=np.float64)
    return (0.25 + np.sin(2 * np.pi * 1000.0 * n / FS)).astype(np.float32)


def write_records(cli, work, fmt):
    sine = last_line(run_cli(cli, "generate", "sine", "--dest", work + "/", "--name", "tone 1", "--format", fmt,
                             "--fs", "8000", "--n", str(N), "--frequency", "1000", "--dc", "0.25").stdout)
    clipped = last_line(run_cli(cli, "generate", "square", "--dest", work + "/", "--name", "clipped", "--format", fmt,
                                "--type", "fixed_point", "--amplitude", "40000", "--fs", "8000", "--n", "8",
                                "--frequency", "1000").stdout)
    huge = last_line(run_cli(cli, "generate", "square", "--dest", work + "/", "--name", "huge", "--format", fmt,
                             "--amplitude", "1e39", "--fs", "8000", "--n", "8", "--frequency", "1000").stdout)
    return sine, clipped, huge


# ---------------------------------------------------------------------------


def check_hdf5(args):
    try:
        import h5py
        import numpy as np
    except ImportError as e:
        skip("h5py missing: %s" % e)
    work = fresh(args.work)
    sine, clipped, huge = write_records(args.cli, work, "HDF5")
    check(sine == os.path.join(work, "tone 1.h5"), "HDF5 path %r" % sine)

    with h5py.File(sine, "r") as f:
        a = f.attrs
        want_attrs = {
            "description": "Raw binary signal converted to HDF5",
            "source_format": "raw_signal",
            "source_path": sine,
            "source_name": "tone 1.h5",
            "dtype": "float32",
        }
        for k, v in want_attrs.items():
            check(a.get(k) == v, "root attribute %s = %r" % (k, a.get(k)))
        check(sorted(a.keys()) == sorted(["description", "source_format", "source_path", "source_name", "fs", "dt",
                                          "T", "n_samples", "dtype", "n_variables", "sampling_frequency", "recipe"]),
              "root attribute names %r" % sorted(a.keys()))
        recipe = json.loads(a["recipe"])
        check(recipe["key"] == "sine" and recipe["fs"] == FS and recipe["n_samples"] == N
              and recipe["signal_name"] == "tone 1", "recipe %r" % recipe)
        for k, v in {"fs": FS, "sampling_frequency": FS, "dt": 1 / FS, "T": N * (1 / FS)}.items():
            check(a[k] == v and a[k].dtype == np.float64, "root attribute %s = %r (%s)" % (k, a[k], a[k].dtype))
        check(a["n_samples"] == N and a["n_samples"].dtype == np.int32, "n_samples %r" % a["n_samples"])
        check(a["n_variables"] == 2 and a["n_variables"].dtype == np.int32, "n_variables %r" % a["n_variables"])

        check(sorted(f.keys()) == ["T", "dt", "dtype", "fs", "n_samples", "variable_names", "variables"],
              "root members %r" % sorted(f.keys()))
        check(list(f["variable_names"].asstr()[...]) == ["tone 1", "fs"],
              "variable_names %r" % list(f["variable_names"][...]))
        check(h5py.check_string_dtype(f["variable_names"].dtype).encoding == "utf-8", "variable_names not UTF-8")
        check(sorted(f["variables"].keys()) == ["fs", "tone 1"], "variables %r" % list(f["variables"].keys()))

        d = f["variables/tone 1"]
        check(d.dtype == np.float32 and d.shape == (N,), "member type/shape %s %s" % (d.dtype, d.shape))
        check(d.compression == "gzip" and d.compression_opts == 4, "compression %r %r" % (d.compression,
                                                                                            d.compression_opts))
        check(d.chunks is not None and not d.shuffle and d.fletcher32 is False, "chunking %r" % (d.chunks,))
        check(dict(d.attrs).keys() == {"original_name", "shape", "dtype_original"}, "member attrs %r" % dict(d.attrs))
        check(d.attrs["original_name"] == "tone 1", "original_name")
        check(list(d.attrs["shape"]) == [N] and d.attrs["shape"].dtype == np.int32, "shape attr")
        check(d.attrs["dtype_original"] == "float32", "dtype_original")
        check(np.array_equal(d[...], expected_sine()) or np.allclose(d[...], expected_sine(), atol=2e-7, rtol=0),
              "sine values")

        vfs = f["variables/fs"]
        check(vfs.shape == () and vfs.dtype == np.float64 and vfs[()] == FS, "variables/fs")
        check(dict(vfs.attrs) == {"original_name": "fs"}, "variables/fs attrs %r" % dict(vfs.attrs))
        for k, v in {"fs": FS, "dt": 1 / FS, "T": N / FS}.items():
            check(f[k].shape == () and f[k].dtype == np.float64 and f[k][()] == v, "root dataset %s" % k)
        check(f["n_samples"].dtype == np.int32 and f["n_samples"][()] == N, "root n_samples")
        check(f["dtype"].asstr()[()] == "float32", "root dtype")

    with h5py.File(clipped, "r") as f:
        d = f["variables/clipped"]
        check(d.dtype == np.int16 and f.attrs["dtype"] == "int16", "int16 type")
        check(list(d[...]) == [32767] * 4 + [-32768] * 4, "int16 clipping %r" % list(d[...]))
    with h5py.File(huge, "r") as f:
        v = f["variables/huge"][...]
        check(list(v) == [math.inf] * 4 + [-math.inf] * 4, "float32 infinity %r" % list(v))

    if shutil.which("h5dump") is None:
        skip("h5dump missing")
    p = subprocess.run(["h5dump", "-p", "-H", sine], capture_output=True, text=True)
    check(p.returncode == 0, "h5dump -p -H failed: %s" % p.stderr)
    out = p.stdout
    member = out[out.find('DATASET "tone 1"'):]
    check("CHUNKED" in member and "DEFLATE" in member and "LEVEL 4" in member,
          "h5dump does not show a chunked deflate-4 member")
    check("H5T_IEEE_F32LE" in member, "h5dump member type")
    check('CSET H5T_CSET_UTF8' in out and 'DATASET "variable_names"' in out, "h5dump strings")
    p = subprocess.run(["h5dump", "-d", "/variables/clipped", "-w", "0", clipped], capture_output=True, text=True)
    check(p.returncode == 0 and "(0): 32767, 32767, 32767, 32767, -32768, -32768, -32768, -32768" in p.stdout,
          "h5dump int16 values: %s" % p.stdout[:400])
    p = subprocess.run(["h5dump", "-d", "/variable_names", sine], capture_output=True, text=True)
    check('(0): "tone 1", "fs"' in p.stdout, "h5dump variable_names: %s" % p.stdout[:400])


# ---------------------------------------------------------------------------

MAT_ORDER = ["tone_1", "fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"]


def check_mat(args):
    try:
        import numpy as np
        import scipy.io
    except ImportError as e:
        skip("scipy missing: %s" % e)
    work = fresh(args.work)
    sine, clipped, huge = write_records(args.cli, work, "Matlab")
    check(sine == os.path.join(work, "tone 1.mat"), "MAT path %r" % sine)

    who = scipy.io.whosmat(sine)
    check([w[0] for w in who] == MAT_ORDER, "MAT variable order %r" % [w[0] for w in who])
    classes = {w[0]: (w[1], w[2]) for w in who}
    check(classes.get("tone_1") == ((N, 1), "single"), "signal class %r" % (classes.get("tone_1"),))
    for k in ("fs", "dt", "T"):
        check(classes.get(k) == ((1, 1), "double"), "%s class %r" % (k, classes.get(k)))
    check(classes.get("n_samples") == ((1, 1), "int32"), "n_samples class")
    for k in ("dtype", "source_name", "source_path"):
        check(classes.get(k, ((), ""))[1] == "char", "%s class %r" % (k, classes.get(k)))

    m = scipy.io.loadmat(sine)
    check(m["__header__"].startswith(b"MATLAB 5.0 MAT-file"), "MAT header %r" % m["__header__"][:40])
    with open(sine, "rb") as fh:
        raw = fh.read()
    check(int.from_bytes(raw[128:132], "little") == 15, "first variable is not a compressed element")
    check(m["tone_1"].dtype == np.float32 and m["tone_1"].shape == (N, 1), "signal %s %s" % (m["tone_1"].dtype,
                                                                                            m["tone_1"].shape))
    check(np.allclose(m["tone_1"][:, 0], expected_sine(), atol=2e-7, rtol=0), "signal values")
    check(m["fs"][0, 0] == FS and m["dt"][0, 0] == 1 / FS and m["T"][0, 0] == N / FS, "fs/dt/T values")
    check(m["n_samples"][0, 0] == N and m["n_samples"].dtype == np.int32, "n_samples value")
    check(m["dtype"][0] == "float32", "dtype text %r" % m["dtype"])
    check(m["source_name"][0] == "tone 1.mat" and m["source_path"][0] == sine, "source texts")

    c = scipy.io.loadmat(clipped)
    check(c["clipped"].dtype == np.int16 and list(c["clipped"][:, 0]) == [32767] * 4 + [-32768] * 4,
          "MAT int16 clipping %r" % c["clipped"][:, 0])
    h = scipy.io.loadmat(huge)
    check(list(h["huge"][:, 0]) == [math.inf] * 4 + [-math.inf] * 4, "MAT float32 infinity")

    if shutil.which("octave-cli") is None:
        skip("octave-cli missing")
    script = (
        "s = load('%s'); n = fieldnames(s);"
        "for i = 1:numel(n), v = s.(n{i}); printf('%%s|%%s|%%s\\n', n{i}, class(v), mat2str(size(v))); end;"
        "printf('values|%%.9g|%%.9g|%%.9g\\n', s.tone_1(1), s.tone_1(2), s.tone_1(end));"
        "printf('texts|%%s|%%s|%%s\\n', s.dtype, s.source_name, s.source_path);"
        "c = load('%s'); printf('clipped|%%d|%%d\\n', c.clipped(1), c.clipped(end));"
        "h = load('%s'); printf('huge|%%g|%%g\\n', h.huge(1), h.huge(end));"
    ) % (sine.replace("'", "''"), clipped.replace("'", "''"), huge.replace("'", "''"))
    p = subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", "--eval", script], capture_output=True,
                       text=True, timeout=300)
    check(p.returncode == 0, "octave failed: %s" % p.stderr[-600:])
    lines = [ln for ln in p.stdout.splitlines() if "|" in ln]
    want = ["tone_1|single|[%d 1]" % N, "fs|double|[1 1]", "dt|double|[1 1]", "T|double|[1 1]",
            "n_samples|int32|[1 1]", "dtype|char|[1 7]", "source_name|char|[1 10]",
            "source_path|char|[1 %d]" % len(sine)]
    check(lines[:8] == want, "octave variables %r" % lines[:8])
    e = expected_sine()
    check(lines[8] == "values|%.9g|%.9g|%.9g" % (e[0], e[1], e[-1]), "octave values %r" % lines[8:9])
    check(lines[9] == "texts|float32|tone 1.mat|%s" % sine, "octave texts %r" % lines[9:10])
    check(lines[10] == "clipped|32767|-32768", "octave clipping %r" % lines[10:11])
    check(lines[11] == "huge|Inf|-Inf", "octave infinity %r" % lines[11:12])


# ---------------------------------------------------------------------------

DUCKDB_SCRIPT = r"""
import { DuckDBInstance } from '@duckdb/node-api';

const paths = JSON.parse(process.argv[2]);
const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
const out = {};
const esc = (p) => p.replaceAll("'", "''");
for (const [key, p] of Object.entries(paths)) {
  const desc = await con.runAndReadAll(`DESCRIBE SELECT * FROM read_parquet('${esc(p)}')`);
  const rows = await con.runAndReadAll(`SELECT * FROM read_parquet('${esc(p)}')`);
  const meta = await con.runAndReadAll(
    `SELECT path_in_schema, compression FROM parquet_metadata('${esc(p)}') ORDER BY column_id`);
  const recipe = await con.runAndReadAll(
    `SELECT decode(value) AS v FROM parquet_kv_metadata('${esc(p)}') WHERE decode(key) = 'ondrel.recipe'`);
  out[key] = {
    columns: desc.getRowObjectsJson().map((r) => [r.column_name, r.column_type]),
    rows: rows.getRowsJson(),
    compression: meta.getRowObjectsJson().map((r) => r.compression),
    recipe: recipe.getRowsJson().map((r) => r[0]),
  };
}
process.stdout.write(JSON.stringify(out));
"""


def ensure_duckdb(node_dir):
    try:
        return duckdb_node.script(node_dir, "read_parquet.mjs", DUCKDB_SCRIPT)
    except duckdb_node.Unavailable as e:
        skip(str(e))


def as_float(v):
    if isinstance(v, str):
        return {"inf": math.inf, "-inf": -math.inf, "Infinity": math.inf, "-Infinity": -math.inf}.get(v, float(v))
    return float(v)


def check_parquet(args):
    script = ensure_duckdb(args.node_dir)
    work = fresh(args.work)
    sine, clipped, huge = write_records(args.cli, work, "Parquet")
    check(sine == os.path.join(work, "tone 1.parquet"), "Parquet path %r" % sine)
    p = subprocess.run(["node", script, json.dumps({"sine": sine, "clipped": clipped, "huge": huge})],
                       capture_output=True, text=True, timeout=300)
    check(p.returncode == 0, "duckdb failed: %s" % p.stderr[-600:])
    if p.returncode != 0:
        return
    got = json.loads(p.stdout)
    s = got["sine"]
    check(s["columns"] == [["tone 1", "FLOAT"], ["fs", "DOUBLE"], ["dt", "DOUBLE"], ["T", "DOUBLE"]],
          "DuckDB columns %r" % s["columns"])
    check(s["compression"] == ["SNAPPY"] * 4, "DuckDB compression %r" % s["compression"])
    check(len(s["recipe"]) == 1 and json.loads(s["recipe"][0])["key"] == "sine"
          and json.loads(s["recipe"][0])["file_format"] == "Parquet", "DuckDB recipe %r" % s["recipe"])
    check(len(s["rows"]) == N, "DuckDB rows %d" % len(s["rows"]))
    e = expected_sine()
    check(all(abs(as_float(r[0]) - float(e[i])) <= 2e-7 for i, r in enumerate(s["rows"])), "DuckDB sine values")
    check(all(as_float(r[1]) == FS and as_float(r[2]) == 1 / FS and as_float(r[3]) == N / FS for r in s["rows"]),
          "DuckDB fs/dt/T values")
    c = got["clipped"]
    check(c["columns"][0] == ["clipped", "SMALLINT"], "DuckDB int16 column %r" % c["columns"][0])
    check([int(r[0]) for r in c["rows"]] == [32767] * 4 + [-32768] * 4, "DuckDB clipping %r" % c["rows"])
    h = got["huge"]
    check([as_float(r[0]) for r in h["rows"]] == [math.inf] * 4 + [-math.inf] * 4, "DuckDB infinity %r" % h["rows"])


# ---------------------------------------------------------------------------


def check_paths(args):
    try:
        import h5py
    except ImportError as e:
        skip("h5py missing: %s" % e)
    work = fresh(args.work)
    cli = args.cli
    os.makedirs(os.path.join(work, "folder"))
    cases = [
        (["--dest", os.path.join(work, "folder"), "--name", "sine_wave"], os.path.join(work, "folder", "sine_wave.h5")),
        (["--dest", os.path.join(work, "made", "later") + "/", "--name", "x"], os.path.join(work, "made", "later", "x.h5")),
        # Without --format, a known suffix chooses the format; another suffix is replaced.
        (["--dest", os.path.join(work, "out.parquet")], os.path.join(work, "out.parquet")),
        (["--dest", os.path.join(work, "out.parquet"), "--format", "HDF5"], os.path.join(work, "out.h5")),
        (["--dest", os.path.join(work, "run.old")], os.path.join(work, "run.h5")),
        (["--dest", os.path.join(work, "run")], os.path.join(work, "run.h5")),
        (["--dest", os.path.join(work, "folder"), "--name", "   "], os.path.join(work, "folder", "sine.h5")),
        (["--dest", os.path.join(work, "folder"), "--format", " PQ "], os.path.join(work, "folder", "sine_wave.parquet")),
    ]
    for extra, want in cases:
        p = run_cli(cli, "generate", "sine", "--n", "64", *extra)
        check(last_line(p.stdout) == want, "path for %r: %r (wanted %r)" % (extra, last_line(p.stdout), want))
        check(os.path.isfile(want), "missing %s" % want)
    # Saving again replaces the file.
    run_cli(cli, "generate", "sine", "--n", "32", "--dest", os.path.join(work, "run"))
    with h5py.File(os.path.join(work, "run.h5"), "r") as f:
        check(f.attrs["n_samples"] == 32, "second save did not replace the first")
    before = sorted(os.listdir(work))
    p = run_cli(cli, "generate", "sine", "--dest", os.path.join(work, "csv") + "/", "--format", "CSV", expect=1)
    check(last_line(p.stderr) == "InvalidValue: Unsupported target format: 'CSV'", "CSV message %r" % last_line(p.stderr))
    check(sorted(os.listdir(work)) == before, "the refused format left something behind")
    leftovers = [n for _, _, files in os.walk(work) for n in files if ".tmp" in n]
    check(not leftovers, "temporary files left: %r" % leftovers)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check", choices=["hdf5", "mat", "parquet", "paths"])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--node-dir", default=None)
    args = ap.parse_args()
    if not os.access(args.cli, os.X_OK):
        print("FAIL: ondrel-cli not built at %s" % args.cli)
        return 1
    if args.node_dir is None:
        args.node_dir = os.path.join(args.work, "node")
    {"hdf5": check_hdf5, "mat": check_mat, "parquet": check_parquet, "paths": check_paths}[args.check](args)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
