#!/usr/bin/env python3
"""Files written by independent tools, read back through `ondrel-cli dump`.

Writers: h5py (a table in the library's "variables" convention and a nested
layout), scipy.io.savemat (formats 4 and 5, compressed and not) and GNU Octave
(save -v4, -v6, -v7). Each file's dump must hold the values the writer put in.

usage: interop_readers.py ONDREL_CLI WORK_DIR
Exit 77 (skipped) when none of the writers is available.
"""
import json
import math
import os
import shutil
import subprocess
import sys

CLI, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failures = []
ran = []


def dump(path, *options):
    r = subprocess.run([CLI, "dump", path, *options], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"dump {path} failed ({r.returncode}): {r.stderr.strip()}")
    return json.loads(r.stdout)


def same(a, b, where):
    """Structural comparison of two JSON values, reals with a relative tolerance."""
    if isinstance(a, bool) or isinstance(b, bool):
        if a != b:
            failures.append(f"{where}: {a!r} != {b!r}")
        return
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if not math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-12):
            failures.append(f"{where}: {a!r} != {b!r}")
        return
    if isinstance(a, dict) and isinstance(b, dict):
        if list(a) != list(b):
            failures.append(f"{where}: keys {list(a)} != {list(b)}")
            return
        for k in a:
            same(a[k], b[k], f"{where}.{k}")
        return
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            failures.append(f"{where}: length {len(a)} != {len(b)}")
            return
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]")
        return
    if a != b:
        failures.append(f"{where}: {a!r} != {b!r}")


def arr(dtype, shape, values):
    return {"dtype": dtype, "shape": shape, "values": values}


CUBE = [float(i + 2 * j + 6 * k) for i in range(2) for j in range(3) for k in range(4)]  # MATLAB reshape(0:23,[2 3 4])


def check_mat(path, expected, note):
    doc = dump(path)
    got = {v["name"]: v["value"] for v in doc["variables"]}
    if doc["format"] != "classic":
        failures.append(f"{note}: format {doc['format']}")
    for name, value in expected.items():
        if name not in got:
            failures.append(f"{note}: variable {name} missing (have {list(got)})")
            continue
        actual = got[name]
        if isinstance(value, dict) and "values" in value and "dtype" not in value:
            actual = loose_dtype(actual)
        same(actual, value, f"{note}:{name}")


def loose_dtype(value):
    """For writers that store every number as double: keep only shapes and values."""
    if isinstance(value, dict) and "dtype" in value:
        return {"shape": value["shape"], "values": value["values"]}
    return value


# ---- scipy.io.savemat ------------------------------------------------------------
try:
    import numpy as np
    import scipy.io

    v5 = {
        "m": np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
        "i16": np.array([-5, 0, 7], dtype=np.int16),
        "f32": np.array([0.5, 1.5], dtype=np.float32),
        "u8": np.array([0, 255], dtype=np.uint8),
        "i64": np.array([-(2**62), 2**62], dtype=np.int64),
        "u64": np.array([0, 2**63], dtype=np.uint64),
        "flag": np.array([True, False]),
        "z": np.array([1 + 2j, -3.5 - 0.5j]),
        "txt": "hello",
        "chm": np.array(["abc", "def"]),
        "s": {"a": 1.5, "b": "x"},
        "c": np.array([1.0, "two"], dtype=object),
        "cube": np.arange(24, dtype=float).reshape(2, 3, 4),
        "one": 2.5,
        "empty": np.zeros((0, 3)),
    }
    v5_expected = {
        "m": arr("float64", [2, 3], [1, 2, 3, 4, 5, 6]),
        "i16": arr("int16", [3], [-5, 0, 7]),
        "f32": arr("float32", [2], [0.5, 1.5]),
        "u8": arr("uint8", [2], [0, 255]),
        "i64": arr("int64", [2], [-(2**62), 2**62]),
        "u64": arr("uint64", [2], [0, 2**63]),
        "flag": arr("bool", [2], [True, False]),
        "z": arr("complex128", [2], [[1, 2], [-3.5, -0.5]]),
        "txt": "hello",
        "chm": arr("<U3", [2], ["abc", "def"]),
        "s": {"fields": {"a": 1.5, "b": "x"}},
        "c": {"items": [1.0, "two"]},
        "cube": arr("float64", [2, 3, 4], [float(x) for x in range(24)]),
        "one": 2.5,
        "empty": arr("float64", [0, 3], []),
    }
    for compress in (False, True):
        p = os.path.join(WORK, f"scipy_v5_{'z' if compress else 'plain'}.mat")
        scipy.io.savemat(p, v5, format="5", do_compression=compress)
        check_mat(p, v5_expected, f"scipy v5 compress={compress}")
    p = os.path.join(WORK, "scipy_v4.mat")
    v4 = {k: v5[k] for k in ("m", "z", "txt", "chm", "one", "cube")}
    v4["cube"] = v5["m"].T.copy()
    scipy.io.savemat(p, v4, format="4")
    check_mat(
        p,
        {
            "m": loose_dtype(v5_expected["m"]),
            "z": v5_expected["z"],
            "txt": "hello",
            "chm": v5_expected["chm"],
            "one": 2.5,
            "cube": loose_dtype(arr("float64", [3, 2], [1, 4, 2, 5, 3, 6])),
        },
        "scipy v4",
    )
    ran.append("scipy")
except ImportError:
    pass

# ---- GNU Octave ---------------------------------------------------------------
octave = shutil.which("octave-cli") or shutil.which("octave")
if octave:
    script = """
m = [1 2 3; 4 5 6]; i16 = int16([-5 0 7]); f32 = single([0.5 1.5]); txt = 'hello';
chm = ['abc'; 'def']; s.a = 1.5; s.b = 'x'; c = {1, 'two'}; flag = [true false];
z = [1+2i, -3.5-0.5i]; cube = reshape(0:23, [2 3 4]); one = 2.5; e = zeros(0, 3);
save('-v7', 'octave_v7.mat', 'm', 'i16', 'f32', 'txt', 'chm', 's', 'c', 'flag', 'z', 'cube', 'one', 'e');
save('-v6', 'octave_v6.mat', 'm', 'i16', 'f32', 'txt', 'chm', 's', 'c', 'flag', 'z', 'cube', 'one', 'e');
save('-v4', 'octave_v4.mat', 'm', 'txt', 'chm', 'z', 'one');
"""
    r = subprocess.run([octave, "--no-gui", "--quiet", "--eval", script], cwd=WORK, capture_output=True, text=True,
                       timeout=300)
    if r.returncode != 0:
        failures.append(f"octave failed: {r.stderr}")
    else:
        octave_expected = {
            "m": arr("float64", [2, 3], [1, 2, 3, 4, 5, 6]),
            "i16": arr("int16", [3], [-5, 0, 7]),
            "f32": arr("float32", [2], [0.5, 1.5]),
            "txt": "hello",
            "chm": arr("<U3", [2], ["abc", "def"]),
            "s": {"fields": {"a": 1.5, "b": "x"}},
            "c": {"items": [1.0, "two"]},
            "flag": arr("bool", [2], [True, False]),
            "z": arr("complex128", [2], [[1, 2], [-3.5, -0.5]]),
            "cube": arr("float64", [2, 3, 4], CUBE),
            "one": 2.5,
            "e": arr("float64", [0, 3], []),
        }
        for v in ("v7", "v6"):
            check_mat(os.path.join(WORK, f"octave_{v}.mat"), octave_expected, f"octave {v}")
        check_mat(
            os.path.join(WORK, "octave_v4.mat"),
            {k: octave_expected[k] for k in ("m", "txt", "chm", "z", "one")},
            "octave v4",
        )
        ran.append("octave")

# ---- h5py ---------------------------------------------------------------------
try:
    import h5py
    import numpy as np

    p = os.path.join(WORK, "h5py_table.h5")
    with h5py.File(p, "w") as f:
        f.attrs["description"] = "table written by h5py"
        f.attrs["source_format"] = "parquet"
        f.attrs["n_variables"] = np.int32(4)
        g = f.create_group("variables")
        d = g.create_dataset("b", data=np.array([1, 2, 3], dtype=np.int64))
        d.attrs["original_name"] = "b"
        d = g.create_dataset("x_y", data=np.array([0.5, -1.0, 2.25]))
        d.attrs["original_name"] = "x/y"
        d = g.create_dataset("label", data=["un", "", "trois"], dtype=h5py.string_dtype())
        d.attrs["original_name"] = "label"
        d.attrs["kind"] = "string"
        d = g.create_dataset("when", data=np.array([0, 1_000_000_000, -(2**63)], dtype=np.int64))
        d.attrs["original_name"] = "when"
        d.attrs["kind"] = "datetime64[ns]"
        d.attrs["units"] = "ns since 1970-01-01"
        f.create_dataset("variable_names", data=["b", "x/y", "label", "when"], dtype=h5py.string_dtype())
    doc = dump(p)
    same([v["name"] for v in doc["variables"]], ["b", "x/y", "label", "when"], "h5py table: names")
    got = {v["name"]: {"dtype": v["dtype"], "shape": v["shape"], "values": v["values"]} for v in doc["variables"]}
    same(got.get("b"), arr("int64", [3], [1, 2, 3]), "h5py table: b")
    same(got.get("x/y"), arr("float64", [3], [0.5, -1.0, 2.25]), "h5py table: x/y")
    same(got.get("label"), arr("object", [3], ["un", "", "trois"]), "h5py table: label")
    same(got.get("when"), arr("datetime64[ns]", [3], [0, 1_000_000_000, None]), "h5py table: when")
    same(doc["meta"]["source_format"], "parquet", "h5py table: source_format")
    same(doc["meta"]["n_rows"], 3, "h5py table: n_rows")

    p = os.path.join(WORK, "h5py_nested.h5")
    with h5py.File(p, "w") as f:
        f.attrs["title"] = "nested"
        g = f.create_group("sensors/accel")
        x = g.create_dataset("x", data=np.arange(6, dtype=np.float32).reshape(2, 3), compression="gzip")
        x.attrs["units"] = "m/s2"
        g.create_dataset("\u00fcn\u00ef", data=np.int16(-3))
        g.create_dataset("flags", data=np.array([True, False]))
        g.create_dataset("note", data="hi", dtype=h5py.string_dtype())
        g.create_dataset("grid", data=[["a", "b"], ["c", "d"]], dtype=h5py.string_dtype())
        g.create_dataset("z", data=np.array([1 + 2j]))
        f.create_dataset("top", data=np.array([[1, 2], [3, 4]], dtype=np.uint8))
    doc = dump(p)
    same(doc["groups"], ["sensors", "sensors/accel"], "h5py nested: groups")
    q = {e["path"]: e for e in doc["quantities"]}
    same(list(q), ["sensors/accel/flags", "sensors/accel/grid", "sensors/accel/note", "sensors/accel/x",
                   "sensors/accel/z", "sensors/accel/\u00fcn\u00ef", "top"], "h5py nested: order")
    same(q["sensors/accel/x"]["value"], arr("float32", [2, 3], [0, 1, 2, 3, 4, 5]), "h5py nested: x")
    same(q["sensors/accel/x"]["attrs"], {"units": "m/s2"}, "h5py nested: x attrs")
    same(q["sensors/accel/\u00fcn\u00ef"]["value"], -3, "h5py nested: scalar")
    same(q["sensors/accel/flags"]["value"], arr("bool", [2], [True, False]), "h5py nested: flags")
    same(q["sensors/accel/note"]["value"], "hi", "h5py nested: note")
    same(q["sensors/accel/grid"]["value"], arr("object", [2, 2], ["a", "b", "c", "d"]), "h5py nested: grid")
    same(q["sensors/accel/z"]["value"], arr("complex128", [1], [[1, 2]]), "h5py nested: z")
    same(q["top"]["value"], arr("uint8", [2, 2], [1, 2, 3, 4]), "h5py nested: top")
    same(doc["root_attributes"], {"title": "nested"}, "h5py nested: root attributes")
    ran.append("h5py")
except ImportError:
    pass

if not ran:
    print("SKIP: none of h5py, scipy, octave is available")
    sys.exit(77)
for f in failures:
    print("FAIL", f)
print("checked with:", ", ".join(ran))
sys.exit(1 if failures else 0)
