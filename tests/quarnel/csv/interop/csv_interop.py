#!/usr/bin/env python3
"""CSV files written by independent tools, read back through ondrel-cli.

pandas DataFrame.to_csv in each dialect (comma, semicolon with decimal commas,
tab, bar), Python's csv module with every quoting style, a spreadsheet-style
semicolon/decimal-comma export (CRLF, cp1252) and a blank-separated instrument
log with a comment header. Every value must come back as written; refusals
must exit 1 with the library's message and usage errors exit 2.

usage: csv_interop.py ONDREL_CLI WORK_DIR      (exit 77: pandas missing)
"""
import csv
import json
import math
import os
import shutil
import subprocess
import sys

try:
    import numpy as np
    import pandas as pd
except ImportError:
    print("pandas/numpy not available; skipping", file=sys.stderr)
    sys.exit(77)

CLI, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, encoding="utf-8", errors="replace")


def dump(path, *opts):
    r = run("dump", path, *opts)
    if r.returncode != 0:
        raise AssertionError(f"dump {path} failed ({r.returncode}): {r.stderr.strip()}")
    return json.loads(r.stdout)


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def value_of(v):
    if v == "NaN":
        return float("nan")
    if v == "Infinity":
        return float("inf")
    if v == "-Infinity":
        return float("-inf")
    return v


def same(a, b):
    a, b = value_of(a), value_of(b)
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    return a == b


def expect_columns(name, doc, expected):
    """expected: list of (column name, dtype, python values)."""
    got = [(v["name"], v["dtype"]) for v in doc["variables"]]
    check(got == [(n, d) for n, d, _ in expected], f"{name}: columns {got}")
    for var, (n, d, values) in zip(doc["variables"], expected):
        vals = var["values"]
        ok = len(vals) == len(values) and all(same(a, b) for a, b in zip(vals, values))
        check(ok, f"{name}: column {n} values {vals[:8]} != {list(values)[:8]}")


def pyvals(series):
    out = []
    for v in series.tolist():
        if isinstance(v, float) and math.isnan(v):
            out.append(float("nan"))
        else:
            out.append(v)
    return out


rng = np.random.default_rng(7)
n = 50
t = np.arange(n) / 1000.0
frame = pd.DataFrame({
    "t": t,
    "x": np.sin(2 * np.pi * 5 * t) * rng.uniform(0.5, 2.0, n),
    "count": np.arange(n, dtype=np.int64) - 10,
    "label": [f"s{i}" for i in range(n)],
    "tiny": rng.normal(size=n) * 1e-300,
})
frame.loc[3, "x"] = np.nan
frame.loc[4, "x"] = np.inf
frame.loc[5, "x"] = -0.0
expected = [("t", "float64", pyvals(frame["t"])), ("x", "float64", pyvals(frame["x"])),
            ("count", "int64", pyvals(frame["count"])), ("label", "object", pyvals(frame["label"])),
            ("tiny", "float64", pyvals(frame["tiny"]))]

# pandas, one file per dialect, read without options.
dialects = {
    "comma.csv": dict(sep=","),
    "semicolon.csv": dict(sep=";"),
    "semicolon_decimal_comma.csv": dict(sep=";", decimal=","),
    "tab.tsv": dict(sep="\t"),
    "bar.txt": dict(sep="|"),
    "crlf.csv": dict(sep=",", lineterminator="\r\n"),
}
for fname, kw in dialects.items():
    p = os.path.join(WORK, fname)
    frame.to_csv(p, index=False, **kw)
    doc = dump(p)
    check(doc["delimiter"] == kw["sep"], f"{fname}: delimiter {doc['delimiter']!r}")
    check(doc["has_header"] is True and doc["header"] == list(frame.columns), f"{fname}: header {doc['header']}")
    expect_columns(fname, doc, expected)

# pandas with its index and a comment block.
p = os.path.join(WORK, "with_index.csv")
with open(p, "w", encoding="utf-8") as f:
    f.write("# written by pandas\n#  units: s, V\n")
    frame[["t", "x"]].to_csv(f)
doc = dump(p)
check(doc["comments"] == ["written by pandas", "units: s, V"], f"with_index: comments {doc['comments']}")
expect_columns("with_index", doc, [("col_0", "int64", list(range(n))), expected[0], expected[1]])

# Python's csv module with every quoting style; fields hold separators, quotes, line breaks.
rows = [["name", "value", "note"],
        ["Smith, John", 1.5, 'He said "hi"'],
        ["Doe; Jane", -2.25, "two\nlines"],
        ["  padded", 1e-7, "tab\there"],
        ["Ünïcødé ✓", 3.0, ""]]
for quoting, qname in [(csv.QUOTE_ALL, "all"), (csv.QUOTE_NONNUMERIC, "nonnumeric"), (csv.QUOTE_MINIMAL, "minimal")]:
    for delim, dname in [(",", "comma"), (";", "semicolon")]:
        fname = f"pycsv_{qname}_{dname}.csv"
        p = os.path.join(WORK, fname)
        with open(p, "w", newline="", encoding="utf-8") as f:
            csv.writer(f, delimiter=delim, quoting=quoting).writerows(rows)
        doc = dump(p, "--delimiter", delim)
        expect_columns(fname, doc, [
            ("name", "object", ["Smith, John", "Doe; Jane", "  padded" if quoting != csv.QUOTE_MINIMAL else "padded",
                                "Ünïcødé ✓"]),
            ("value", "float64", [1.5, -2.25, 1e-7, 3.0]),
            # An empty field is missing, quoted or not.
            ("note", "object", ['He said "hi"', "two\nlines", "tab\there", None]),
        ])
        # The automatic guess agrees on the quoted-all comma file.
        if quoting == csv.QUOTE_ALL and delim == ",":
            check(dump(p)["delimiter"] == ",", f"{fname}: guessed delimiter")

# Spreadsheet-style export: semicolons, decimal commas, CRLF, cp1252 text.
p = os.path.join(WORK, "spreadsheet.csv")
sheet = pd.DataFrame({"Zeit [s]": [0.0, 0.5, 1.0, 1.5], "Spannung [V]": [1.25, -2.5, 3.75, 1e-3],
                      "Messstelle": ["Küche", "Bad", "Flur", "Büro"]})
sheet.to_csv(p, sep=";", decimal=",", index=False, encoding="cp1252", lineterminator="\r\n")
doc = dump(p, "--encoding", "cp1252")
check(doc["delimiter"] == ";", f"spreadsheet: delimiter {doc['delimiter']!r}")
expect_columns("spreadsheet", doc, [("Zeit [s]", "float64", [0.0, 0.5, 1.0, 1.5]),
                                    ("Spannung [V]", "float64", [1.25, -2.5, 3.75, 1e-3]),
                                    ("Messstelle", "object", ["Küche", "Bad", "Flur", "Büro"])])

# Blank-separated instrument log with a comment header (aligned by pandas).
p = os.path.join(WORK, "instrument.log")
log = pd.DataFrame({"time": np.arange(6) * 0.25, "ch1": rng.normal(size=6), "ch2": np.arange(6) * 10})
with open(p, "w", encoding="utf-8") as f:
    f.write("# Instrument: scope 4\n# Channels: ch1 (V), ch2 (mV)\n")
    f.write(log.to_string(index=False, float_format=repr) + "\n")
doc = dump(p)
check(doc["delimiter"] == "\\s+", f"instrument: delimiter {doc['delimiter']!r}")
check(doc["comments"] == ["Instrument: scope 4", "Channels: ch1 (V), ch2 (mV)"], f"instrument: {doc['comments']}")
expect_columns("instrument", doc, [("time", "float64", pyvals(log["time"])), ("ch1", "float64", pyvals(log["ch1"])),
                                   ("ch2", "int64", pyvals(log["ch2"]))])

# pandas reads our understanding of a file the same way (types and values).
p = os.path.join(WORK, "mixed.csv")
with open(p, "w", encoding="utf-8") as f:
    f.write("id,value,label,flag\n1,1.5,a,true\n2,,b,False\n3,2e3,NA,TRUE\n")
doc = dump(p)
ref = pd.read_csv(p, sep=",", header=0, comment="#", skipinitialspace=True)
check([v["dtype"] for v in doc["variables"]] == ["int64", "float64", "object", "bool"], "mixed: dtypes")
check(doc["meta"]["dtypes"] == {c: str(ref[c].dtype) for c in ref.columns} or
      doc["meta"]["dtypes"] == {"fields": {c: str(ref[c].dtype) for c in ref.columns}}, f"mixed: meta {doc['meta']}")
expect_columns("mixed", doc, [("id", "int64", [1, 2, 3]), ("value", "float64", pyvals(ref["value"])),
                              ("label", "object", ["a", "b", None]), ("flag", "bool", [True, False, True])])

# Command line contract: list, summary, --columns, --header, refusals, usage errors.
p = os.path.join(WORK, "comma.csv")
r = run("list", p)
check(r.returncode == 0 and r.stdout.split("\n")[:-1] == list(frame.columns), f"list: {r.stdout!r}")
r = run("list", "--columns", "x,t", p)  # options may come before FILE
check(r.returncode == 0 and r.stdout == "x\nt\n", f"list --columns: {r.stdout!r}")
r = run("summary", os.path.join(WORK, "tab.tsv"))
check(r.returncode == 0 and "  delimiter   : '\\t'\n" in r.stdout and "    - count: shape=(50,), dtype=int64, min=-10, max=39, nan=0\n" in r.stdout,
      f"summary: {r.stdout!r}")
r = run("dump", p, "--header", "no", "--columns", "col_1")
doc = json.loads(r.stdout) if r.returncode == 0 else {}
check(doc.get("header") is None and doc.get("has_header") is False and doc["variables"][0]["values"][0] == "x",
      f"--header no: {r.stdout[:200]!r}")
p = os.path.join(WORK, "ragged.csv")
with open(p, "w") as f:
    f.write("a,b,c\n1,2,3\n4,5,6,7\n")
r = run("summary", p)
check(r.returncode == 1 and r.stderr.strip().splitlines()[-1].endswith(
    f"Line 3 has 4 fields, but the table has 3 columns (reading {p})"),
      f"ragged: {r.returncode} {r.stderr!r}")
r = run("dump", os.path.join(WORK, "comma.csv"), "--columns", "nope")
check(r.returncode == 1 and "Requested columns not in file: ['nope']" in r.stderr, f"missing column: {r.stderr!r}")
r = run("list", os.path.join(WORK, "comma.csv"), "--header", "maybe")
check(r.returncode == 2, f"bad --header: {r.returncode} {r.stderr!r}")
r = run("list", os.path.join(WORK, "comma.csv"), "--bogus", "1")
check(r.returncode == 2, f"unknown option: {r.returncode}")
# list reads the first rows only: the ragged file's names, a fault further
# down not seen.
r = run("list", p)
check(r.returncode == 0 and r.stdout == "a\nb\nc\n", f"list ragged: {r.returncode} {r.stdout!r} {r.stderr!r}")
# A folder stands for its files of a known format, one block each; the ragged
# file is reported and the others are still summarised (exit status 1).
r = run("summary", WORK)
check(r.returncode == 1 and "==> " + os.path.join(WORK, "comma.csv") + " <==\n" in r.stdout
      and "Line 3 has 4 fields" in r.stderr, f"folder: {r.returncode} {r.stdout[:200]!r} {r.stderr!r}")

if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("all CSV interop checks passed")
