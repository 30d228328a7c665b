#!/usr/bin/env python3
"""Every signal file to every format, checked from outside.

The program's signal files of every format (HDF5, Parquet, MAT, WAV written by
generate; CSV and raw + SigMF written by convert), with int16 and float32
samples, are converted to hdf5, parquet, mat, wav, csv and raw. Each output is
read by an independent reader (h5py, DuckDB through its Node API,
scipy.io.loadmat, scipy.io.wavfile, Python's csv and json, numpy) and must hold
the same samples bit for bit, in their stored type, with fs, the signal's name
and the recipe wherever the format holds them. Then tables: Parquet and HDF5
tables to MAT (also loaded by Octave when it is installed), a table column to
WAV and raw with --signal/--fs, a merge of HDF5 signal files, raw files
with a SigMF metadata file read without --fs, and folders: each signal file
through the signal route, the other files through the table routes.

usage: signal_routes.py ONDREL_CLI WORK_DIR NODE_DIR
"""
import csv
import json
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import duckdb_node  # noqa: E402  (tests/duckdb_node.py)

try:
    import h5py
    import numpy as np
    import scipy.io
    import scipy.io.wavfile
except ImportError as e:  # pragma: no cover
    print("SKIP: %s" % e)
    sys.exit(77)

CLI, WORK, NODE_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
if not duckdb_node.available(NODE_DIR):
    print("SKIP: DuckDB's Node API is not available (node/npm missing)")
    sys.exit(77)
FAILURES = []
FS = 8000
N = 1000
NAME = "sine_wave"
SUFFIX = {"hdf5": ".h5", "parquet": ".parquet", "mat": ".mat", "wav": ".wav", "csv": ".csv", "raw": ".sig"}
HOLDS_RECIPE = {"hdf5": True, "parquet": True, "mat": False, "wav": True, "csv": True, "raw": True}


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)
    return cond


def cli(*args, expect=0):
    p = subprocess.run([CLI] + list(args), capture_output=True, text=True)
    check(p.returncode == expect, "%s -> exit %d (expected %d): %s" % (args, p.returncode, expect, p.stderr[-400:]))
    return p


def duckdb(sql):
    return duckdb_node.query(NODE_DIR, sql)


def wav_comment(path):
    """The LIST/INFO/ICMT text of a WAV file, or None."""
    data = open(path, "rb").read()
    i = 12
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        if cid == b"LIST" and data[i + 8:i + 12] == b"INFO":
            j, end = i + 12, i + 8 + size
            while j + 8 <= end:
                sid, ssize = data[j:j + 4], struct.unpack("<I", data[j + 4:j + 8])[0]
                if sid == b"ICMT":
                    return data[j + 8:j + 8 + ssize].rstrip(b"\0").decode()
                j += 8 + ssize + (ssize & 1)
        i += 8 + size + (size & 1)
    return None


# ---- readers: (samples, fs, name or None, recipe text or None) -------------

def read_hdf5(path):
    with h5py.File(path, "r") as f:
        names = [n.decode() if isinstance(n, bytes) else n for n in f["variable_names"][()]]
        check(names == [NAME, "fs"], "%s: variable_names %s" % (path, names))
        check(f["variables/fs"][()] == f["fs"][()] == f.attrs["fs"], "%s: fs stored three ways" % path)
        recipe = f.attrs.get("recipe")
        return f["variables"][NAME][()], float(f["fs"][()]), names[0], recipe


def read_parquet(path):
    rows = duckdb("SELECT typeof(\"%s\") AS t, \"%s\" AS x, fs FROM '%s'" % (NAME, NAME, path))
    kind = {"FLOAT": np.float32, "SMALLINT": np.int16}[rows[0][0]]
    kv = duckdb("SELECT decode(key), decode(value) FROM parquet_kv_metadata('%s')" % path)
    recipe = next((v for k, v in kv if k == "ondrel.recipe"), None)
    fs = {r[2] for r in rows}
    check(len(fs) == 1, "%s: one fs on every row" % path)
    return np.array([r[1] for r in rows], dtype=kind), float(fs.pop()), NAME, recipe


def read_mat(path):
    m = scipy.io.loadmat(path)
    check(m[NAME].shape == (N, 1), "%s: N x 1 column" % path)
    return m[NAME][:, 0], float(m["fs"][0, 0]), NAME, None


def read_wav(path):
    rate, data = scipy.io.wavfile.read(path)
    return data, float(rate), None, wav_comment(path)


def read_csv(path):
    with open(path, newline="") as fh:
        first = fh.readline()
        check(first.startswith("# "), "%s: comment line first" % path)
        comment = json.loads(first[1:])
        rows = list(csv.reader(fh))
    check(rows[0][:2] == [NAME, "fs"], "%s: header %s" % (path, rows[0]))
    kind = {"float32": np.float32, "int16": np.int16}[comment["dtype"]]
    samples = np.array([float(r[0]) for r in rows[1:]]).astype(kind)
    fs = {float(r[1]) for r in rows[1:]}
    check(len(fs) == 1, "%s: one fs on every row" % path)
    return samples, fs.pop(), rows[0][0], first[1:].strip() if "ondrel_recipe" in comment else None


def read_raw(path):
    meta = json.load(open(path[:-len(".sig")] + ".sigmf-meta"))
    g = meta["global"]
    check(g["core:version"] == "1.0.0" and meta["captures"][0]["core:sample_start"] == 0 and
          meta["annotations"] == [], "%s: SigMF core fields" % path)
    check(g["core:dataset"] == os.path.basename(path), "%s: core:dataset names the data file" % path)
    kind = {"ri16_le": "<i2", "rf32_le": "<f4"}[g["core:datatype"]]
    recipe = g.get("ondrel:recipe")
    return (np.fromfile(path, dtype=kind), float(g["core:sample_rate"]), g["ondrel:signal_name"],
            json.dumps(recipe) if recipe is not None else None)


READ = {"hdf5": read_hdf5, "parquet": read_parquet, "mat": read_mat, "wav": read_wav, "csv": read_csv,
        "raw": read_raw}


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

# ---- the route matrix --------------------------------------------------------
routes = 0
for type_word, dtype in (("floating_point", np.float32), ("fixed_point", np.int16)):
    src = os.path.join(WORK, type_word, "sources")
    made = {}
    for fmt, word in (("hdf5", "HDF5"), ("parquet", "Parquet"), ("mat", "Matlab"), ("wav", "WAV")):
        p = cli("generate", "sine", "--dest", src + "/", "--format", word, "--type", type_word, "--n", str(N),
                "--fs", str(FS), "--frequency", "440", "--amplitude", "0.7" if dtype == np.float32 else "20000")
        made[fmt] = p.stdout.strip().splitlines()[-1]
    for fmt in ("csv", "raw"):
        p = cli("convert", made["hdf5"], "--to", fmt, "--dest", src, "--quiet")
        made[fmt] = p.stdout.strip().splitlines()[-1]
    reference = read_hdf5(made["hdf5"])[0]
    check(reference.dtype == dtype, "generate stored %s" % reference.dtype)
    for source_fmt, source in made.items():
        source_recipe = READ[source_fmt](source)[3]
        for target in SUFFIX:
            out_dir = os.path.join(WORK, type_word, source_fmt + "_to_" + target)
            p = cli("convert", source, "--to", target, "--dest", out_dir, "--quiet")
            out = os.path.join(out_dir, NAME + SUFFIX[target])
            what = "%s %s -> %s" % (type_word, source_fmt, target)
            if not check(p.stdout.strip().splitlines()[-1:] == [out], "%s: printed %r" % (what, p.stdout)):
                continue
            samples, fs, name, got_recipe = READ[target](out)
            check(same_bits(samples, reference), "%s: samples differ (%s)" % (what, samples.dtype))
            check(fs == FS, "%s: fs %s" % (what, fs))
            check(name in (None, NAME), "%s: name %s" % (what, name))
            expect_recipe = HOLDS_RECIPE[source_fmt] and HOLDS_RECIPE[target]
            check((got_recipe is not None) == expect_recipe, "%s: recipe %s" % (what, "lost" if expect_recipe
                                                                                 else "unexpected"))
            if got_recipe is not None:
                check(json.loads(got_recipe) == json.loads(source_recipe), "%s: recipe changed" % what)
            if target in ("csv", "raw"):  # the recipe command finds it in the new layouts too
                cli("recipe", out, expect=0 if expect_recipe else 1)
            routes += 1
    # A raw file with its metadata needs no --fs: dump reads the samples and fs.
    dump = json.loads(cli("dump", made["raw"]).stdout)
    values = {v["name"]: v["values"] for v in dump["variables"]}
    check(np.array_equal(np.array(values["signal"], dtype=dtype), reference) and values["fs"] == [FS],
          "%s: dump of the raw file with its SigMF metadata" % type_word)
    cli("summary", made["raw"], "--fs", "1000", expect=2)
    # A folder stands for its signals once each: the metadata file is not a file of its own.
    lines = cli("summary", "--json", src).stdout.strip().splitlines()
    check(sorted(os.path.basename(json.loads(x)["path"]) for x in lines) == sorted(
        os.path.basename(p) for p in made.values()), "%s: summary of the sources folder" % type_word)

# ---- tables -----------------------------------------------------------------
tables = os.path.join(WORK, "tables")
os.makedirs(tables)
table = os.path.join(tables, "measured.parquet")
duckdb("COPY (SELECT i::SMALLINT AS counts, (i / 7.0)::FLOAT AS level, 'run ' || i AS label "
       "FROM range(50) t(i)) TO '%s' (FORMAT parquet)" % table)
cli("convert", table, "--to", "mat", "--dest", tables, "--quiet")
m = scipy.io.loadmat(os.path.join(tables, "measured.mat"))
check(m["counts"].dtype == np.int16 and m["counts"].shape == (50, 1) and m["level"].dtype == np.float32 and
      m["level"][:, 0].tobytes() == (np.arange(50) / 7.0).astype(np.float32).tobytes(),
      "Parquet table -> MAT: integers and float32 keep their type")
check([c[0] for c in m["label"][:3, 0]] == ["run 0", "run 1", "run 2"], "Parquet table -> MAT: texts as cells")
# A column without fs in the file becomes a signal with --signal and --fs.
for target, suffix in (("raw", ".sig"), ("wav", ".wav")):
    p = cli("convert", table, "--to", target, "--signal", "counts", "--fs", "1000", "--dest", tables, "--quiet")
    samples, fs, _, _ = READ[target](os.path.join(tables, "measured" + suffix)) if target == "wav" else (
        np.fromfile(os.path.join(tables, "measured.sig"), "<i2"),
        json.load(open(os.path.join(tables, "measured.sigmf-meta")))["global"]["core:sample_rate"], None, None)
    check(same_bits(samples, np.arange(50, dtype=np.int16)) and fs == 1000, "table column -> %s" % target)
cli("convert", table, "--to", "wav", "--signal", "counts", "--dest", tables, expect=1)  # no fs: refused

# An HDF5 table and an HDF5 signal file (its table read with --as-table) to MAT; Octave loads both.
h5table = os.path.join(tables, "two.h5")
with h5py.File(h5table, "w") as f:
    f.attrs["source_format"] = "parquet"
    g = f.create_group("variables")
    g["x"] = np.arange(5, dtype=np.float64)
    g["n"] = np.arange(3, dtype=np.int32)
    f["variable_names"] = np.array([b"x", b"n"], dtype=h5py.string_dtype())
cli("convert", h5table, "--to", "mat", "--dest", tables, "--quiet")
m = scipy.io.loadmat(os.path.join(tables, "two.mat"))
check(m["x"].shape == (5, 1) and m["n"].shape == (3, 1), "HDF5 table of unequal lengths -> MAT")
signal_h5 = os.path.join(WORK, "floating_point", "sources", NAME + ".h5")
signal_mat = os.path.join(WORK, "floating_point", "hdf5_to_mat", NAME + ".mat")
if shutil.which("octave"):
    script = ("load('%s'); printf('%%s %%d %%g\\n', class(sine_wave), numel(sine_wave), fs);"
              "load('%s'); printf('%%s %%s %%s\\n', class(counts), class(level), label{2});"
              % (signal_mat, os.path.join(tables, "measured.mat")))
    p = subprocess.run(["octave", "--no-gui", "--quiet", "--eval", script], capture_output=True, text=True)
    check(p.stdout.split("\n")[:2] == ["single %d %d" % (N, FS), "int16 single run 1"],
          "Octave load: %r %s" % (p.stdout, p.stderr[-300:]))
else:
    print("note: octave not installed; its load is not checked")

# ---- a merge of HDF5 signal files: one row per sample, fs as a column -----------
merge_in = os.path.join(WORK, "merge_in")
os.makedirs(merge_in)
shutil.copy(signal_h5, os.path.join(merge_in, "a.h5"))
shutil.copy(os.path.join(WORK, "fixed_point", "sources", NAME + ".h5"), os.path.join(merge_in, "b.h5"))
cli("merge", merge_in, "--to", "hdf5", "--dest", os.path.join(WORK, "merged.h5"), "--quiet")
with h5py.File(os.path.join(WORK, "merged.h5"), "r") as f:
    v = f["variables"]
    check(v["signal"].shape == (2 * N,) and set(v["fs"][()]) == {FS} and
          v["signal_variable"][0] == NAME.encode(), "merged HDF5 signal files stack their samples")

# ---- folders: each signal file through the signal route, the other files through the table routes --------
def signal_of(path):
    """(samples, fs, name) of any of the program's signal files, by an independent reader."""
    if path.endswith(".h5"):
        with h5py.File(path, "r") as f:
            names = [n.decode() if isinstance(n, bytes) else n for n in f["variable_names"][()]]
            return f["variables"][names[0]][()], float(f["fs"][()]), names[0]
    if path.endswith(".mat"):
        m = {k: v for k, v in scipy.io.loadmat(path).items() if not k.startswith("__")}
        name = next(k for k in m if k not in ("fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"))
        return m[name][:, 0], float(m["fs"][0, 0]), name
    if path.endswith(".parquet"):
        cols = [r[0] for r in duckdb("SELECT name FROM parquet_schema('%s') WHERE num_children IS NULL" % path)]
        rows = duckdb("SELECT typeof(\"%s\"), \"%s\", fs FROM '%s'" % (cols[0], cols[0], path))
        kind = {"FLOAT": np.float32, "SMALLINT": np.int16}[rows[0][0]]
        return np.array([r[1] for r in rows], dtype=kind), float(rows[0][2]), cols[0]
    if path.endswith(".wav"):
        rate, data = scipy.io.wavfile.read(path)
        return data, float(rate), os.path.basename(path)[:-4]
    g = json.load(open(path[:-len(".sig")] + ".sigmf-meta"))["global"]
    kind = {"ri16_le": "<i2", "rf32_le": "<f4"}[g["core:datatype"]]
    return np.fromfile(path, dtype=kind), float(g["core:sample_rate"]), g["ondrel:signal_name"]


folders = os.path.join(WORK, "folders")
expected = {}  # stem -> samples, for every signal file put into a folder
for type_word in ("floating_point", "fixed_point"):
    stem = type_word.split("_")[0]  # floating, fixed
    for fmt in ("hdf5", "mat", "wav", "raw"):
        os.makedirs(os.path.join(folders, fmt), exist_ok=True)
        source = os.path.join(WORK, type_word, "sources", NAME + SUFFIX[fmt])
        shutil.copy(source, os.path.join(folders, fmt, stem + SUFFIX[fmt]))
        if fmt == "raw":
            shutil.copy(source[:-4] + ".sigmf-meta", os.path.join(folders, fmt, stem + ".sigmf-meta"))
    expected[stem] = read_hdf5(os.path.join(WORK, type_word, "sources", NAME + ".h5"))[0]
# A table among the HDF5 signal files takes the table routes; float32 stays float32 in MAT.
with h5py.File(os.path.join(folders, "hdf5", "table.h5"), "w") as f:
    f.attrs["source_format"] = "parquet"
    g = f.create_group("variables")
    g["x"] = np.arange(5, dtype=np.float64)
    g["y"] = np.arange(5, dtype=np.float32) / 3
    f["variable_names"] = np.array([b"x", b"y"], dtype=h5py.string_dtype())
for fmt, target in (("hdf5", "parquet"), ("hdf5", "mat"), ("hdf5", "wav"), ("mat", "hdf5"), ("wav", "hdf5"),
                    ("wav", "raw"), ("raw", "parquet"), ("raw", "wav")):
    out_dir = os.path.join(folders, fmt + "_to_" + target)
    p = cli("convert", os.path.join(folders, fmt), "--to", target, "--dest", out_dir, "--quiet",
            *(["--skip-invalid"] if target == "wav" and fmt == "hdf5" else []))
    what = "folder %s -> %s" % (fmt, target)
    for stem, reference in expected.items():
        out = os.path.join(out_dir, stem + SUFFIX[target])
        if not check(out in p.stdout.split(), "%s: %s not written (%r)" % (what, out, p.stdout)):
            continue
        samples, fs, name = signal_of(out)
        check(same_bits(samples, reference), "%s: %s samples differ (%s)" % (what, stem, samples.dtype))
        check(fs == FS, "%s: %s fs %s" % (what, stem, fs))
        if fmt != "wav" and target != "wav":
            check(name == NAME, "%s: %s name %s" % (what, stem, name))
if check(os.path.exists(os.path.join(folders, "hdf5_to_parquet", "table.parquet")), "folder: table -> Parquet"):
    rows = duckdb("SELECT typeof(y), y FROM '%s'" % os.path.join(folders, "hdf5_to_parquet", "table.parquet"))
    check([r[0] for r in rows] == ["FLOAT"] * 5, "folder: the table kept its float32 column in Parquet")
m = scipy.io.loadmat(os.path.join(folders, "hdf5_to_mat", "table.mat"))
check(m["x"].dtype == np.float64 and m["y"].dtype == np.float32 and
      m["y"][:, 0].tobytes() == (np.arange(5, dtype=np.float32) / 3).tobytes(),
      "folder: HDF5 table -> MAT keeps float64 and float32 columns")
# The HDF5 files of a folder run are read by one supervised child for the run, not one per file.
if shutil.which("strace"):
    many = os.path.join(folders, "many")
    os.makedirs(many)
    for i in range(40):
        shutil.copy(os.path.join(folders, "hdf5", "fixed.h5" if i % 2 else "table.h5"), os.path.join(many, "f%d.h5" % i))
    # (LeakSanitizer, in a sanitizer build, cannot run under strace.)
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    p = subprocess.run(["strace", "-f", "-c", "-e", "trace=fork,vfork,clone,clone3", CLI, "convert", many, "--to",
                        "mat", "--dest", many + "_out", "--quiet"], capture_output=True, text=True, env=env)
    started = sum(int(line.split()[3]) for line in p.stderr.splitlines()
                  if line.split()[-1:] and line.split()[-1] in ("fork", "vfork", "clone", "clone3"))
    check(p.returncode == 0 and 0 < started <= 4,
          "folder of 40 HDF5 files: %d processes started (exit %d)" % (started, p.returncode))
else:
    print("note: strace not installed; the folder run's processes are not counted")
# A folder of MAT files converts to HDF5 as signal files only: a MAT table among them is refused
# (named), or skipped with --skip-invalid.
shutil.copy(os.path.join(tables, "measured.mat"), os.path.join(folders, "mat", "measured.mat"))
p = cli("convert", os.path.join(folders, "mat"), "--to", "hdf5", "--dest", os.path.join(folders, "refused"),
        "--quiet", expect=1)
check("measured.mat" in p.stderr and "signal file" in p.stderr, "folder: a MAT table is refused: %r" % p.stderr)
p = cli("convert", os.path.join(folders, "mat"), "--to", "hdf5", "--dest", os.path.join(folders, "skipped"),
        "--skip-invalid")
check("SKIP measured.mat" in p.stdout and os.path.exists(os.path.join(folders, "skipped", "fixed.h5")) and
      not os.path.exists(os.path.join(folders, "skipped", "measured.h5")), "folder: --skip-invalid: %r" % p.stdout)

print("%d signal routes checked" % routes)
if FAILURES:
    print("%d failure(s)" % len(FAILURES))
    sys.exit(1)
print("OK")
