"""DuckDB through its Node API, an independent Parquet reader and writer for the
tests. The package is installed once with npm into a folder of the build tree
that these tests share (a setup test does it first; a lock on the folder keeps
tests running in parallel from installing at the same time). Each test's
script is written beside node_modules, where node's module lookup finds the
package. `script` writes one and returns its path; `query` runs one SQL
statement and returns its rows, or None when node or npm are missing (the
caller skips)."""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile

PACKAGE = "@duckdb/node-api"
VERSION = "1.5.6-r.1"


class Unavailable(Exception):
    """node or npm is missing, or npm could not install the package."""


def install(node_dir):
    """Installs the package into node_dir unless it is there."""
    if shutil.which("node") is None or shutil.which("npm") is None:
        raise Unavailable("node/npm missing")
    os.makedirs(node_dir, exist_ok=True)
    with open(os.path.join(node_dir, ".install.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(os.path.join(node_dir, "node_modules", *PACKAGE.split("/"))):
            with open(os.path.join(node_dir, "package.json"), "w") as fh:
                json.dump({"name": "ondrel-interop", "version": "1.0.0", "private": True, "type": "module",
                           "dependencies": {PACKAGE: VERSION}}, fh)
            p = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"], cwd=node_dir,
                               capture_output=True, text=True, timeout=900)
            if p.returncode != 0:
                raise Unavailable("npm could not install %s: %s" % (PACKAGE, p.stderr[-400:]))


def script(node_dir, name, text):
    """Installs the package when missing and writes the script NAME beside
    it; returns the script's path."""
    install(node_dir)
    # Written whole and then renamed, so that a test starting the same script
    # meanwhile never sees half of it.
    path = os.path.join(node_dir, name)
    fd, tmp = tempfile.mkstemp(dir=node_dir, prefix="." + name)
    with os.fdopen(fd, "w") as fh:
        fh.write(text)
    os.replace(tmp, path)
    return path


QUERY_SCRIPT = ("import { DuckDBInstance } from '@duckdb/node-api';\n"
                "const db = await DuckDBInstance.create(':memory:');\n"
                "const c = await db.connect();\n"
                "const r = await c.runAndReadAll(process.argv[2]);\n"
                "console.log(JSON.stringify(r.getRowsJson()));\n")


def available(node_dir):
    try:
        install(node_dir)
        return True
    except Unavailable:
        return False


def query(node_dir, sql):
    """Rows of one SQL statement (getRowsJson), None without node/npm; raises on a failed query."""
    try:
        path = script(node_dir, "query_rows.mjs", QUERY_SCRIPT)
    except Unavailable:
        return None
    p = subprocess.run(["node", path, sql], capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("duckdb: " + p.stderr[-400:])
    return json.loads(p.stdout)


if __name__ == "__main__":
    # The tests' fixture: installs the package before the tests that use it
    # start. Without node or npm it reports itself skipped, and so do they.
    import sys

    try:
        install(sys.argv[1])
        print("%s %s is in %s" % (PACKAGE, VERSION, sys.argv[1]))
    except Unavailable as e:
        print("SKIP: %s" % e)
        sys.exit(77)
