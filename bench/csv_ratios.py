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
    """Wall time, processor time (user + system) and peak resident set (bytes) of one child process."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed: {p.stderr.read().decode()}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


pandas_code = (f"import pandas as pd; df = pd.read_csv({path!r}, sep=',', header=0, comment='#', "
               f"skipinitialspace=True)")
ours, pandas, ours_cpu, pandas_cpu, rss = [], [], [], [], []
for _ in range(reps):
    w, c, m = timed([cli, "summary", path])
    ours.append(w)
    ours_cpu.append(c)
    rss.append(m)
    w, c, _ = timed([python, "-c", pandas_code])
    pandas.append(w)
    pandas_cpu.append(c)

env = dict(os.environ, ONDREL_CSV_BENCH_FILE=path)
out = subprocess.run([bench, "--benchmark_filter=BM_Csv", "--benchmark_format=json",
                      f"--benchmark_repetitions={reps}"], env=env, capture_output=True, text=True, check=True)
inproc, inproc_cpu = {}, {}
for b in json.loads(out.stdout)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
    name = b["run_name"].replace("/real_time", "")
    inproc.setdefault(name, []).append(b["real_time"] * unit)
    inproc_cpu.setdefault(name, []).append(b["cpu_time"] * unit)
med = statistics.median
floor, floor_cpu = med(inproc["BM_CsvFromCharsFloor"]), med(inproc_cpu["BM_CsvFromCharsFloor"])
o, p = med(ours), med(pandas)
oc, pc = med(ours_cpu), med(pandas_cpu)
decoded = rows * 4 * 8
budget = size + decoded + 30 * 2**20
print(f"{rows} rows x 4 reals, {size / 2**20:.1f} MiB, {reps} interleaved rounds, medians of wall time")
print("  wall time (processor time in brackets; on a shared machine the processor time is the steadier figure)")
print(f"  ondrel-cli summary   {o * 1e3:8.1f} ms [{oc * 1e3:7.1f}]  (process start included)")
print(f"  pandas read_csv      {p * 1e3:8.1f} ms [{pc * 1e3:7.1f}]  (fresh Python process)  "
      f"ratio {o / p:5.2f} [{oc / pc:5.2f}]  (target <= 0.3)")
print(f"  from_chars floor     {floor * 1e3:8.1f} ms [{floor_cpu * 1e3:7.1f}]  (numbers in memory)     "
      f"ratio {o / floor:5.2f} [{oc / floor_cpu:5.2f}]  (target <= 3)")
print(f"  peak memory          {max(rss) / 2**20:8.1f} MiB of a budget of {budget / 2**20:.1f} MiB "
      f"(file {size / 2**20:.1f} + columns {decoded / 2**20:.1f} + 30)")
for name in ("BM_CsvParseTable/1", "BM_CsvParseTable/2", "BM_CsvReadRecord"):
    if name in inproc:
        print(f"  in process: {name:22s} {med(inproc[name]) * 1e3:8.1f} ms")
os.remove(path)
os.rmdir(scratch)
