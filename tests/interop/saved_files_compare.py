"""Saved signal files against reference files built from the layout's recipe.

usage: python3 saved_files_compare.py --tool PATH --work DIR [--node-dir DIR]

The tool (saved_files_reference) writes every waveform, int and float, through
save_signal and through a reference writer (whole record in memory, the HDF5 C
API, matio, a fully materialised Parquet table). Independent readers must see
the same content in both:
  HDF5     h5py: every attribute (name, type, value), every dataset (name,
           type, shape, values, attributes), deflate level 4 on a chunked member
  MAT      scipy.io: the variables in order, their classes, shapes and values
  Parquet  DuckDB: column names, types and values, the key-value metadata, the
           codec of every column chunk
`source_path` and `source_name` name each file itself. Exit 0 when all agree,
1 otherwise, 77 when a reader is missing.
"""
import argparse
import json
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


def own_names(value, path):
    """Replaces the file's own path and name in a value by placeholders."""
    if isinstance(value, bytes):
        value = value.decode("utf-8")
    if value == path:
        return "<path>"
    if value == os.path.basename(path):
        return "<name>"
    return value


# ---------------------------------------------------------------------------
# HDF5


def h5_describe(path):
    import h5py
    import numpy as np

    out = {}

    def attrs(obj):
        d = {}
        for k in obj.attrs.keys():
            v = obj.attrs[k]
            a = obj.attrs.get_id(k)
            t = a.get_type()
            is_text = t.get_class() == h5py.h5t.STRING
            if is_text:
                v = own_names(v, path)
                d[k] = ("text", t.is_variable_str(), t.get_cset(), a.shape, v)
            else:
                arr = np.asarray(v)
                d[k] = (str(arr.dtype), arr.shape, arr.tolist())
        return d

    def visit(name, obj):
        if isinstance(obj, h5py.Dataset):
            t = obj.id.get_type()
            if t.get_class() == h5py.h5t.STRING:
                data = [own_names(x, path) for x in np.asarray(obj.asstr()[()]).reshape(-1).tolist()]
                kind = ("text", t.is_variable_str(), t.get_cset())
            else:
                arr = obj[()]
                data = np.asarray(arr)
                kind = (str(data.dtype),)
                data = data.tobytes()
            out[name] = {
                "kind": kind,
                "shape": obj.shape,
                "data": data,
                "attrs": attrs(obj),
                "compression": (obj.compression, obj.compression_opts, obj.chunks is not None, obj.shuffle,
                                obj.fletcher32),
            }
        else:
            out[name + "/"] = {"attrs": attrs(obj)}

    with h5py.File(path, "r") as f:
        out["/"] = {"attrs": attrs(f)}
        f.visititems(visit)
    return out


def compare_hdf5(new, ref):
    a, b = h5_describe(new), h5_describe(ref)
    check(sorted(a) == sorted(b), "%s: objects %s vs %s" % (new, sorted(a), sorted(b)))
    for k in sorted(set(a) & set(b)):
        for field in sorted(set(a[k]) | set(b[k])):
            if field == "compression" and a[k].get(field) and b[k].get(field):
                # chunk shapes are free; the filter and its level are not
                check(a[k][field] == b[k][field], "%s: %s compression %r vs %r" % (new, k, a[k][field],
                                                                                    b[k][field]))
                continue
            check(a[k].get(field) == b[k].get(field),
                  "%s: %s differs in %s: %r vs %r" % (new, k, field, str(a[k].get(field))[:300],
                                                      str(b[k].get(field))[:300]))


# ---------------------------------------------------------------------------
# MAT


def compare_mat(new, ref):
    import numpy as np
    import scipy.io

    wa, wb = scipy.io.whosmat(new), scipy.io.whosmat(ref)
    check(wa == wb, "%s: variables %r vs %r" % (new, wa, wb))
    va, vb = scipy.io.loadmat(new), scipy.io.loadmat(ref)
    for name, _, _ in wb:
        if name not in va:
            continue
        x, y = va[name], vb[name]
        if x.dtype.kind == "U":
            x = np.array([own_names(str(s), new) for s in x.reshape(-1)])
            y = np.array([own_names(str(s), ref) for s in y.reshape(-1)])
        check(x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes(),
              "%s: variable %s differs (%s %s vs %s %s)" % (new, name, x.dtype, x.shape, y.dtype, y.shape))


# ---------------------------------------------------------------------------
# Parquet through DuckDB

DUCKDB_SCRIPT = r"""
import { DuckDBInstance } from '@duckdb/node-api';
import fs from 'node:fs';

const pairs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const inst = await DuckDBInstance.create(':memory:');
const conn = await inst.connect();
const q = (p) => "'" + p.replace(/'/g, "''") + "'";
const rows = async (sql) => (await conn.runAndReadAll(sql)).getRowObjectsJson();
const out = [];
for (const [a, b] of pairs) {
  const r = { new: a };
  r.types_new = await rows(`DESCRIBE SELECT * FROM read_parquet(${q(a)})`);
  r.types_ref = await rows(`DESCRIBE SELECT * FROM read_parquet(${q(b)})`);
  r.count = await rows(`SELECT (SELECT count(*) FROM read_parquet(${q(a)})) AS a,
                               (SELECT count(*) FROM read_parquet(${q(b)})) AS b`);
  const cols = r.types_ref.map((c) => c.column_name);
  const same = cols.map((c) => `x."${c}" IS NOT DISTINCT FROM y."${c}"`).join(' AND ');
  r.differing = await rows(`SELECT count(*) AS n FROM read_parquet(${q(a)}) x POSITIONAL JOIN
                            read_parquet(${q(b)}) y WHERE NOT (${same})`);
  r.kv_new = await rows(`SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${q(a)})`);
  r.kv_ref = await rows(`SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${q(b)})`);
  r.codecs = await rows(`SELECT DISTINCT compression FROM parquet_metadata(${q(a)})`);
  out.push(r);
}
console.log(JSON.stringify(out));
"""


def ensure_duckdb(node_dir):
    try:
        return duckdb_node.script(node_dir, "compare_parquet.mjs", DUCKDB_SCRIPT)
    except duckdb_node.Unavailable as e:
        skip(str(e))


def compare_parquet(pairs, node_dir, work):
    script = ensure_duckdb(node_dir)
    listing = os.path.join(work, "parquet_pairs.json")
    with open(listing, "w") as fh:
        json.dump(pairs, fh)
    p = subprocess.run(["node", script, listing], capture_output=True, text=True)
    check(p.returncode == 0, "DuckDB script failed: %s" % p.stderr[-800:])
    if p.returncode != 0:
        return
    for (new, ref), r in zip(pairs, json.loads(p.stdout)):
        check(r["types_new"] == r["types_ref"], "%s: columns %r vs %r" % (new, r["types_new"], r["types_ref"]))
        c = r["count"][0]
        check(c["a"] == c["b"], "%s: %s rows vs %s" % (new, c["a"], c["b"]))
        check(int(r["differing"][0]["n"]) == 0, "%s: %s rows differ" % (new, r["differing"][0]["n"]))
        # The footer checksum covers the footer's own bytes, which may differ
        # in encoding details; everything else must be the same.
        skip = {"quarnel.footer_crc32"}
        kv_new = {k["key"]: own_names(k["value"], new) for k in r["kv_new"] if k["key"] not in skip}
        kv_ref = {k["key"]: own_names(k["value"], ref) for k in r["kv_ref"] if k["key"] not in skip}
        check(kv_new == kv_ref, "%s: key-value metadata %r vs %r" % (new, kv_new, kv_ref))
        check([x["compression"] for x in r["codecs"]] == ["SNAPPY"], "%s: codecs %r" % (new, r["codecs"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--node-dir", default=None)
    ap.add_argument("--n", default="1500")
    a = ap.parse_args()
    try:
        import h5py  # noqa: F401
        import numpy  # noqa: F401
        import scipy.io  # noqa: F401
    except ImportError as e:
        skip("h5py / scipy missing: %s" % e)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    # Longer records of two keys cross chunk, page, piece and row-group boundaries.
    p = subprocess.run([a.tool, a.work, a.n, "7", "sine", "1100003", "gaussian", "300001"], capture_output=True,
                       text=True)
    if p.returncode != 0:
        print(p.stderr)
        sys.exit(1)
    parquet = []
    count = 0
    for line in p.stdout.splitlines():
        fmt, new, ref = line.split("\t")
        count += 1
        if fmt == "HDF5":
            compare_hdf5(new, ref)
        elif fmt == "Matlab":
            compare_mat(new, ref)
        else:
            parquet.append([new, ref])
    compare_parquet(parquet, a.node_dir or os.path.join(a.work, "node"), a.work)
    print("%d file pairs compared, %d differences" % (count, len(FAILURES)))
    if not FAILURES:
        shutil.rmtree(a.work, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
