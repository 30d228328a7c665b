#!/usr/bin/env python3
"""Files that users' other tools read, made here, read through `ondrel-cli`.

Each case is a small file written with h5py, numpy or crafted bytes that shows
one way a reader can lose or refuse data; the independent tool that wrote it
(or reads it: h5py, wave) says what the values are, and `ondrel-cli dump`
must agree.

usage: foreign_files.py ONDREL_CLI WORK_DIR NODE_DIR
Exit 77 (skipped) when h5py and numpy are missing; the Parquet cases (files
written by DuckDB through its Node API, installed into NODE_DIR) are skipped
without node and npm.
"""
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import duckdb_node  # noqa: E402  (tests/duckdb_node.py)

CLI, WORK, NODE_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(WORK, exist_ok=True)
failures = []

try:
    import h5py
    import numpy as np
except ImportError:
    print("SKIP: h5py and numpy are needed")
    sys.exit(77)


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def dump(*args):
    r = run("dump", *args)
    if r.returncode != 0:
        raise AssertionError(f"dump {args} failed ({r.returncode}): {r.stderr.strip()[-300:]}")
    return json.loads(r.stdout)


def check(ok, where, text=""):
    if not ok:
        failures.append(f"{where}: {text}")


def same(a, b, where):
    """Structural comparison of two JSON values, reals with a relative tolerance."""
    if isinstance(a, bool) or isinstance(b, bool):
        check(a == b, where, f"{a!r} != {b!r}")
    elif isinstance(a, (int, float)) and isinstance(b, (int, float)):
        check(math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-12), where, f"{a!r} != {b!r}")
    elif isinstance(a, dict) and isinstance(b, dict):
        if list(a) != list(b):
            failures.append(f"{where}: keys {list(a)} != {list(b)}")
            return
        for k in a:
            same(a[k], b[k], f"{where}.{k}")
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            failures.append(f"{where}: length {len(a)} != {len(b)}")
            return
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]")
    else:
        check(a == b, where, f"{a!r} != {b!r}")


def arr(values):
    """The dump form of a numpy array as h5py returns it."""
    kinds = {"f": "float", "i": "int", "u": "uint"}
    dtype = values.dtype
    if dtype.kind == "b":
        name = "bool"
    elif dtype.kind in ("S", "O", "U"):
        name = "object"
    else:
        name = kinds[dtype.kind] + str(8 * dtype.itemsize)
    flat = [v.decode() if isinstance(v, bytes) else v.item() if hasattr(v, "item") else v for v in values.ravel()]
    return {"dtype": name, "shape": list(values.shape), "values": flat}


def quantities(path):
    doc = dump(path, "--quantities", "--from", "hdf5")
    return doc, {e["path"]: e for e in doc["quantities"]}


# ---- HDF5: element types beyond numbers and texts ------------------------------
p = os.path.join(WORK, "types.h5")
with h5py.File(p, "w") as f:
    rec = np.array([(1.5, 1, b"one", (1, 2, 3)), (2.5, 2, b"two", (4, 5, 6))],
                   dtype=[("x", "<f8"), ("y", "<i4"), ("name", "S8"), ("v", "<i2", (3,))])
    f.create_dataset("compound", data=rec)
    tid = h5py.h5t.array_create(h5py.h5t.NATIVE_FLOAT, (3,))
    h5py.h5d.create(f.id, b"array_type", tid, h5py.h5s.create_simple((2,))).write(
        h5py.h5s.ALL, h5py.h5s.ALL, np.array([[1, 2, 3], [4, 5, 6]], dtype="f4"), mtype=tid)
    seq = f.create_dataset("sequences", (3,), dtype=h5py.vlen_dtype(np.int32))
    seq[0], seq[1], seq[2] = [1, 2, 3], [4], []
    colours = h5py.enum_dtype({"RED": 0, "GREEN": 1, "BLUE": 2}, basetype="i1")
    f.create_dataset("enum", data=np.array([0, 2, 1], dtype="i1"), dtype=colours)
    f.create_dataset("target", data=np.arange(12, dtype=np.int32).reshape(3, 4))
    regions = f.create_dataset("regions", (2,), dtype=h5py.regionref_dtype)
    regions[0] = f["target"].regionref[0:2, 1:3]
    f.attrs.create("compound_attr", np.array((7, 2.5), dtype=[("a", "<i4"), ("b", "<f8")]))
    f.attrs.create("sequence_attr", np.array([np.array([1, 2], dtype="i4"), np.array([3], dtype="i4")], dtype=object),
                   dtype=h5py.vlen_dtype(np.int32))
try:
    doc, q = quantities(p)
    with h5py.File(p, "r") as f:
        c = f["compound"][()]
        same(q["compound"]["value"], {"fields": {n: arr(c[n]) for n in c.dtype.names}}, "compound dataset")
        same(q["array_type"]["value"], arr(f["array_type"][()]), "array type")
        same(q["sequences"]["value"], {"dtype": "object", "shape": [3],
                                        "values": [arr(s) for s in f["sequences"][()]]}, "sequences")
        same(q["enum"]["value"], arr(f["enum"][()]), "enumeration (stored integers)")
        same(q["regions"]["value"]["values"], ["<region of /target: [0:2, 1:3]>", None], "region references")
        check(f["target"][f["regions"][0]].tolist() == [[1, 2], [5, 6]], "region reference", "h5py disagrees")
        same(doc["root_attributes"]["compound_attr"], {"fields": {"a": 7, "b": 2.5}}, "compound attribute")
        same(doc["root_attributes"]["sequence_attr"],
             {"items": [arr(s) for s in f.attrs["sequence_attr"]]}, "sequence attribute")
except (AssertionError, KeyError) as e:
    failures.append(f"types.h5: {e}")

# A dataset that cannot be decoded (a filter plugin that is not here) is refused by
# name, with the filter's id and name; the rest of the file still reads.
p = os.path.join(WORK, "filter.h5")
with h5py.File(p, "w") as f:
    f.create_dataset("packed", data=np.arange(100.0), compression="lzf")
    f.create_dataset("plain", data=np.arange(5, dtype=np.int32))
try:
    doc, q = quantities(p)
    same(q["plain"]["value"], arr(np.arange(5, dtype=np.int32)), "filter: the readable dataset")
    r = run("summary", p, "--quantities")
    check("packed: not read:" in r.stdout and "32000 (lzf)" in r.stdout, "filter: summary", r.stdout[-300:])
    r = run("dump", p, "--quantities", "--names", "packed")
    last = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
    check(r.returncode == 1 and "'/packed'" in last and "32000 (lzf)" in last and "plugins" not in last,
          "filter: named dataset", last)
except (AssertionError, KeyError) as e:
    failures.append(f"filter.h5: {e}")

# Unwritten data of datasets whose fill time is "never" read as the fill value, or 0.
p = os.path.join(WORK, "unwritten.h5")
with h5py.File(p, "w") as f:
    f.create_dataset("noise", data=np.random.default_rng(1).random(300000), compression="gzip", chunks=(300000,))
    f.create_dataset("texts", data=np.random.default_rng(2).random(3000).astype("S12"))
    for n in (10, 100, 1000, 20000):
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_fill_time(h5py.h5d.FILL_TIME_NEVER)
        h5py.h5d.create(f.id, b"never%d" % n, h5py.h5t.NATIVE_DOUBLE, h5py.h5s.create_simple((n,)), dcpl=dcpl)
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_fill_time(h5py.h5d.FILL_TIME_NEVER)
    dcpl.set_fill_value(np.array(7, dtype="i4"))
    h5py.h5d.create(f.id, b"never_fill7", h5py.h5t.NATIVE_INT32, h5py.h5s.create_simple((5,)), dcpl=dcpl)
try:
    doc, q = quantities(p)
    with h5py.File(p, "r") as f:
        for n in (10, 100, 1000, 20000):
            values = q[f"never{n}"]["value"]["values"]
            check(len(values) == n and all(v == 0 for v in values), f"unwritten never{n}",
                  f"{sum(v != 0 for v in values)} elements are not 0")
        same(q["never_fill7"]["value"]["values"], [int(f["never_fill7"].fillvalue)] * 5, "unwritten: fill value")
except (AssertionError, KeyError) as e:
    failures.append(f"unwritten.h5: {e}")

# A second hard link to a group is the same group; zero-dimensional timestamps are one integer.
p = os.path.join(WORK, "links_times.h5")
with h5py.File(p, "w") as f:
    g = f.create_group("g")
    g.create_dataset("x", data=np.arange(3))
    f["alias"] = g
    f.create_dataset("t_kind", data=np.int64(1_700_000_000_000_000_000)).attrs["kind"] = "datetime64[ns]"
    f.create_dataset("t_units", data=np.int64(5)).attrs["units"] = "ns since 1970-01-01"
try:
    doc, q = quantities(p)
    with h5py.File(p, "r") as f:
        objects = set()
        f.visititems(lambda name, obj: objects.add(name))  # h5py visits each object once
    same(len(doc["groups"]) + len(q), len(objects), "hard links: objects")
    same(len(doc["groups"]), 1, "hard links: groups")
    same(doc["quantities"][0]["value"], arr(np.arange(3)), "hard links: the dataset")
    same(q["t_kind"]["value"], 1_700_000_000_000_000_000, "scalar timestamp (kind)")
    same(q["t_units"]["value"], 5, "scalar timestamp (units)")
except (AssertionError, KeyError) as e:
    failures.append(f"links_times.h5: {e}")

# ---- A long array inside a mixed MAT cell array (scipy) reaches HDF5 whole -------
try:
    import scipy.io

    p = os.path.join(WORK, "cells.mat")
    long_part = np.arange(2000, dtype=np.float64)
    cell = np.empty((1, 2), dtype=object)
    cell[0, 0], cell[0, 1] = long_part, "label"
    scipy.io.savemat(p, {"c": cell, "x": np.arange(3.0)})
    out = os.path.join(WORK, "cells_h5")
    r = run("convert", p, "--to", "hdf5", "--dest", out)
    check(r.returncode == 0, "mat cells: convert", r.stderr[-300:])
    if r.returncode == 0:
        with h5py.File(os.path.join(out, "cells.h5"), "r") as f:
            texts = [t.decode() for t in f["variables/c"][()]]
        back = scipy.io.loadmat(p)["c"][0, 0].ravel()
        check(texts[0] == str([float(v) for v in back]), "mat cells: the long array", texts[0][:60] + "..." + texts[0][-40:])
        check(texts[1] == "label", "mat cells: the text", texts[1])
except ImportError:
    pass

# ---- CSV in the encodings of other systems, read back by python's csv ------------
import csv  # noqa: E402

rows = [["όνομα", "τιμή"], ["άλφα", "1.5"], ["ωμέγα", "2"]]
for encoding, text_rows in (("iso-8859-7", rows), ("cp1253", rows),
                            ("shift_jis", [["名前", "値"], ["東京", "1.5"], ["大阪", "2"]])):
    p = os.path.join(WORK, f"table_{encoding}.csv")
    with open(p, "w", encoding=encoding, newline="") as fh:
        csv.writer(fh).writerows(text_rows)
    with open(p, encoding=encoding, newline="") as fh:
        back = list(csv.reader(fh))
    try:
        doc = dump(p, "--encoding", encoding)
        same([v["name"] for v in doc["variables"]], back[0], f"csv {encoding}: names")
        same(doc["variables"][0]["values"], [r[0] for r in back[1:]], f"csv {encoding}: texts")
        same(doc["variables"][1]["values"], [float(r[1]) for r in back[1:]], f"csv {encoding}: numbers")
    except (AssertionError, KeyError) as e:
        failures.append(f"csv {encoding}: {e}")
r = run("dump", os.path.join(WORK, "table_cp1253.csv"), "--encoding", "no-such-encoding")
check(r.returncode == 1 and "Unknown encoding: 'no-such-encoding'" in r.stderr, "csv: unknown encoding", r.stderr)

# ---- WAV files written by python's wave and scipy; raw sample files by numpy -----
import wave  # noqa: E402

cases = {"pcm8.wav": (1, 1, 8000, np.array([0, 128, 255], dtype=np.uint8)),
         "pcm16_stereo.wav": (2, 2, 44100, np.array([[1, -1], [2, -2], [32767, -32768]], dtype="<i2")),
         "pcm24.wav": (1, 3, 48000, None)}
for name, (channels, width, rate, values) in cases.items():
    p = os.path.join(WORK, name)
    with wave.open(p, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(values.tobytes() if values is not None else b"\x01\x00\x00\xff\xff\xff\x00\x00\x80")
    with wave.open(p, "rb") as w:  # what the standard library reads back
        frames = w.readframes(w.getnframes())
        rate_read = w.getframerate()
    if values is None:
        values = np.array([int.from_bytes(frames[k:k + 3], "little", signed=True) for k in range(0, len(frames), 3)],
                          dtype=np.int32)
    try:
        doc = dump(p)
        got = {v["name"]: v for v in doc["variables"]}
        same({k: got["signal"][k] for k in ("dtype", "shape", "values")}, arr(values), f"{name}: samples")
        same(got["fs"]["values"], [rate_read], f"{name}: fs")
    except (AssertionError, KeyError) as e:
        failures.append(f"{name}: {e}")
try:
    import scipy.io.wavfile

    p = os.path.join(WORK, "float64.wav")
    scipy.io.wavfile.write(p, 22050, np.array([0.5, -0.25, 1e-3]))
    rate_read, values = scipy.io.wavfile.read(p)
    doc = dump(p)
    got = {v["name"]: v for v in doc["variables"]}
    same({k: got["signal"][k] for k in ("dtype", "shape", "values")}, arr(values), "float64.wav: samples")
    same(got["fs"]["values"], [rate_read], "float64.wav: fs")
except ImportError:
    pass
except (AssertionError, KeyError) as e:
    failures.append(f"float64.wav: {e}")

for dtype in ("int16", "float32"):
    p = os.path.join(WORK, f"ramp_{dtype}.sig")
    values = (np.arange(-6, 6) * (0.5 if dtype == "float32" else 1)).astype("<" + ("i2" if dtype == "int16" else "f4"))
    values.tofile(p)
    try:
        doc = dump(p, "--fs", "250", "--dtype", dtype)
        got = {v["name"]: v for v in doc["variables"]}
        same({k: got["signal"][k] for k in ("dtype", "shape", "values")}, arr(np.fromfile(p, dtype=values.dtype)),
             f"raw {dtype}: samples")
        same([got[k]["values"][0] for k in ("fs", "dt", "T")], [250, 1 / 250, 12 / 250], f"raw {dtype}: fs, dt, T")
        r = run("summary", p, "--fs", "250", "--dtype", dtype)
        check(r.returncode == 0 and f"  dtype   : {dtype}" in r.stdout, f"raw {dtype}: summary", r.stdout + r.stderr)
    except (AssertionError, KeyError) as e:
        failures.append(f"raw {dtype}: {e}")
r = run("summary", os.path.join(WORK, "ramp_int16.sig"))
check(r.returncode == 2 and "--fs" in r.stderr, "raw without --fs", r.stderr)

# ---- Parquet written by DuckDB ---------------------------------------------------
if duckdb_node.available(NODE_DIR):
    # Long byte cells reach HDF5 whole: 13 kB values, not their printed summary.
    p = os.path.join(WORK, "blobs.parquet")
    duckdb_node.query(NODE_DIR, "COPY (SELECT i AS id, repeat('\\xAB', 13000 + i)::BLOB AS blob FROM range(2) t(i)) "
                                f"TO '{p}' (FORMAT parquet)")
    lengths = duckdb_node.query(NODE_DIR, f"SELECT octet_length(blob) AS n FROM '{p}' ORDER BY id")
    out = os.path.join(WORK, "blobs_h5")
    r = run("convert", p, "--to", "hdf5", "--dest", out)
    check(r.returncode == 0, "blobs: convert", r.stderr[-300:])
    if r.returncode == 0:
        with h5py.File(os.path.join(out, "blobs.h5"), "r") as f:
            texts = [t.decode() for t in f["variables/blob"][()]]
        for k, row in enumerate(lengths):
            check(texts[k] == str([0xAB] * int(row[0])), f"blobs: row {k}", texts[k][:80] + "..." + texts[k][-40:])

    # Nested columns: every column is listed, the flat ones read, the nested ones named.
    p = os.path.join(WORK, "nested.parquet")
    duckdb_node.query(NODE_DIR, "COPY (SELECT i AS id, [i, i + 1]::BIGINT[] AS li, i * 0.5 AS x, "
                                "{'p': i, 'q': 'z'} AS st, MAP {'k': i} AS mp, 'v' || i AS name FROM range(3) t(i)) "
                                f"TO '{p}' (FORMAT parquet)")
    names = [row[0] for row in duckdb_node.query(NODE_DIR, f"DESCRIBE SELECT * FROM '{p}'")]
    flat = duckdb_node.query(NODE_DIR, f"SELECT id, x, name FROM '{p}' ORDER BY id")
    r = run("list", p)
    same(r.stdout.split(), names, "nested: list")
    try:
        doc = dump(p)
        got = {v["name"]: v["values"] for v in doc["variables"]}
        same(list(got), ["id", "li", "x", "name"], "nested: the flat columns and the list read")
        same(got.get("x"), [float(row[1]) for row in flat], "nested: x")
        same(got.get("name"), [row[2] for row in flat], "nested: name")
        same(sorted(doc["meta"].get("skipped_columns", {})), ["mp", "st"], "nested: skipped by name")
        doc = dump(p, "--columns", "name,id")
        same([v["name"] for v in doc["variables"]], ["name", "id"], "nested: --columns of flat ones")
    except (AssertionError, KeyError) as e:
        failures.append(f"nested.parquet: {e}")
    r = run("dump", p, "--columns", "id,mp")
    last = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
    check(r.returncode == 1 and "column 'mp' cannot be read" in last, "nested: asking for a nested column", last)

    # Lists of numbers and texts, with missing lists, missing elements and empty
    # lists, read as one array per row (what DuckDB reads back; a missing number
    # in a list of integers makes that column's arrays float64, NaN for it).
    p = os.path.join(WORK, "lists.parquet")
    duckdb_node.query(NODE_DIR, "COPY (SELECT * FROM (VALUES "
                                "(1, [1, 2, 3]::INTEGER[], [0.5, NULL, -2.25]::DOUBLE[], ['a', NULL, 'ccc']::VARCHAR[], "
                                "[7]::BIGINT[]), "
                                "(2, []::INTEGER[], []::DOUBLE[], []::VARCHAR[], []::BIGINT[]), "
                                "(3, NULL, NULL, NULL, NULL), "
                                "(4, [NULL, 7]::INTEGER[], [1e300]::DOUBLE[], ['', 'é']::VARCHAR[], [-1, 2]::BIGINT[])"
                                f") t(id, li, ld, ls, lb)) TO '{p}' (FORMAT parquet)")
    rows = duckdb_node.query(NODE_DIR, f"SELECT li, ld, ls, lb FROM '{p}' ORDER BY id")

    def plain(values):
        return [None if v is None else [None if e == "NaN" else e for e in v] for v in values]
    try:
        doc = dump(p)
        got = {v["name"]: v for v in doc["variables"]}
        for k, name in enumerate(["li", "ld", "ls", "lb"]):
            same(got[name]["dtype"], "object", f"lists: {name} dtype")
            want = [row[k] for row in rows]
            if name == "lb":  # DuckDB hands BIGINT over as text
                want = [None if v is None else [int(e) for e in v] for v in want]
            same(plain(got[name]["values"]), want, f"lists: {name}")
        same(doc["meta"].get("skipped_columns"), None, "lists: nothing left out")
        r = run("summary", p)
        check(r.returncode == 0 and "    - ls: shape=(4,), dtype=object" in r.stdout, "lists: summary", r.stdout)
    except (AssertionError, KeyError) as e:
        failures.append(f"lists.parquet: {e}")

    # Many rows over several row groups and pages: missing lists, empty ones and lengths agree.
    p = os.path.join(WORK, "many_lists.parquet")
    duckdb_node.query(NODE_DIR, "COPY (SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE "
                                "list_transform(range(i % 5), x -> CASE WHEN x = 3 THEN NULL ELSE x + i END) END "
                                f"AS l FROM range(300000) t(i)) TO '{p}' (FORMAT parquet)")
    facts = duckdb_node.query(NODE_DIR, f"SELECT count(*) FILTER (WHERE l IS NULL), sum(len(l)), "
                                        f"sum(list_sum(l)), count(*) FILTER (WHERE len(l) = 0) FROM '{p}'")[0]
    try:
        doc = dump(p, "--columns", "l")
        values = plain(doc["variables"][0]["values"])
        same(len(values), 300000, "many lists: rows")
        ours = [sum(v is None for v in values), sum(len(v) for v in values if v is not None),
                sum(e for v in values if v is not None for e in v if e is not None),
                sum(v == [] for v in values)]
        same(ours, [int(f) for f in facts], "many lists: missing, elements, sum, empty")
    except (AssertionError, KeyError) as e:
        failures.append(f"many_lists.parquet: {e}")
else:
    print("note: node/npm missing, Parquet cases skipped")

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
