"""Play: how soon the sound starts and what looping costs, against the sound
server's own player.

Starts a private PulseAudio with a null sink (tests/audio/sound_server.py),
listens to its monitor with timestamps and prints, as medians of REPS runs:
  - command to first sound: `ondrel-cli play sine` against `pacat` of the same
    samples (the anchor), and their ratio;
  - click to first sound in an editor (the GUI test program's Play);
  - CPU while looping a 48 kHz record: ondrel-cli and the editor, against
    pacat streaming 48 kHz (percent of one core, and the ratios).
The null sink has no hardware buffer, so the figures are the program's and
the server's share of the latency, not a sound card's.

usage: /usr/bin/python3 bench/play_latency.py ONDREL_CLI GUI_TEST_PROGRAM [REPS]
"""

import os
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "audio"))
from sound_server import RATE, SINK, SoundServer  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


class Listener:
    """Reads the monitor in 2 ms pieces and keeps the arrival time of each."""

    def __init__(self, server):
        self.chunks = []
        self.proc = subprocess.Popen(
            ["parec", f"--device={SINK}.monitor", "--format=float32le", "--channels=1", f"--rate={RATE}",
             "--latency-msec=2", "--raw"], stdout=subprocess.PIPE, env=server.env, bufsize=0)
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.4)

    def _read(self):
        while True:
            b = self.proc.stdout.read(384)
            if not b:
                return
            self.chunks.append((time.monotonic(), b))

    def first_sound_after(self, t0):
        for t, b in list(self.chunks):
            if t < t0:
                continue
            if np.any(np.abs(np.frombuffer(b[: len(b) // 4 * 4], "<f4")) > 1e-4):
                return t
        return None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def cpu_percent(proc, seconds):
    def ticks():
        with open(f"/proc/{proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    time.sleep(0.5)  # past the start
    a, t = ticks(), time.monotonic()
    time.sleep(seconds)
    b, u = ticks(), time.monotonic()
    return 100.0 * (b - a) / TICKS / (u - t)


def main():
    cli, gui = sys.argv[1], sys.argv[2]
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    server = SoundServer().start()
    work = server.dir
    raw = os.path.join(work, "tone.raw")
    (0.5 * np.sin(2 * np.pi * 1000 * np.arange(1, 4801) / RATE)).astype("<f4").tofile(raw)
    try:
        ours, anchor, clicks = [], [], []
        for _ in range(reps):
            for target, cmd in ((ours, [cli, "play", "sine", "--amplitude", "0.5", "--n", "4800"]),
                                (anchor, ["pacat", "--playback", "--format=float32le", "--channels=1",
                                          f"--rate={RATE}", "--raw", raw])):
                listener = Listener(server)
                t0 = time.monotonic()
                subprocess.run(cmd, env=server.env, capture_output=True, check=True)
                time.sleep(0.2)
                first = listener.first_sound_after(t0)
                listener.stop()
                target.append(1000 * (first - t0))
            listener = Listener(server)
            out = subprocess.run([gui, "--gtest_filter=GuiPlayTest.A_*"], env=server.env, capture_output=True,
                                 text=True).stdout
            time.sleep(0.2)
            clicked = [int(line.split()[3]) / 1e9 for line in out.splitlines() if line.startswith("play clicked at")]
            first = listener.first_sound_after(clicked[0]) if clicked else None
            listener.stop()
            if first is not None:
                clicks.append(1000 * (first - clicked[0]))
        m_ours, m_anchor = statistics.median(ours), statistics.median(anchor)
        print(f"command to first sound: ondrel-cli play {m_ours:.1f} ms (min {min(ours):.1f}, max {max(ours):.1f}); "
              f"pacat {m_anchor:.1f} ms; ratio {m_ours / m_anchor:.2f}")
        if clicks:
            print(f"click to first sound in the sine editor: {statistics.median(clicks):.1f} ms "
                  f"(min {min(clicks):.1f}, max {max(clicks):.1f}); ratio to pacat's command {statistics.median(clicks) / m_anchor:.2f}")

        seconds = 5
        loops = {
            "ondrel-cli play --loop": [cli, "play", "sine", "--n", "48000", "--loop"],
            "pacat streaming (anchor)": ["pacat", "--playback", "--format=float32le", "--channels=1",
                                         f"--rate={RATE}", "--raw", "/dev/zero"],
        }
        cpu = {}
        for name, cmd in loops.items():
            proc = subprocess.Popen(cmd, env=server.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cpu[name] = cpu_percent(proc, seconds)
            proc.terminate()
            proc.wait(5)
        env = dict(server.env, ONDREL_PLAY_LOOP_SECONDS=str(seconds + 2))
        proc = subprocess.Popen([gui, "--gtest_filter=GuiPlayTest.Z_*"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        cpu["editor looping (gauge moving)"] = cpu_percent(proc, seconds)
        proc.wait(30)
        base = cpu["pacat streaming (anchor)"]
        for name, value in cpu.items():
            print(f"CPU looping 48 kHz, {name}: {value:.2f} % of one core"
                  + (f"; ratio to pacat {value / base:.1f}" if base > 0 and "anchor" not in name else ""))
    finally:
        server.stop()


if __name__ == "__main__":
    main()
