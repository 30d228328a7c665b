#!/usr/bin/env python3
"""Progress lines of convert on a terminal, and none elsewhere.

A conversion of a large signal file shows its phase and the samples written
on standard error when that is a terminal (a pseudo-terminal here), and writes
nothing there when it is a pipe or with --quiet; a large table written as
Parquet shows the rows written; a folder run with its report redirected moves
a line of files done. The converted files are the same
either way.

usage: convert_progress.py ONDREL_CLI WORK_DIR
"""
import os
import pty
import select
import shutil
import subprocess
import sys

CLI, WORK = sys.argv[1], sys.argv[2]
FAILURES = []
N = 1000000  # above the progress threshold: 4 MB of float32 samples (noisy, so they stay large when compressed)


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)
    return cond


def run(args, terminal):
    """(exit status, stdout, what reached standard error) with stderr on a pseudo-terminal or a pipe."""
    if not terminal:
        p = subprocess.run([CLI] + args, capture_output=True)
        return p.returncode, p.stdout.decode(), p.stderr.decode()
    master, slave = pty.openpty()
    p = subprocess.Popen([CLI] + args, stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        seen += chunk
    out = p.stdout.read().decode()
    p.wait()
    os.close(master)
    return p.returncode, out, seen.decode(errors="replace")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
made = subprocess.run([CLI, "generate", "sine", "--dest", WORK + "/", "--format", "HDF5", "--n", str(N), "--snr", "10",
                       "--seed", "1", "--quiet"], capture_output=True, text=True)
check(made.returncode == 0, "generate: %s" % made.stderr)
source = made.stdout.strip().splitlines()[-1]

outputs = {}
for target in ("parquet", "csv"):
    for terminal in (True, False):
        for quiet in ([], ["--quiet"]):
            dest = os.path.join(WORK, "%s_%s%s" % (target, "tty" if terminal else "pipe", "_q" if quiet else ""))
            code, out, err = run(["convert", source, "--to", target, "--dest", dest] + quiet, terminal)
            what = "%s, stderr on a %s%s" % (target, "terminal" if terminal else "pipe", " --quiet" if quiet else "")
            check(code == 0, "%s: exit %d %r" % (what, code, err))
            if terminal and not quiet:
                check("reading sine_wave.h5" in err and ("writing 100 %% of %d samples" % N) in err,
                      "%s: progress shown: %r" % (what, err[-300:]))
                check(err.endswith("\n"), "%s: the progress line is ended" % what)
            else:
                check(err == "", "%s: nothing on standard error: %r" % (what, err[-300:]))
            if target == "csv":  # (the other layouts name their own path)
                outputs.setdefault(target, set()).add(open(out.strip().splitlines()[-1], "rb").read())
check(len(outputs["csv"]) == 1, "the same file with and without progress")

# A large table shows the rows written by the Parquet writer.
table = os.path.join(WORK, "table.csv")
with open(table, "w") as fh:
    fh.write("a,b\n")
    fh.writelines("%d,%d.%06d\n" % (i, i % 977, (i * 7919) % 1000000) for i in range(300000))
code, out, err = run(["convert", table, "--to", "parquet", "--dest", os.path.join(WORK, "table")], True)
check(code == 0 and "converting table.csv" in err and "writing 100 % of the rows" in err,
      "CSV table -> Parquet: rows shown: %r" % err[-300:])
code, out, err = run(["convert", table, "--to", "parquet", "--dest", os.path.join(WORK, "table")], False)
check(code == 0 and err == "", "CSV table -> Parquet: nothing on a pipe: %r" % err[-300:])

# A small file shows nothing even on a terminal.
small = subprocess.run([CLI, "generate", "sine", "--dest", WORK + "/small.h5", "--format", "HDF5", "--n", "1000",
                        "--quiet"], capture_output=True, text=True).stdout.strip().splitlines()[-1]
code, out, err = run(["convert", small, "--to", "mat", "--dest", os.path.join(WORK, "small")], True)
check(code == 0 and err == "", "small file: no progress: %r" % err)

# A folder run whose report goes to a pipe counts its files on the terminal.
folder = os.path.join(WORK, "folder")
os.makedirs(folder)
for name in ("a.h5", "b.h5"):
    shutil.copy(small, os.path.join(folder, name))
code, out, err = run(["convert", folder, "--to", "parquet", "--dest", os.path.join(WORK, "folder_out")], True)
check(code == 0 and "2/2 files" in err, "folder run: files counted on the terminal: %r" % err)
code, out, err = run(["convert", folder, "--to", "parquet", "--dest", os.path.join(WORK, "folder_out")], False)
check(code == 0 and err == "", "folder run: nothing on a pipe: %r" % err)

if FAILURES:
    print("%d failure(s)" % len(FAILURES))
    sys.exit(1)
print("OK")
