#!/usr/bin/env python3
"""Every HDF5 and MAT file of the corpus through `ondrel-cli dump`.

"read" files must be read and agree with the facts that h5py, h5dump and
scipy.io recorded in expected.json; "refuse" files must fail cleanly (exit 1,
"Kind: message" last on standard error); "either" files may do both but must
never crash or hang.

usage: corpus_readers.py ONDREL_CLI CORPUS_DIR
Exit 77 (skipped) when the corpus is absent.
"""
import json
import math
import os
import subprocess
import sys

CLI, CORPUS = sys.argv[1], sys.argv[2]
EXPECTED = os.path.join(CORPUS, "expected.json")
if not os.path.exists(EXPECTED):
    print(f"SKIP: no corpus at {CORPUS}")
    sys.exit(77)

NUMPY_DTYPES = {"f8": "float64", "f4": "float32", "f2": "float32", "i1": "int8", "i2": "int16", "i4": "int32",
                "i8": "int64", "u1": "uint8", "u2": "uint16", "u4": "uint32", "u8": "uint64", "c16": "complex128",
                "c8": "complex64", "b1": "bool"}
failures = []
compared = [0]


def fail(where, text):
    failures.append(f"{where}: {text}")


def numpy_dtype(d):
    if d == "object":
        return "object"
    if d.startswith("<U"):
        return d
    return NUMPY_DTYPES.get(d.lstrip("<>|="), d)


def number(v):
    if isinstance(v, str) and v in ("NaN", "Infinity", "-Infinity"):
        return float(v.replace("Infinity", "inf"))
    if isinstance(v, bool):
        return int(v)
    return v


def same_scalar(a, b):
    a, b = number(a), number(b)
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if isinstance(a, float) and math.isnan(a):
            return isinstance(b, float) and math.isnan(b)
        return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-12)
    return a == b


def same_text(fact, ours):
    # Long texts in the facts end with "…(N chars)".
    if isinstance(fact, str) and "\u2026(" in fact and fact.endswith(" chars)"):
        head = fact[: fact.rindex("\u2026(")]
        return isinstance(ours, str) and ours.startswith(head)
    return fact == ours


def squeeze(shape):
    return [d for d in shape if d != 1]


def compare(fact, ours, where, mat=False):
    """fact: a value as the corpus summarises it; ours: a value of the dump."""
    compared[0] += 1
    if isinstance(fact, dict) and "empty_of" in fact:
        if ours is not None:
            fail(where, f"expected no value, got {str(ours)[:80]}")
        return
    if isinstance(fact, dict) and set(fact) == {"re", "im"}:
        if isinstance(ours, dict) and "dtype" in ours and len(ours["values"]) == 1:
            ours = ours["values"][0]
        if isinstance(ours, list):
            ours = {"re": ours[0], "im": ours[1]}
        if not (isinstance(ours, dict) and same_scalar(fact["re"], ours.get("re")) and
                same_scalar(fact["im"], ours.get("im"))):
            fail(where, f"complex {fact} != {ours}")
        return
    if isinstance(fact, dict) and "bytes_utf8" in fact:
        if ours != fact["bytes_utf8"]:
            fail(where, f"{fact} != {ours!r}")
        return
    if isinstance(fact, dict) and "shape" in fact and "first" in fact:
        compare_array(fact, ours, where, mat)
        return
    if isinstance(fact, dict):  # a structure shown as its fields
        fields = ours.get("fields") if isinstance(ours, dict) else None
        if fields is None:
            fail(where, f"expected a structure, got {str(ours)[:80]}")
            return
        for k, v in fact.items():
            if k not in fields:
                fail(where, f"field {k} missing")
            else:
                compare(v, fields[k], f"{where}.{k}", mat)
        return
    if isinstance(ours, dict) and "dtype" in ours and len(ours["values"]) == 1:
        ours = ours["values"][0]  # a one-element array standing for a single value
    if mat and isinstance(ours, dict) and len(ours.get("items", [])) == 1:
        ours = ours["items"][0]  # a 1x1 cell is a list of one value here
    if isinstance(fact, str) and not (fact in ("NaN", "Infinity", "-Infinity") and not isinstance(ours, str)):
        if not same_text(fact, ours):
            fail(where, f"{fact!r} != {ours!r}")
        return
    if not same_scalar(fact, ours):
        fail(where, f"{fact!r} != {ours!r}")


def flatten(items):
    out = []
    for i in items:
        if isinstance(i, dict) and "items" in i:
            out.extend(flatten(i["items"]))
        else:
            out.append(i)
    return out


def compare_array(fact, ours, where, mat):
    shape = fact["shape"]
    if isinstance(ours, str) and fact["dtype"].startswith("<U") and 0 in shape:
        if ours != "":
            fail(where, f"empty char expected, got {ours!r}")
        return
    if isinstance(ours, dict) and "items" in ours:  # cell arrays are lists here (nested by rows)
        items = flatten(ours["items"]) if len(squeeze(shape)) > 1 else ours["items"]
        n = math.prod(shape)
        if len(items) != n and not (len(shape) == 2 and len(items) == shape[0]):
            fail(where, f"{len(items)} items for shape {shape}")
        for i, f in enumerate(fact["first"][: len(items)]):
            compare(f, items[i], f"{where}[{i}]", mat)
        return
    if not (isinstance(ours, dict) and "values" in ours):
        if math.prod(shape) == 1 and fact["first"]:
            compare(fact["first"][0], ours, where, mat)
            return
        fail(where, f"expected an array of shape {shape}, got {str(ours)[:80]}")
        return
    got_shape = ours["shape"]
    if math.prod(shape) == 0:
        if math.prod(got_shape) != 0:
            fail(where, f"expected an empty array, got shape {got_shape}")
        return
    want_shape = squeeze(shape) if mat else shape
    if (squeeze(got_shape) if mat else got_shape) != want_shape:
        fail(where, f"shape {got_shape} != {shape}")
        return
    want_dtype = numpy_dtype(fact["dtype"])
    got_dtype = ours["dtype"]
    # By design: MAT logical arrays read as bool (scipy: uint8); a double stored in a compact integer type
    # reads as double (scipy reports the storage type); integers marked as nanoseconds read as timestamps.
    logical = mat and want_dtype == "uint8" and got_dtype == "bool"
    compact = mat and got_dtype == "float64" and want_dtype.startswith(("int", "uint"))
    times = not mat and got_dtype == "datetime64[ns]" and want_dtype == "int64"
    if times:
        ours = dict(ours, values=[-(2**63) if v is None else v for v in ours["values"]])
    if want_dtype != got_dtype and not (logical or compact or times) and not (
            want_dtype.startswith("<U") and got_dtype.startswith("<U")):
        fail(where, f"dtype {got_dtype} != {want_dtype}")
    values = ours["values"]
    for i, f in enumerate(fact["first"]):
        if i >= len(values):
            fail(where, "fewer values than expected")
            break
        v = values[i]
        if isinstance(f, dict) and set(f) == {"re", "im"}:
            v = {"re": v[0], "im": v[1]} if isinstance(v, list) else v
        compare(f, v, f"{where}[{i}]", mat)
    if "last" in fact:
        compare(fact["last"], values[-1], f"{where}[-1]", mat)


def compare_sparse(fact, ours, where):
    if not (isinstance(ours, dict) and "sparse" in ours):
        fail(where, f"expected a sparse matrix, got {str(ours)[:80]}")
        return
    if ours["sparse"] != fact["sparse_shape"] or len(ours["entries"]) != fact["nnz"]:
        fail(where, f"sparse {ours['sparse']} nnz {len(ours['entries'])} != {fact['sparse_shape']} {fact['nnz']}")
        return
    for i, (r, c, v) in enumerate(fact["entries_row_col_value"]):
        e = ours["entries"][i]
        vv = {"re": e[2][0], "im": e[2][1]} if isinstance(e[2], list) else e[2]
        if e[0] != r or e[1] != c:
            fail(where, f"entry {i}: {e} != {[r, c, v]}")
        compare(v, vv, f"{where}.entry{i}", True)


def compare_squeezed(fact, ours, where):
    kind = fact["kind"]
    if kind == "sparse":
        compare_sparse(fact["value"], ours, where)
    elif kind == "struct":
        fields = ours.get("fields") if isinstance(ours, dict) else None
        if fields is None:
            fail(where, f"expected a structure, got {str(ours)[:80]}")
            return
        if list(fields) != fact["fields"]:
            fail(where, f"fields {list(fields)} != {fact['fields']}")
        for k, v in fact["values"].items():
            if k in fields:
                compare_squeezed(v, fields[k], f"{where}.{k}")
    elif kind == "list":
        items = ours.get("items") if isinstance(ours, dict) else None
        if items is None or len(items) != fact["length"]:
            fail(where, f"expected a list of {fact['length']}, got {str(ours)[:80]}")
            return
        for i, v in enumerate(fact.get("items", [])):
            compare_squeezed(v, items[i], f"{where}[{i}]")
    else:
        compare(fact["value"], ours, where, mat=True)


def run(args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def check_mat(path, facts, where):
    r = run(["dump", path])
    if r.returncode != 0:
        fail(where, f"not read: {r.stderr.strip()[-200:]}")
        return
    doc = json.loads(r.stdout)
    got = {v["name"]: v["value"] for v in doc["variables"]}
    if facts.get("matfile_version", "").startswith("7.3"):
        if doc["format"] != "v7.3":
            fail(where, f"format {doc['format']}")
        if list(got) != facts["variables_name_order"]:
            fail(where, f"variables {list(got)} != {facts['variables_name_order']}")
        for name, v in facts.get("variables", {}).items():
            value = v.get("value")
            if isinstance(value, dict) and "first" in value and v.get("MATLAB_class") not in ("char", "logical"):
                compare(value, got.get(name), f"{where}:{name}", mat=True)
        return
    if doc["format"] != "classic":
        fail(where, f"format {doc['format']}")
    names = [v["name"] for v in facts.get("loadmat_vars", []) if not v["name"].startswith("__")]
    if names and list(got) != names:
        fail(where, f"variables {list(got)} != {names}")
    meta = facts.get("loadmat_meta") or {}
    if "__header__" in meta and doc["meta"].get("__header__") != meta["__header__"]:
        fail(where, f"header {doc['meta'].get('__header__')!r} != {meta['__header__']!r}")
    for name, v in (facts.get("squeezed") or {}).items():
        if name.startswith("__"):
            continue
        compare_squeezed(v, got.get(name), f"{where}:{name}")


def check_hdf5(path, facts, where):
    r = run(["dump", path, "--quantities", "--from", "hdf5"])
    if r.returncode != 0:
        fail(where, f"not read: {r.stderr.strip()[-200:]}")
        return
    doc = json.loads(r.stdout)
    q = {e["path"]: e for e in doc["quantities"]}
    counts = facts.get("counts", {})
    if "groups" in counts and len(doc["groups"]) != counts["groups"]:
        fail(where, f"{len(doc['groups'])} groups != {counts['groups']}")
    if "datasets" in counts and len(q) != counts["datasets"]:
        fail(where, f"{len(q)} datasets != {counts['datasets']}")
    for g in facts.get("groups", []):
        if g["path"] not in doc["groups"]:
            fail(where, f"group {g['path']} missing")
    for p, d in facts.get("datasets", {}).items():
        if p not in q:
            fail(where, f"dataset {p} missing")
            continue
        if "value" in d:
            compare(d["value"], q[p]["value"], f"{where}:{p}")
    for name, a in (facts.get("root_attrs") or {}).items():
        ours = doc["root_attributes"].get(name, "<missing>")
        value = a.get("value")
        if isinstance(value, dict) and value.get("dtype") == "object" and isinstance(ours, dict) and "items" in ours:
            for i, f in enumerate(value["first"]):
                compare(f, ours["items"][i], f"{where}@{name}[{i}]")
        elif value is not None:
            compare(value, ours, f"{where}@{name}")


expected = json.load(open(EXPECTED))["files"]
checked = 0
for key, entry in sorted(expected.items()):
    if entry["format"] not in ("hdf5", "mat"):
        continue
    path = os.path.join(CORPUS, key)
    if not os.path.exists(path):
        continue
    checked += 1
    expect = entry["expect"]
    try:
        if expect == "read":
            (check_mat if entry["format"] == "mat" else check_hdf5)(path, entry.get("facts", {}), key)
            continue
        args = ["dump", path] + (["--from", "hdf5"] if entry["format"] == "hdf5" else [])
        r = run(args)
    except subprocess.TimeoutExpired:
        fail(key, "timed out")
        continue
    if r.returncode not in (0, 1):
        fail(key, f"exit status {r.returncode} (crash?) {r.stderr[-200:]}")
        continue
    last = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
    if expect == "refuse" and r.returncode != 1:
        fail(key, "read although it must be refused")
    if r.returncode == 1 and ": " not in last:
        fail(key, f"no 'Kind: message' line: {last!r}")

for f in failures:
    print("FAIL", f)
print(f"{checked} corpus files checked, {compared[0]} values compared, {len(failures)} disagreements")
sys.exit(1 if failures else 0)
