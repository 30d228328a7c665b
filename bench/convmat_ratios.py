#!/usr/bin/env python3
"""Conversion and merge figures for CSV and MAT sources, as ratios against
anchors measured in the same run (rounds interleaved, medians reported).

  csv->parquet  `ondrel-cli convert table.csv --to parquet` on ROWS x 4 reals
                (process start, reading and writing included) against pandas
                read_csv of the same file alone, in a fresh Python process.
                Target: ratio <= 0.3
  mat merge     `ondrel-cli merge DIR --to hdf5` of 200 small MAT files into
                one HDF5 table against scipy.io.loadmat of every file, the
                same stacking with numpy and h5py writing the table (gzip 4,
                as ours), all in one fresh Python process.
                Target: ratio <= 0.5

usage: bench/convmat_ratios.py BUILD_DIR [ROWS] [REPS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
reps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
cli = os.path.join(build, "bin", "ondrel-cli")
python = "/usr/bin/python3"
scratch = tempfile.mkdtemp(prefix="convmat-bench-")

csv_path = os.path.join(scratch, "table.csv")
mats = os.path.join(scratch, "mats")
subprocess.run([python, "-c", f"""
import numpy as np, scipy.io, os
rng = np.random.default_rng(1)
a = rng.uniform(-10, 10, ({rows}, 4))
with open({csv_path!r}, 'w') as f:
    f.write('t,a,b,c\\n')
    np.savetxt(f, a, fmt='%.12f', delimiter=',')
os.makedirs({mats!r})
for i in range(200):
    n = 200 + (i * 37) % 800
    scipy.io.savemat(os.path.join({mats!r}, 'run_%03d.mat' % i),
                     {{'x': rng.standard_normal(n).reshape(-1, 1), 'fs': 1000.0 + i, 'gain': 2.0}})
"""], check=True)

PANDAS = f"import pandas as pd; pd.read_csv({csv_path!r})"
MERGE_ANCHOR = f"""
import os, numpy as np, scipy.io, h5py
src = {mats!r}
names = sorted(f for f in os.listdir(src) if f.endswith('.mat'))
cols = {{'source_name': [], 'source_path': [], 'signal_variable': [], 'signal': [], 'fs': [], 'gain': []}}
for n in names:
    p = os.path.join(src, n)
    d = scipy.io.loadmat(p, squeeze_me=True)
    x = np.asarray(d['x'], dtype=float)
    k = x.size
    cols['source_name'] += [n] * k
    cols['source_path'] += [p] * k
    cols['signal_variable'] += ['x'] * k
    cols['signal'].append(x)
    cols['fs'].append(np.full(k, float(d['fs'])))
    cols['gain'].append(np.full(k, float(d['gain'])))
with h5py.File(os.path.join({scratch!r}, 'anchor.h5'), 'w') as f:
    g = f.create_group('variables')
    s = h5py.string_dtype()
    for key in ('source_name', 'source_path', 'signal_variable'):
        g.create_dataset(key, data=np.array(cols[key], dtype=object), dtype=s, compression='gzip', compression_opts=4)
    for key in ('signal', 'fs', 'gain'):
        g.create_dataset(key, data=np.concatenate(cols[key]), compression='gzip', compression_opts=4)
    f.create_dataset('variable_names', data=list(cols), dtype=s)
    f.create_dataset('file_names', data=names, dtype=s)
"""


def timed(cmd):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


runs = {"ours_csv": [], "pandas": [], "ours_merge": [], "anchor_merge": []}
for _ in range(reps):
    runs["ours_csv"].append(timed([cli, "convert", csv_path, "--to", "parquet", "--dest",
                                   os.path.join(scratch, "out.parquet"), "--quiet"]))
    runs["pandas"].append(timed([python, "-c", PANDAS]))
    runs["ours_merge"].append(timed([cli, "merge", mats, "--to", "hdf5", "--dest",
                                     os.path.join(scratch, "merged.h5"), "--quiet"]))
    runs["anchor_merge"].append(timed([python, "-c", MERGE_ANCHOR]))
med = {k: statistics.median(v) for k, v in runs.items()}
r_csv = med["ours_csv"] / med["pandas"]
r_merge = med["ours_merge"] / med["anchor_merge"]
print(f"csv->parquet {rows} x 4: ours {med['ours_csv']:.3f} s, pandas read_csv {med['pandas']:.3f} s, "
      f"ratio {r_csv:.3f} (target <= 0.3) {'OK' if r_csv <= 0.3 else 'MISSED'}")
print(f"merge 200 MAT -> HDF5 table: ours {med['ours_merge']:.3f} s, scipy.io+h5py {med['anchor_merge']:.3f} s, "
      f"ratio {r_merge:.3f} (target <= 0.5) {'OK' if r_merge <= 0.5 else 'MISSED'}")
shutil.rmtree(scratch, ignore_errors=True)
