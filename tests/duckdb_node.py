"""DuckDB through its Node API, for the interop tests that read Parquet files
with it. The package is installed once with npm into a folder of the build
tree that these tests share; a lock on the folder keeps tests running in
parallel from installing at the same time. Each test's script is written
beside node_modules, where node's module lookup finds the package."""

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


if __name__ == "__main__":
    # The tests' fixture: installs the package before the tests that use it
    # start. Without node or npm those tests skip themselves.
    import sys

    try:
        install(sys.argv[1])
        print("%s %s is in %s" % (PACKAGE, VERSION, sys.argv[1]))
    except Unavailable as e:
        print("not installed: %s" % e)
