#!/usr/bin/env python3
"""`ondrel-cli measure --json` checked against numpy.

For every waveform key the command line lists, in floating and fixed point:
generate writes an HDF5 file, h5py reads the stored samples back and numpy
computes n, min, max, mean, RMS, peak-to-peak and crest factor, the dominant
frequency of the Hann-windowed spectrum and, for whole numbers of periods,
the THD from a plain FFT (harmonics fall on bins exactly). `measure KEY` and
`measure FILE` must agree with numpy and with each other.

Then the spectrum against theory: a tone reads its frequency and amplitude,
a square wave's peaks are its odd harmonics at 4/(pi k), and a 30 kHz tone
sampled at 44.1 kHz (written by scipy as a WAV file, and by pandas as a CSV
column measured with --signal and --fs) appears at its alias, 14.1 kHz.

usage: measure_numpy.py ONDREL_CLI WORK_DIR
Exit 77 (skipped) when numpy or h5py is missing.
"""
import json
import math
import os
import re
import subprocess
import sys

try:
    import h5py
    import numpy as np
except ImportError as e:  # pragma: no cover
    print(f"skipped: {e}")
    sys.exit(77)

CLI, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failures = []
FS, N, F = 48000.0, 48000, 1000.0  # a whole number of periods for every periodic wave


def run(*args):
    r = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError(f"ondrel-cli {' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


def measure(*args):
    return json.loads(run("measure", *args, "--json"))


def close(where, name, got, want, rel=1e-9, abs_tol=1e-12):
    if got is None or want is None:
        if got is not want:
            failures.append(f"{where}: {name} {got!r}, numpy {want!r}")
        return
    if not math.isclose(got, want, rel_tol=rel, abs_tol=abs_tol):
        failures.append(f"{where}: {name} {got!r}, numpy {want!r}")


def hann_spectrum(x, fs, span=1 << 20):
    x = np.asarray(x[:span], dtype=np.float64)
    n = len(x)
    n_fft = 2
    while n_fft < n:
        n_fft *= 2
    w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)
    spectrum = np.abs(np.fft.rfft(np.concatenate([w * x, np.zeros(n_fft - n)])))
    amplitude = spectrum * 2.0 / w.sum()
    amplitude[0] /= 2.0
    amplitude[-1] /= 2.0
    return amplitude, fs / n_fft, math.ceil(2.0 * n_fft / n)


def numpy_dominant(x, fs):
    """Strongest bin outside the DC lobe, its offset from the log-parabola through its neighbours;
    undecided when another peak comes within a few percent of it (equal harmonics, noise)."""
    a, bin_hz, lobe = hann_spectrum(x, fs)
    inner = a[lobe + 1 : -1]
    if inner.size == 0 or inner.max() <= 0:
        return None, False
    top = int(np.argmax(inner)) + lobe + 1
    maxima = (a[1:-1] >= a[:-2]) & (a[1:-1] > a[2:])
    maxima[: lobe] = False
    peaks = np.sort(a[1:-1][maxima])
    decided = peaks.size < 2 or peaks[-2] < peaks[-1] * 0.95
    la, lb, lc = (math.log(v) if v > 0 else -math.inf for v in a[top - 1 : top + 2])
    delta = 0.0
    if all(map(math.isfinite, (la, lb, lc))) and la - 2 * lb + lc < 0:
        delta = max(-0.5, min(0.5, 0.5 * (la - lc) / (la - 2 * lb + lc)))
    return (top + delta) * bin_hz, decided


def numpy_thd(x, fs, f0):
    """THD from a rectangular FFT of a whole number of periods: harmonic h sits on bin h * f0 * n / fs."""
    X = np.abs(np.fft.rfft(x))
    per = len(x) * f0 / fs
    fundamental = X[int(round(per))]
    harmonics = [X[int(round(h * per))] for h in range(2, 11) if h * f0 < fs / 2]
    return math.sqrt(sum(v * v for v in harmonics)) / fundamental


def keys():
    text = run("--help")
    block = text.split("waveform keys:", 1)[1]
    return [m.group(1) for m in re.finditer(r"^  ([a-z_]+)\s", block, re.M)]


PERIODIC = {"sine", "square", "triangle", "sawtooth", "reverse_sawtooth", "impulse_train", "pulse_train", "trapezoidal"}


def options_of(key):
    """--frequency 1000 where the key's frequency is in hertz; every key takes --fs and --n."""
    text = run("generate", key, "--help")
    options = ["--fs", str(FS), "--n", str(N)]
    if re.search(r"--frequency \[Hz\]", text):
        options += ["--frequency", str(F)]
    if "--seed" in text:
        options += ["--seed", "7"]
    return options


def check_family(key):
    options = options_of(key)
    for kind in ("floating_point", "fixed_point"):
        where = f"{key} {kind}"
        path = os.path.join(WORK, f"{key}_{kind}.h5")
        run("generate", key, *options, "--type", kind, "--dest", path)
        with h5py.File(path, "r") as f:
            names = [n.decode() if isinstance(n, bytes) else str(n) for n in f["variable_names"][()]]
            signal = [n for n in names if n != "fs"][0]
            x = np.asarray(f["variables"][signal][()], dtype=np.float64).ravel()
        by_file = measure(path)
        by_key = measure(key, *options, "--type", kind)
        for name in ("n", "min", "max", "mean", "rms", "peak_to_peak", "crest_factor", "dominant_frequency", "thd"):
            if by_file[name] != by_key[name]:
                failures.append(f"{where}: measure FILE {name}={by_file[name]!r}, measure KEY {by_key[name]!r}")
        want_unit = "counts" if kind == "fixed_point" else "V"
        if by_file["unit"] != want_unit or by_key["unit"] != want_unit:
            failures.append(f"{where}: units {by_file['unit']!r} / {by_key['unit']!r}, expected {want_unit}")
        m = by_file
        close(where, "n", m["n"], len(x))
        close(where, "fs", m["fs"], FS)
        close(where, "min", m["min"], float(x.min()))
        close(where, "max", m["max"], float(x.max()))
        close(where, "mean", m["mean"], float(x.mean()), rel=1e-9, abs_tol=1e-9 * max(1.0, float(np.abs(x).max())))
        rms = float(np.sqrt(np.mean(x * x)))
        close(where, "rms", m["rms"], rms)
        close(where, "peak_to_peak", m["peak_to_peak"], float(x.max() - x.min()))
        close(where, "crest_factor", m["crest_factor"], float(np.abs(x).max()) / rms if rms > 0 else None)
        dominant, decided = numpy_dominant(x, FS)
        if decided:
            close(where, "dominant_frequency", m["dominant_frequency"], dominant, rel=1e-7, abs_tol=1e-6)
        if key in ("gaussian", "uniform", "laplacian") and m["thd"] is not None:
            failures.append(f"{where}: white noise has no fundamental, thd {m['thd']!r}")
        if key in PERIODIC:
            if m["thd"] is None:
                failures.append(f"{where}: a periodic wave without THD")
            else:
                want = numpy_thd(x, FS, F)
                close(where, "thd", m["thd"], want, rel=0.03, abs_tol=2e-3)
                close(where, "dominant_frequency (the fundamental)", m["dominant_frequency"], F, rel=1e-4)


def check_theory():
    # A tone between bins: its frequency and amplitude.
    m = measure("sine", "--fs", "48000", "--n", "48000", "--frequency", "1234.5", "--amplitude", "2", "--peaks", "1")
    close("tone", "dominant_frequency", m["dominant_frequency"], 1234.5, rel=1e-4)
    close("tone", "peak amplitude", m["peaks"][0]["amplitude"], 2.0, rel=0.02)
    close("tone", "rms", m["rms"], 2.0 / math.sqrt(2), rel=1e-3)
    # A square wave: odd harmonics only, falling as 1/k (4 A / (pi k)), within a percent or two.
    m = measure("square", "--fs", "96000", "--n", "96000", "--frequency", "1000", "--peaks", "5")
    peaks = sorted(m["peaks"], key=lambda p: p["frequency"])
    for k, p in zip((1, 3, 5, 7, 9), peaks):
        close(f"square harmonic {k}", "frequency", p["frequency"], 1000.0 * k, rel=1e-4)
        close(f"square harmonic {k}", "amplitude", p["amplitude"], 4 / (math.pi * k), rel=0.03)
    # Fixed point: the same wave in counts (1 V = 1000 counts).
    m = measure("square", "--fs", "96000", "--n", "96000", "--frequency", "1000", "--type", "fixed_point", "--peaks", "1")
    close("square counts", "fundamental", m["peaks"][0]["amplitude"], 4000 / math.pi, rel=0.03)
    if m["unit"] != "counts":
        failures.append(f"square counts: unit {m['unit']!r}")

    # A 30 kHz tone sampled at 44.1 kHz folds to 44.1 - 30 = 14.1 kHz.
    fs, n = 44100, 44100
    t = np.arange(n) / fs
    tone = (0.5 * np.sin(2 * np.pi * 30000.0 * t)).astype(np.float32)
    try:
        from scipy.io import wavfile

        path = os.path.join(WORK, "alias_30k_at_44k1.wav")
        wavfile.write(path, fs, tone)
        m = measure(path)
        close("alias (WAV by scipy)", "dominant_frequency", m["dominant_frequency"], 14100.0, rel=1e-4)
        close("alias (WAV by scipy)", "rms", m["rms"], float(np.sqrt(np.mean(tone.astype(np.float64) ** 2))))
    except ImportError:
        print("scipy missing: the WAV alias case is left out")
    try:
        import pandas as pd

        path = os.path.join(WORK, "alias_table.csv")
        pd.DataFrame({"time": t, "voltage": tone.astype(np.float64)}).to_csv(path, index=False)
        m = measure(path, "--signal", "voltage", "--fs", "44100")
        close("alias (CSV by pandas)", "dominant_frequency", m["dominant_frequency"], 14100.0, rel=1e-4)
        close("alias (CSV by pandas)", "n", m["n"], n)
    except ImportError:
        print("pandas missing: the CSV alias case is left out")
    # h5py: a dataset of its own layout with fs as a scalar beside it.
    path = os.path.join(WORK, "h5py_tone.h5")
    with h5py.File(path, "w") as f:
        f["rec/x"] = (np.cos(2 * np.pi * 440.0 * np.arange(8000) / 8000.0) * 1200).astype(np.int16)
        f["rec/fs"] = 8000.0
    m = measure(path, "--signal", "rec/x")
    close("h5py layout", "dominant_frequency", m["dominant_frequency"], 440.0, rel=1e-4)
    if m["unit"] != "counts" or m["fs"] != 8000.0:
        failures.append(f"h5py layout: unit {m['unit']!r}, fs {m['fs']!r}")


def main():
    all_keys = keys()
    if len(all_keys) < 21:
        failures.append(f"only {len(all_keys)} waveform keys in ondrel-cli --help")
    for key in all_keys:
        try:
            check_family(key)
        except AssertionError as e:
            failures.append(f"{key}: {e}")
    check_theory()
    for f in failures:
        print("FAIL", f)
    print(f"{len(all_keys)} waveform keys in both sample types; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
