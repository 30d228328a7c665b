"""The lab signals of ondrel-cli generate against independent computations.

usage: python3 lab_signals_check.py --cli PATH --work DIR

  phase       the eight periodic waves with --phase equal their phase-0 record
              shifted by phase/360 of a period; the sine equals numpy's
  sweep       every --method against scipy.signal.chirp, with a phase offset
  coloured    pink and brown noise: Welch PSD slope -10 and -20 dB/decade
              (within 1 dB/decade), unit variance, the seed reproduces
  modulated   AM/FM/PM spectra: carrier and sidebands at the right frequencies
              and levels (numpy FFT; Bessel levels from scipy.special); FM by a
              square swings the instantaneous frequency by the deviation
  snr         --snr measured within 0.2 dB on long records (float and fixed
              point), seeded noise reproduces
  expression  a formula against numpy/scipy.signal; errors exit 1 with the
              position, non-finite samples with their index
  arbitrary   a table of points against numpy.interp, from --points and from a
              CSV column
  recipes     every new generator and option regenerates bit for bit from
              the recipe of its HDF5, Parquet and WAV file

Exit status 0 when every check holds, 1 otherwise, 77 when numpy/scipy/h5py
are missing.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


try:
    import h5py
    import numpy as np
    import scipy.io.wavfile
    import scipy.signal
    import scipy.special
except ImportError as e:  # pragma: no cover
    print("SKIP:", e)
    sys.exit(77)

CLI = None
WORK = None


def run(*args, expect=0):
    p = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True)
    check(p.returncode == expect,
          "ondrel-cli %s exited %d (wanted %d): %s" % (" ".join(map(str, args)), p.returncode, expect,
                                                       p.stderr.strip()))
    return p


def gen(key, name, *options, fmt="h5"):
    """Generates into WORK/name.fmt and returns the samples (float64)."""
    path = os.path.join(WORK, name + "." + fmt)
    run("generate", key, *options, "--name", "x", "--dest", path)
    return read(path)


def read(path):
    if path.endswith(".h5"):
        with h5py.File(path, "r") as f:
            return np.asarray(f["variables/x"][...], dtype=np.float64)
    if path.endswith(".wav"):
        return np.asarray(scipy.io.wavfile.read(path)[1], dtype=np.float64)
    dump = json.loads(run("dump", path).stdout)
    return np.asarray(next(v for v in dump["variables"] if v["name"] == "x")["values"], dtype=np.float64)


def raw(path):
    """The stored samples exactly as stored."""
    if path.endswith(".h5"):
        with h5py.File(path, "r") as f:
            return f["variables/x"][...].tobytes()
    if path.endswith(".wav"):
        return scipy.io.wavfile.read(path)[1].tobytes()
    return read(path).tobytes()


def spectrum(x):
    """Single-sided amplitude spectrum of a record of whole seconds (1 Hz bins)."""
    return np.abs(np.fft.rfft(x)) * 2.0 / len(x)


# ---------------------------------------------------------------------------

PERIODIC = ["sine", "square", "triangle", "sawtooth", "reverse_sawtooth", "impulse_train", "pulse_train",
            "trapezoidal"]


def check_phase():
    fs, f, n = 48000, 1000, 960  # a period of 48 samples
    for key in PERIODIC:
        base = gen(key, "p0-" + key, "--fs", fs, "--frequency", f, "--n", n + 48)
        for phase, shift in ((90, 12), (-90, 36), (180, 24), (-180, 24), (30, 4)):
            x = gen(key, "p-%s-%d" % (key, phase), "--fs", fs, "--frequency", f, "--n", n, "--phase", phase)
            diff = np.abs(x - base[shift:shift + n])
            bad = int(np.sum(diff > 1e-6))
            check(bad == 0, "%s --phase %d: %d of %d samples differ from the record shifted by %d samples"
                  % (key, phase, bad, n, shift))
    x = gen("sine", "p-sine-numpy", "--fs", fs, "--frequency", 440, "--n", 4800, "--phase", 60, "--amplitude", 2)
    want = 2 * np.sin(2 * np.pi * 440 * np.arange(4800) / fs + np.pi / 3)
    check(np.max(np.abs(x - want)) < 2e-6, "sine --phase 60 against numpy: %g" % np.max(np.abs(x - want)))
    p = run("generate", "sine", "--phase", 181, "--dest", os.path.join(WORK, "bad.h5"), expect=1)
    check("phase must be between -180 and 180 degrees" in p.stderr, "phase 181 message: " + p.stderr)


def check_sweep():
    fs, n, f1, f2 = 48000, 24000, 200.0, 12000.0
    t = np.arange(n) / fs
    for method in ("linear", "logarithmic", "quadratic", "hyperbolic"):
        for phase in (0, 45, -120):
            x = gen("sweep", "sw-%s-%d" % (method, phase), "--fs", fs, "--n", n, "--initial-frequency", f1,
                    "--final-frequency", f2, "--method", method, "--phase", phase)
            # sin(theta + phase) = cos(theta + phase - 90 degrees)
            want = scipy.signal.chirp(t, f0=f1, t1=n / fs, f1=f2, method=method, phi=phase - 90)
            err = np.max(np.abs(x - want))
            check(err < 1e-5, "sweep --method %s --phase %d against scipy.signal.chirp: max error %g"
                  % (method, phase, err))
    p = run("generate", "sweep", "--method", "cubic", "--dest", os.path.join(WORK, "bad.h5"), expect=2)
    check("linear|logarithmic|quadratic|hyperbolic" in p.stderr, "unknown method message: " + p.stderr)


def check_coloured():
    fs, n = 48000, 1 << 20
    for key, slope_want in (("pink", -10.0), ("brown", -20.0)):
        x = gen(key, "c-" + key, "--fs", fs, "--n", n, "--seed", 7)
        check(abs(np.var(x) - 1.0) < 1e-5, "%s variance %g, not 1" % (key, np.var(x)))
        f, pxx = scipy.signal.welch(x, fs=fs, nperseg=16384)
        band = (f >= 20) & (f <= 20000)
        slope = np.polyfit(np.log10(f[band]), 10 * np.log10(pxx[band]), 1)[0]
        check(abs(slope - slope_want) <= 1.0, "%s PSD slope %.2f dB/decade, wanted %.0f +- 1" % (key, slope, slope_want))
        y = gen(key, "c2-" + key, "--fs", fs, "--n", n, "--seed", 7)
        check(np.array_equal(x, y), key + ": the same seed gives another record")
        s = gen(key, "c3-" + key, "--fs", fs, "--n", 4096, "--seed", 7, "--scale-factor", 2, "--dc", 0.5)
        check(abs(np.mean(s) - 0.5) < 1e-6 and abs(np.std(s) - 2.0) < 1e-5,
              "%s scale 2, mean 0.5: mean %g std %g" % (key, np.mean(s), np.std(s)))


def check_modulated():
    fs, n, fc, fm = 48000, 48000, 6000, 250
    common = ("--fs", fs, "--n", n, "--carrier-frequency", fc, "--modulating-frequency", fm)
    for depth in (0.5, 1.5):
        x = gen("modulated", "am-%g" % depth, *common, "--modulation", "am", "--depth", depth, "--amplitude", 2)
        s = spectrum(x)
        check(abs(s[fc] - 2.0) < 1e-3, "AM carrier level %g, wanted 2" % s[fc])
        for k in (fc - fm, fc + fm):
            check(abs(s[k] - depth) < 1e-3, "AM depth %g: sideband at %d Hz %g, wanted %g" % (depth, k, s[k], depth))
        others = np.delete(s, [fc, fc - fm, fc + fm])
        check(np.max(others) < 1e-3, "AM: energy outside carrier and sidebands, %g" % np.max(others))
        env = np.abs(scipy.signal.hilbert(x))
        check(abs(np.max(env) - 2 * (1 + depth)) < 2e-2, "AM envelope peak %g" % np.max(env))
    for mod, opt, value, beta in (("fm", "--deviation", 500, 2.0), ("pm", "--index", 1.2, 1.2)):
        x = gen("modulated", mod, *common, "--modulation", mod, opt, value)
        s = spectrum(x)
        for k in range(0, 5):
            want = abs(scipy.special.jv(k, beta))
            for fk in {fc - k * fm, fc + k * fm}:
                check(abs(s[fk] - want) < 2e-3, "%s: line at %d Hz is %g, wanted |J%d(%g)| = %g"
                      % (mod, fk, s[fk], k, beta, want))
    x = gen("modulated", "fm-square", *common, "--modulation", "fm", "--modulating-shape", "square",
            "--deviation", 1000)
    phase = np.unwrap(np.angle(scipy.signal.hilbert(x)))
    inst = np.diff(phase) * fs / (2 * np.pi)
    period = fs // fm  # samples per period of the modulation
    a = 10 * period  # away from the start, where the analytic signal is off
    hi = np.median(inst[a + period // 8:a + period // 2 - period // 8])
    lo = np.median(inst[a + period // 2 + period // 8:a + period - period // 8])
    check(abs(hi - (fc + 1000)) < 5 and abs(lo - (fc - 1000)) < 5,
          "FM by a square: instantaneous frequency %g / %g Hz, wanted %d / %d" % (hi, lo, fc + 1000, fc - 1000))


def snr_of(clean, noisy):
    return 10 * np.log10(np.mean(clean ** 2) / np.mean((noisy - clean) ** 2))


def check_snr():
    n = 1 << 20
    for key, opts in (("sine", ("--frequency", 997)), ("square", ("--frequency", 50, "--dc", 0.3)),
                      ("sweep", ()), ("pink", ())):
        clean = gen(key, "clean-" + key, "--n", n, *opts, "--seed", 5, "--quiet")
        for snr in (0, 20, 40):
            noisy = gen(key, "snr-%s-%d" % (key, snr), "--n", n, *opts, "--snr", snr, "--seed", 5)
            got = snr_of(clean, noisy)
            check(abs(got - snr) < 0.2, "%s --snr %d measured %.3f dB" % (key, snr, got))
    clean = gen("sine", "clean-fixed", "--n", n, "--type", "fixed_point", "--amplitude", 20000)
    noisy = gen("sine", "snr-fixed", "--n", n, "--type", "fixed_point", "--amplitude", 20000, "--snr", 30,
                "--seed", 3)
    check(np.all(noisy == np.round(noisy)), "fixed point with --snr holds integers")
    got = snr_of(clean, noisy)
    check(abs(got - 30) < 0.2, "fixed point --snr 30 measured %.3f dB" % got)
    a = gen("sine", "snr-a", "--n", 4096, "--snr", 10, "--seed", 9)
    b = gen("sine", "snr-b", "--n", 4096, "--snr", 10, "--seed", 9)
    c = gen("sine", "snr-c", "--n", 4096, "--snr", 10, "--seed", 10)
    check(np.array_equal(a, b) and not np.array_equal(a, c), "--snr noise follows --seed")
    base = gen("sine", "snr-none", "--n", 4096)
    check(not np.array_equal(a, base), "--snr adds noise")


def check_expression():
    fs, n = 48000, 9600
    t = np.arange(n) / fs
    # frequencies whose jumps fall between samples, so that no sample sits on an edge
    x = gen("expression", "ex1", "--fs", fs, "--n", n,
            "--formula", "0.5*sin(2*pi*440*t) + 0.25*square(2*pi*97*t) + 0.1*sawtooth(2*pi*31*t) "
                         "+ clip(t*10, 0, 0.2) + 0.05*pulse(2*pi*53*t, 0.25) + mod(n, 7)/100")
    want = (0.5 * np.sin(2 * np.pi * 440 * t) + 0.25 * scipy.signal.square(2 * np.pi * 97 * t)
            + 0.1 * scipy.signal.sawtooth(2 * np.pi * 31 * t) + np.clip(t * 10, 0, 0.2)
            + 0.05 * (np.mod(53 * t, 1) < 0.25) + np.mod(np.arange(n), 7) / 100)
    err = np.max(np.abs(x - want))
    check(err < 1e-6, "expression against numpy/scipy.signal: max error %g" % err)
    x = gen("expression", "ex2", "--fs", fs, "--n", n, "--formula", "triangle(2*pi*97*t)")
    want = scipy.signal.sawtooth(2 * np.pi * 97 * t, 0.5)
    check(np.max(np.abs(x - want)) < 1e-6, "triangle(x) against scipy.signal.sawtooth(x, 0.5)")
    r = gen("expression", "ex3", "--n", 1 << 18, "--formula", "randn()", "--seed", 4)
    check(abs(np.mean(r)) < 0.01 and abs(np.std(r) - 1) < 0.01, "randn() mean %g std %g" % (np.mean(r), np.std(r)))
    u = gen("expression", "ex4", "--n", 1 << 18, "--formula", "rand()", "--seed", 4)
    check(np.min(u) >= 0 and np.max(u) < 1 and abs(np.mean(u) - 0.5) < 0.01, "rand() in [0, 1)")
    dest = os.path.join(WORK, "bad-ex.h5")
    p = run("generate", "expression", "--formula", "sin(2*pi*t", "--dest", dest, expect=1)
    check("position" in p.stderr and "parenthesis" in p.stderr.lower(), "unbalanced formula message: " + p.stderr)
    p = run("generate", "expression", "--formula", "1 + * 2", "--dest", dest, expect=1)
    check("position 5" in p.stderr, "misplaced operator message: " + p.stderr)
    p = run("generate", "expression", "--formula", "1/(n-5)", "--dest", dest, expect=1)
    check("sample 5" in p.stderr and "inf" in p.stderr, "infinite sample message: " + p.stderr)
    check(not os.path.exists(dest), "a refused formula leaves no file")


def check_arbitrary():
    fs, f, n = 48000, 1000, 480
    pts = [0.0, 1.0, 0.5, -2.0]
    x = gen("arbitrary", "arb", "--fs", fs, "--frequency", f, "--n", n, "--points", ",".join(map(str, pts)),
            "--amplitude", 3, "--dc", 0.1)
    u = (np.arange(n) * f / fs) % 1.0 * len(pts)
    table = np.array(pts + pts[:1]) / 2.0 * 3  # the peak |-2| maps to the amplitude 3
    want = np.interp(u, np.arange(len(pts) + 1), table) + 0.1
    check(np.max(np.abs(x - want)) < 1e-6, "arbitrary against numpy.interp: %g" % np.max(np.abs(x - want)))
    csv = os.path.join(WORK, "table.csv")
    with open(csv, "w") as out:
        out.write("time,level\n")
        for i, p in enumerate(pts):
            out.write("%d,%r\n" % (i, p))
    y = gen("arbitrary", "arb-csv", "--fs", fs, "--frequency", f, "--n", n, "--points-file", csv,
            "--points-column", "level", "--amplitude", 3, "--dc", 0.1)
    check(np.array_equal(x, y), "--points-file CSV column gives the same record as --points")
    p = run("generate", "arbitrary", "--points", "1,x,2", "--dest", os.path.join(WORK, "bad.h5"), expect=2)
    check("'x'" in p.stderr, "bad point message: " + p.stderr)
    p = run("generate", "arbitrary", "--points", "0,0", "--dest", os.path.join(WORK, "bad.h5"), expect=1)
    check("all 0" in p.stderr, "silent table message: " + p.stderr)


def check_recipes():
    cases = [
        ("sine", ("--phase", -45)),
        ("trapezoidal", ("--phase", 100)),
        ("sweep", ("--method", "hyperbolic", "--phase", 10)),
        ("pink", ()),
        ("brown", ("--scale-factor", 0.3)),
        ("modulated", ("--modulation", "fm", "--modulating-shape", "triangle")),
        ("expression", ("--formula", "sin(2*pi*50*t) + 0.2*randn()")),
        ("arbitrary", ("--points", "0,1,0.25,-0.75,0")),
        ("sine", ("--snr", 12)),
        ("gaussian", ("--snr", 3)),
    ]
    for key, opts in cases:
        for sample_type in ("floating_point", "fixed_point"):
            for fmt in ("h5", "parquet", "wav"):
                tag = "%s-%s-%s-%s" % (key, "-".join(map(str, opts)).replace(",", "_"), sample_type, fmt)
                first = os.path.join(WORK, "r1-" + tag + "." + fmt)
                again = os.path.join(WORK, "r2-" + tag + "." + fmt)
                amp = ("--amplitude", 5000) if sample_type == "fixed_point" and key not in ("pink", "brown", "gaussian") else ()
                run("generate", key, *opts, *amp, "--n", 3000, "--type", sample_type, "--name", "x", "--dest", first)
                run("generate", "--recipe", first, "--dest", again)
                check(raw(first) == raw(again), "%s: the recipe does not regenerate the same samples" % tag)
                recipe = json.loads(run("recipe", first).stdout)
                if "--snr" in opts:
                    check(recipe.get("snr_db") == opts[1], tag + ": snr_db missing from the recipe")


def main():
    global CLI, WORK
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("checks", nargs="*")
    a = ap.parse_args()
    CLI = a.cli
    WORK = a.work
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    checks = {"phase": check_phase, "sweep": check_sweep, "coloured": check_coloured, "modulated": check_modulated,
              "snr": check_snr, "expression": check_expression, "arbitrary": check_arbitrary,
              "recipes": check_recipes}
    for name in a.checks or checks:
        before = len(FAILURES)
        checks[name]()
        print("%-10s %s" % (name, "ok" if len(FAILURES) == before else "FAILED"))
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
