#!/usr/bin/env python3
"""End-to-end reading of a 10^7-sample float32 signal file written by the program,
against h5py and scipy.io.loadmat, measured in one run.

usage: bench/reader_ratios.py --cli BUILD/bin/ondrel-cli [--rounds R] [--n N] [--key sweep]

Both files are written by `ondrel-cli generate` (HDF5 and MAT). Each round runs,
as separate processes (process start included):
  ours  ondrel-cli summary FILE.h5      anchor  python3: h5py.File(FILE.h5)["variables/NAME"][...]
  ours  ondrel-cli summary FILE.mat     anchor  python3: scipy.io.loadmat(FILE.mat)
Medians of the wall-clock times are compared; a ratio is our time / anchor time
(the goal is at most 0.5). Peak memory (max RSS) of our processes is compared
with the decoded data plus 30 MB.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(cmd), p.stderr.read().decode()[-500:]))
    return elapsed, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime  # s, MB, CPU s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--n", type=int, default=10_000_000)
    ap.add_argument("--key", default="sweep")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="ondrel-reader-bench-")
    try:
        return run(a, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(a, work):
    h5 = os.path.join(work, "signal.h5")
    mat = os.path.join(work, "signal.mat")
    for dest, fmt in ((h5, "HDF5"), (mat, "Matlab")):
        subprocess.run([a.cli, "generate", a.key, "--dest", dest, "--format", fmt, "--n", str(a.n), "--name", "x"],
                       check=True, stdout=subprocess.DEVNULL)
    decoded_mb = a.n * 4 / 1e6
    print("files: %s (%.1f MB), %s (%.1f MB); decoded signal %.1f MB" %
          (h5, os.path.getsize(h5) / 1e6, mat, os.path.getsize(mat) / 1e6, decoded_mb))

    cases = {
        "hdf5 ours": [a.cli, "summary", h5],
        "hdf5 h5py": [PYTHON, "-c", "import sys, h5py\nwith h5py.File(sys.argv[1]) as f: x = f['variables/x'][...]",
                      h5],
        "mat ours": [a.cli, "summary", mat],
        "mat scipy": [PYTHON, "-c", "import sys, scipy.io\nscipy.io.loadmat(sys.argv[1])", mat],
    }
    times = {k: [] for k in cases}
    peaks = {k: [] for k in cases}
    cpu = {k: [] for k in cases}
    for _ in range(a.rounds):
        for k, cmd in cases.items():
            t, m, c = timed(cmd)
            times[k].append(t)
            peaks[k].append(m)
            cpu[k].append(c)
    med = {k: statistics.median(v) for k, v in times.items()}
    for k in cases:
        print("%-10s median %.3f s (min %.3f, max %.3f), CPU %.3f s, peak RSS %.1f MB" %
              (k, med[k], min(times[k]), max(times[k]), statistics.median(cpu[k]), max(peaks[k])))
    ok = True
    for fmt, anchor in (("hdf5", "h5py"), ("mat", "scipy")):
        ratio = med[fmt + " ours"] / med[fmt + " " + anchor]
        mem = max(peaks[fmt + " ours"])
        cpu_ratio = statistics.median(cpu[fmt + " ours"]) / statistics.median(cpu[fmt + " " + anchor])
        print("%s: ours / %s = %.2f wall, %.2f CPU (goal <= 0.5); peak %.1f MB vs decoded + 30 = %.1f MB" %
              (fmt, anchor, ratio, cpu_ratio, mem, decoded_mb + 30))
        ok = ok and ratio <= 0.5 and mem <= decoded_mb + 30
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
