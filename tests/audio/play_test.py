"""Play through a real sound server: ondrel-cli play and the editors' Play.

Starts a private PulseAudio with a null sink, plays through it, records the
sink's monitor and checks what sounded: the tone's frequency and level for both
sample types, the length, every sample against the record (no dropout, no
repeated block; a sine fit holds in every 10 ms window), a file at its own
fs, the seams of a loop, and the failures (no such device, a device that goes
away, no server, usage errors). Then the GUI test program drives an editor's
Play against the same server.

usage: play_test.py ONDREL_CLI WORK_DIR [GUI_TEST_PROGRAM]
Exit 77 (skipped) when pulseaudio is not installed.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import RATE, SINK, SoundServer, align, sounding, tone_frequency, window_fit  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def read_wav(path):
    """A WAV file's samples as fractions of full scale (int16 / 32768; float32 as it is)."""
    rate, data = wavfile.read(path)
    if data.dtype == np.int16:
        return data.astype(np.float64) / 32768.0, rate
    return data.astype(np.float64), rate


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    cli, work = sys.argv[1], sys.argv[2]
    gui = sys.argv[3] if len(sys.argv) > 3 else None
    if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
        print("skipped: pulseaudio and pulseaudio-utils are not installed (tools/install-deps.sh)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server = SoundServer().start()
    try:
        run_checks(server, cli, work, gui)
    finally:
        server.stop()
    if failures:
        print("failed: " + "; ".join(failures))
        return 1
    return 0


def play(server, cli, *args, env=None, timeout=30):
    return subprocess.run([cli, "play", *args], env=env or server.env, capture_output=True, text=True,
                          timeout=timeout)


def generated(server, cli, work, name, *args):
    """The record of `generate ... --dest NAME.wav` as floats of full scale (the samples play sends)."""
    path = os.path.join(work, name + ".wav")
    subprocess.run([cli, "generate", *args, "--dest", path], env=server.env, check=True, capture_output=True)
    return read_wav(path)


def run_checks(server, cli, work, gui):
    listed = play(server, cli, "--list-devices")
    check(listed.returncode == 0 and SINK in listed.stdout and "(default)" in listed.stdout,
          f"--list-devices names the null sink as default: {listed.stdout.strip()!r}")

    # Both sample types: the tone, its level, its length, every sample.
    cases = [
        ("float 1 kHz at 0.5 V", ["sine", "--frequency", "1000", "--amplitude", "0.5", "--n", "48000"],
         1000.0, 0.5),
        ("fixed 440 Hz at 8000 counts", ["sine", "--type", "fixed_point", "--frequency", "440", "--amplitude",
                                         "8000", "--n", "24000"], 440.0, 8000 / 32768),
    ]
    for what, args, freq, peak in cases:
        expected, _ = generated(server, cli, work, what.split()[0], *args)
        rec = server.record()
        started = time.monotonic()
        result = play(server, cli, *args)
        took = time.monotonic() - started
        x = rec.stop()
        check(result.returncode == 0, f"{what}: play exits 0 ({result.stderr.strip()})")
        seg, _ = sounding(x)
        f = tone_frequency(seg, RATE) if len(seg) > 1000 else 0.0
        check(abs(f - freq) < 0.5, f"{what}: frequency {f:.2f} Hz")
        measured_peak = float(np.max(np.abs(seg))) if len(seg) else 0.0
        check(abs(20 * np.log10(max(measured_peak, 1e-12) / peak)) < 0.05,
              f"{what}: peak {measured_peak:.5f} of full scale, expected {peak:.5f}")
        check(abs(len(seg) - len(expected)) <= 2, f"{what}: {len(seg)} samples sounded of {len(expected)}")
        at = align(x, expected)
        got = x[at:at + len(expected)]
        worst = float(np.max(np.abs(got - expected))) if len(got) == len(expected) else 1.0
        check(worst < 1e-4, f"{what}: every sample as in the record (largest difference {worst:.2e})")
        fit = window_fit(seg, RATE, freq)
        check(fit < 1e-3, f"{what}: a sine fits every 10 ms window (worst residual {fit:.2e} of the peak)")
        seconds = len(expected) / RATE
        check(seconds - 0.02 < took < seconds + 1.0, f"{what}: returned after {took:.3f} s for {seconds:.3f} s of sound")

    # Clipping: the warning, and the sound limited to full scale.
    rec = server.record()
    result = play(server, cli, "sine", "--amplitude", "2", "--n", "4800")
    x = rec.stop()
    check(result.returncode == 0 and "warning: Clipped:" in result.stderr and "+6.0 dBFS" in result.stderr,
          f"a 2 V record warns of clipping: {result.stderr.strip()!r}")
    check(abs(float(np.max(np.abs(x))) - 1.0) < 1e-6, "a 2 V record sounds at full scale, no more")

    # Files at their own fs: a WAV at 16 kHz and an HDF5 file at 8 kHz (the
    # server resamples to its 48 kHz; the tone and the duration stay).
    for name, fmt, fs_hz, n in [("tone16k.wav", "WAV", 16000, 8000), ("tone8k.h5", "HDF5", 8000, 4000)]:
        path = os.path.join(work, name)
        subprocess.run([cli, "generate", "sine", "--fs", str(fs_hz), "--frequency", "500", "--amplitude", "0.5",
                        "--n", str(n), "--format", fmt, "--dest", path], env=server.env, check=True,
                       capture_output=True)
        rec = server.record()
        result = play(server, cli, path)
        x = rec.stop()
        seg, _ = sounding(x, 1e-3)
        f = tone_frequency(seg, RATE) if len(seg) > 1000 else 0.0
        check(result.returncode == 0, f"{name}: play exits 0 ({result.stderr.strip()})")
        check(abs(f - 500.0) < 1.0, f"{name}: the 500 Hz tone sounds at {f:.2f} Hz")
        check(abs(len(seg) / RATE - n / fs_hz) < 0.01,
              f"{name}: {len(seg) / RATE:.4f} s sounded of {n / fs_hz:.4f} s")

    # A raw file needs its fs; with it, it plays.
    raw = os.path.join(work, "tone.sig")
    (np.round(8000 * np.sin(2 * np.pi * 1000 * np.arange(4800) / RATE))).astype("<i2").tofile(raw)
    result = play(server, cli, raw)
    check(result.returncode == 2 and "--fs" in result.stderr, f"a raw file without --fs: {result.stderr.strip()!r}")
    rec = server.record()
    result = play(server, cli, raw, "--fs", "48000")
    x = rec.stop()
    check(result.returncode == 0 and abs(float(np.max(np.abs(x))) - 8000 / 32768) < 1e-4,
          "a raw int16 file with --fs plays its counts")

    # Loop: the record again and again, sample for sample across the seams
    # (4410 samples of 1 kHz end mid-period, so a gap or an overlap would show).
    loop_args = ["sine", "--frequency", "1000", "--amplitude", "0.5", "--n", "4410"]
    expected, _ = generated(server, cli, work, "loop", *loop_args)
    rec = server.record()
    proc = subprocess.Popen([cli, "play", *loop_args, "--loop"], env=server.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    time.sleep(1.2)
    proc.send_signal(signal.SIGINT)
    try:
        out, err = proc.communicate(timeout=5)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        code = None
    x = rec.stop()
    check(code == 130 and "Stopped." in err, f"Ctrl-C stops a loop cleanly (exit {code}, {err.strip()!r})")
    at = align(x, expected)
    seg, first = sounding(x)
    played = x[at:first + len(seg)]
    reps = len(played) // len(expected)
    tiled = np.tile(expected, reps + 1)[: len(played)]
    body = reps * len(expected)
    worst = float(np.max(np.abs(played[:body] - tiled[:body]))) if reps else 1.0
    check(reps >= 8 and worst < 1e-4,
          f"loop: {reps} whole repetitions, sample for sample across {reps - 1} seams (largest difference {worst:.2e})")

    # Failures: the message, the exit status, no hang.
    result = play(server, cli, "sine", "--device", "no_such_output")
    check(result.returncode == 1 and "no sound output" in result.stderr.lower() and SINK in result.stderr,
          f"an unknown device: exit {result.returncode}, {result.stderr.strip()!r}")
    result = play(server, cli, "sine", "--dest", "x.h5")
    check(result.returncode == 2, f"a saving option is a usage error: {result.stderr.strip()!r}")
    result = play(server, cli, "sine", "--frequency", "abc")
    check(result.returncode == 2, f"a frequency that is no number: {result.stderr.strip()!r}")
    result = play(server, cli, os.path.join(work, "missing.h5"))
    check(result.returncode == 1 and "not found" in result.stderr, f"a missing file: {result.stderr.strip()!r}")
    gone_env = dict(server.env, PULSE_SERVER="unix:" + os.path.join(work, "no-server"))
    started = time.monotonic()
    result = play(server, cli, "sine", env=gone_env)
    check(result.returncode == 1 and "no sound server" in result.stderr and time.monotonic() - started < 10,
          f"no sound server: exit {result.returncode} after {time.monotonic() - started:.1f} s, "
          f"{result.stderr.strip()!r}")

    # A device that goes away while it plays.
    module = server.pactl("load-module", "module-null-sink", "sink_name=spare_sink", "rate=48000",
                          "norewinds=1").strip()
    proc = subprocess.Popen([cli, "play", "sine", "--n", str(10 * RATE), "--device", "spare_sink"], env=server.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(0.8)
    server.pactl("unload-module", module)
    started = time.monotonic()
    try:
        _, err = proc.communicate(timeout=8)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        code = None
    check(code == 1 and "playing stopped" in err,
          f"a device that goes away: exit {code} after {time.monotonic() - started:.2f} s, {err.strip()!r}")

    if gui:
        gui_checks(server, gui)


def gui_checks(server, gui):
    """The editors' Play: the GUI test program plays, this side listens."""
    rec = server.record()
    result = subprocess.run([gui], env=server.env, capture_output=True, text=True, timeout=300)
    x = rec.stop()
    sys.stdout.write(result.stdout[-4000:])
    check(result.returncode == 0, f"GUI Play tests pass (exit {result.returncode}) {result.stderr[-2000:]}")
    # The first thing the GUI program plays is the sine editor's record at
    # 0.5 V, 1 kHz, 24000 samples, floating point.
    seg, _ = sounding(x)
    if len(seg) > 4800:
        first = seg[: 24000]
        f = tone_frequency(first, RATE)
        check(abs(f - 1000.0) < 0.5, f"GUI Play: the editor's 1 kHz tone sounds at {f:.2f} Hz")
        check(abs(float(np.max(np.abs(first))) - 0.5) < 1e-3, "GUI Play: at 0.5 of full scale")
    else:
        check(False, "GUI Play: nothing sounded")


if __name__ == "__main__":
    sys.exit(main())
