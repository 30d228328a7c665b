#!/usr/bin/env python3
"""CSV reading figures as ratios against anchors measured in the same run.

A ROWS x 4 table of reals (about 60 MB for a million rows) is read and
summarised by `ondrel-cli summary` (process start included) and compared with
  - pandas read_csv with the reader's options (sep, header=0, comment='#',
    skipinitialspace=True) in a fresh Python process   target: ratio <= 0.3
  - std::from_chars over the same numbers in memory (ondrel-bench
    BM_CsvFromCharsFloor, the floor)                   target: ratio <= 3
Peak memory of ondrel-cli (maximum resident set) against the file size plus
the decoded columns plus 30 MB. Rounds are interleaved; medians are reported.

usage: bench/csv_ratios.py BUILD_DIR [ROWS] [REPS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
reps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
cli = os.path.join(build, "bin", "ondrel-cli")
bench = os.path.join(build, "bin", "ondrel-bench")
python = "/usr/bin/python3"

scratch = tempfile.mkdtemp(prefix="csv-bench-")
path = os.path.join(scratch, "table.csv")
subprocess.run([python, "-c", f"""
import numpy as np
rng = np.random.default_rng(1)
a = rng.uniform(-10, 10, ({rows}, 4))
with open({path!r}, 'w') as f:
    f.write('t,a,b,c\\n')
    np.savetxt(f, a, fmt='%.12f', delimiter=',')
"""], check=True)
size = os.path.getsize(path)


def timed(cmd, env=None):
    """Wall time and peak resident set (bytes) of one child process."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed: {p.stderr.read().decode()}")
    return wall, usage.ru_maxrss * 1024


pandas_code = (f"import pandas as pd; df = pd.read_csv({path!r}, sep=',', header=0, comment='#', "
               f"skipinitialspace=True)")
ours, pandas, rss = [], [], []
for _ in range(reps):
    w, m = timed([cli, "summary", path])
    ours.append(w)
    rss.append(m)
    pandas.append(timed([python, "-c", pandas_code])[0])

env = dict(os.environ, ONDREL_CSV_BENCH_FILE=path)
out = subprocess.run([bench, "--benchmark_filter=BM_Csv", "--benchmark_format=json",
                      f"--benchmark_repetitions={reps}"], env=env, capture_output=True, text=True, check=True)
inproc = {}
for b in json.loads(out.stdout)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
    inproc.setdefault(b["run_name"], []).append(b["real_time"] * unit)
med = statistics.median
floor = med(inproc["BM_CsvFromCharsFloor"])
o, p = med(ours), med(pandas)
decoded = rows * 4 * 8
budget = size + decoded + 30 * 2**20
print(f"{rows} rows x 4 reals, {size / 2**20:.1f} MiB, {reps} interleaved rounds, medians of wall time")
print(f"  ondrel-cli summary   {o * 1e3:8.1f} ms  (process start included)")
print(f"  pandas read_csv      {p * 1e3:8.1f} ms  (fresh Python process)      ratio {o / p:5.2f}  (target <= 0.3)")
print(f"  from_chars floor     {floor * 1e3:8.1f} ms  (numbers in memory)         ratio {o / floor:5.2f}  (target <= 3)")
print(f"  peak memory          {max(rss) / 2**20:8.1f} MiB of a budget of {budget / 2**20:.1f} MiB "
      f"(file {size / 2**20:.1f} + columns {decoded / 2**20:.1f} + 30)")
for name in ("BM_CsvParseTable/1", "BM_CsvParseTable/2", "BM_CsvReadRecord"):
    if name in inproc:
        print(f"  in process: {name:22s} {med(inproc[name]) * 1e3:8.1f} ms")
os.remove(path)
os.rmdir(scratch)
