"""DuckDB through its Node API, as an independent Parquet reader and writer for
the command-line tests: installed with npm into a folder of the build tree on
first use. `query` returns the rows as JSON objects, or None when node or npm
are missing (the caller skips)."""
import json
import os
import shutil
import subprocess

PACKAGE = {"name": "interop", "version": "1.0.0", "private": True, "type": "module",
           "dependencies": {"@duckdb/node-api": "1.5.6-r.1"}}
SCRIPT = ("import { DuckDBInstance } from '@duckdb/node-api';\n"
          "const db = await DuckDBInstance.create(':memory:');\n"
          "const c = await db.connect();\n"
          "const r = await c.runAndReadAll(process.argv[2]);\n"
          "console.log(JSON.stringify(r.getRowsJson()));\n")


def available(node_dir):
    if shutil.which("node") is None or shutil.which("npm") is None:
        return False
    if not os.path.isdir(os.path.join(node_dir, "node_modules", "@duckdb", "node-api")):
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "package.json"), "w") as fh:
            json.dump(PACKAGE, fh)
        p = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir,
                           capture_output=True, text=True)
        if p.returncode != 0:
            return False
    return True


def query(node_dir, sql):
    """Rows of one SQL statement (getRowsJson), None without node/npm; raises on a failed query."""
    if not available(node_dir):
        return None
    script = os.path.join(node_dir, "query_rows.mjs")
    with open(script, "w") as fh:
        fh.write(SCRIPT)
    p = subprocess.run(["node", script, sql], capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("duckdb: " + p.stderr[-400:])
    return json.loads(p.stdout)


if __name__ == "__main__":
    # Installs the package once before the tests that share the folder run in parallel.
    import sys
    sys.exit(0 if available(sys.argv[1]) else 77)
