"""A private PulseAudio server with a null sink, for the tests of Play.

The server runs in user mode (also as root) with its runtime folder, cookie and
socket in a temporary folder, so it never meets a sound server of the machine.
The monitor of the null sink records exactly what was played to it.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import numpy as np

RATE = 48000
SINK = "ondrel_sink"


class SoundServer:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ondrel-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.env = dict(os.environ)
        self.env.update({
            "XDG_RUNTIME_DIR": self.dir,
            "PULSE_RUNTIME_PATH": os.path.join(self.dir, "pulse"),
            "PULSE_STATE_PATH": os.path.join(self.dir, "state"),
            "PULSE_CONFIG_PATH": os.path.join(self.dir, "config"),
            "HOME": self.dir,
            "PULSE_SERVER": "unix:" + self.socket,
            "QT_QPA_PLATFORM": "offscreen",
        })
        self.proc = None

    def start(self):
        self.log = open(os.path.join(self.dir, "pulseaudio.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr",
             "-L", f"module-null-sink sink_name={SINK} rate={RATE} channels=1 format=float32le norewinds=1",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio ended at start: " + open(self.log.name).read())
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                self._keep_running()
                return self
            time.sleep(0.1)
        raise RuntimeError("pulseaudio did not answer within 10 s")

    def _keep_running(self):
        """An idle null sink renders silence in long blocks, so a new stream
        would wait for the block under way; a silent stream asking for 10 ms
        keeps it rendering in short blocks, as a sound card's sink does. Its
        zeros add nothing to what the monitor records."""
        self.keeper = subprocess.Popen(
            ["pacat", "--playback", f"--device={SINK}", "--latency-msec=10", "--format=float32le", "--channels=1",
             f"--rate={RATE}", "--raw", "/dev/zero"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        time.sleep(0.2)

    def stop(self):
        if getattr(self, "keeper", None) and self.keeper.poll() is None:
            self.keeper.terminate()
            self.keeper.wait(5)
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, check=True).stdout

    def record(self, sink=SINK):
        """Starts recording the sink's monitor; stop() returns the samples."""
        return Recording(self, sink)


class Recording:
    def __init__(self, server, sink):
        self.path = os.path.join(server.dir, f"rec-{time.monotonic_ns()}.raw")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", f"--device={sink}.monitor", "--format=float32le", "--channels=1", f"--rate={RATE}",
             "--latency-msec=5", "--raw"], env=server.env, stdout=self.out)
        # The recorder is connected once its file grows (the monitor always runs).
        deadline = time.monotonic() + 5
        while os.path.getsize(self.path) == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.05)

    def stop(self, linger=0.3):
        time.sleep(linger)
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(5)
        self.out.close()
        return np.fromfile(self.path, dtype="<f4")


def sounding(x, threshold=1e-6):
    """The stretch of a recording from its first to its last sample above the threshold."""
    nz = np.nonzero(np.abs(x) > threshold)[0]
    if len(nz) == 0:
        return x[:0], 0
    return x[nz[0]:nz[-1] + 1], int(nz[0])


def tone_frequency(x, rate):
    """The frequency of the strongest spectral line, refined by parabolic interpolation."""
    w = np.hanning(len(x))
    magnitude = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(magnitude[1:]) + 1)
    a, b, c = np.log(magnitude[k - 1:k + 2] + 1e-30)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * rate / len(x)


def align(recorded, expected):
    """The offset at which `expected` starts inside `recorded` (cross-correlation)."""
    n = min(len(expected), 4096)
    corr = np.correlate(recorded[: len(recorded)], expected[:n], mode="valid")
    return int(np.argmax(corr))


def window_fit(x, rate, freq, window=0.010):
    """Largest residual of a least-squares sine fit over every 10 ms window of x,
    as a fraction of the tone's peak: a dropout or a repeated block leaves a
    window that no sine of that frequency fits."""
    n = int(round(window * rate))
    t = np.arange(n) / rate
    basis = np.stack([np.sin(2 * np.pi * freq * t), np.cos(2 * np.pi * freq * t), np.ones(n)], axis=1)
    worst = 0.0
    peak = np.max(np.abs(x))
    for start in range(0, len(x) - n + 1, n // 2):
        seg = x[start:start + n]
        coef, *_ = np.linalg.lstsq(basis, seg, rcond=None)
        worst = max(worst, float(np.max(np.abs(basis @ coef - seg))) / peak)
    return worst
