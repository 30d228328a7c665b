#!/usr/bin/python3
"""Turns the Parquet entries of the corpus facts (expected.json) into a C++
table for the corpus test: path, expectation, row count, column names and the
first rows as (row, column, kind, text); a list of values is one text of its
elements (null for a missing one) separated by the unit separator."""
import json
import sys


def lit(s):
    out = []
    for b in s.encode("utf-8"):
        c = chr(b)
        if (b < 128 and c.isalnum()) or c in " _-./:,;()[]{}+*=<>!#%&|^~@$":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def canonical(e):
    if e is None:
        return "null"
    if isinstance(e, bool):
        return "1" if e else "0"
    if isinstance(e, float):
        return repr(e)
    return str(e)


def main(src, dst):
    files = json.load(open(src, encoding="utf-8"))["files"]
    rows = []
    for path, entry in sorted(files.items()):
        if entry.get("format") != "parquet":
            continue
        facts = entry.get("facts", {})
        names = [c["name"] for c in facts.get("describe", [])]
        types = [c["type"] for c in facts.get("describe", [])]
        values = []
        for r, row in enumerate(facts.get("first_rows", []) or []):
            for col, v in row.items():
                if v is None:
                    kind, text = "n", ""
                elif isinstance(v, bool):
                    kind, text = "b", "1" if v else "0"
                elif isinstance(v, (int, float)):
                    kind, text = "d", repr(v)
                elif isinstance(v, str):
                    kind, text = "s", v
                elif isinstance(v, list) and all(e is None or isinstance(e, (bool, int, float, str)) for e in v):
                    # A list of values: its elements in one text, separated by the unit separator.
                    kind, text = "l", "\x1f".join(canonical(e) for e in v)
                else:
                    continue  # deeper nested values are not compared
                values.append("{%d, %s, '%s', %s}" % (r, lit(col), kind, lit(text)))
        rows.append(
            "{%s, %s, %s, %d, {%s}, {%s}, {%s}}"
            % (
                lit(path),
                lit(entry.get("expect", "")),
                lit(entry.get("requires") or ""),
                facts.get("row_count") if isinstance(facts.get("row_count"), int) else -1,
                ", ".join(lit(n) for n in names),
                ", ".join(lit(t) for t in types),
                ", ".join(values),
            )
        )
    with open(dst, "w", encoding="utf-8") as f:
        f.write("// Generated from the corpus facts; do not edit.\n")
        f.write(",\n".join(rows))
        f.write("\n")


if __name__ == "__main__":
    if sys.argv[1] == "--empty":
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write("// No corpus: no cases.\n")
    else:
        main(sys.argv[1], sys.argv[2])
