#!/usr/bin/env python3
"""Frames per second into Python through the frame channel at 640x480 and
1200x800, in the same run against the engine's own frame rate (frames it
finishes with nobody reading) and against `scene save` followed by reading
the PNG back:

    python3 bench/bench_frames.py [seconds] [rounds]

Each size runs its own headless engine with the demo room. The engine's own
rate and the rate into Python are measured in turns, `rounds` times (3 by
default) for `seconds` each (5), and each round's pair gives a ratio: on a
shared machine the load changes from one minute to the next, and a ratio of
two phases seconds apart is steadier than either rate. The medians are
printed. Exits 0 when both goals (90 % of the engine's rate, 10 times the
PNG route) are met at both sizes, 3 when one is missed.

q.frame() waits for a frame finished after the call, so a loop of them
loses a frame whenever the caller comes back after the next one finished;
q.frames() asks for the next frame while the caller works on this one. The
goals are judged on q.frames(), the route for taking every frame; q.frame()
is shown beside it."""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
import quorval  # noqa: E402
from quorval import frames as qframes  # noqa: E402

BIN = pathlib.Path(os.environ.get("QUORVAL_BIN", ROOT / "build" / "bin"))


def engine_frames(ring):
    """The channel's count of finished frames."""
    with open("/dev/shm/%s-frame" % ring, "rb") as f:
        return struct.unpack_from("<Q", f.read(qframes.DATA_START), qframes.OFF_ENGINE_FRAME)[0]


def read_png_pixels(path):
    data = path.read_bytes()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(idat)


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def measure(size, seconds, rounds):
    ring = "quorval-bench-frames-%d" % os.getpid()
    with tempfile.TemporaryDirectory() as tmp:
        data = pathlib.Path(tmp) / "Data"
        subprocess.run(["cp", "-r", str(BIN / "Data"), str(data)], check=True)
        for shot in data.glob("screen*.png"):
            shot.unlink()
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        proc = subprocess.Popen([str(BIN / "quorval"), "--headless", "--size", size, "--ring", ring, "--data",
                                 str(data) + "/"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    q = quorval.connect(ring, timeout=5)
                    break
                except quorval.NoEngineError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
            q.scene("wantfps", 1000)
            time.sleep(3)  # start-up and the boxes' first fall
            q.frame()

            owns, singles, streams, ratios = [], [], [], []
            for _ in range(rounds):
                n0, t0 = engine_frames(ring), time.monotonic()
                time.sleep(seconds)
                own = (engine_frames(ring) - n0) / (time.monotonic() - t0)
                got, t0 = 0, time.monotonic()
                while time.monotonic() - t0 < seconds:
                    q.frame()
                    got += 1
                singles.append(got / (time.monotonic() - t0))
                got, t0 = 0, time.monotonic()
                for _ in q.frames():
                    got += 1
                    if time.monotonic() - t0 >= seconds:
                        break
                stream = got / (time.monotonic() - t0)
                owns.append(own)
                streams.append(stream)
                ratios.append(stream / own if own else 0)

            saved, t0 = 0, time.monotonic()
            while time.monotonic() - t0 < seconds:
                q.scene("save")
                path = data / ("screen%d.png" % (saved + 1))
                while not path.exists():
                    time.sleep(0.001)
                read_png_pixels(path)
                saved += 1
            png = saved / (time.monotonic() - t0)
            q.scene("stop")
            q.close()
            proc.wait(30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return median(owns), median(singles), median(streams), median(ratios), png


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("frames as %s (%s)" % ("numpy arrays" if qframes._np is not None else "bytes, no numpy", sys.executable))
    print("size       engine fps  q.frame() fps  q.frames() fps  save+PNG fps  frames/engine  frames/PNG")
    met = True
    for size in ("640x480", "1200x800"):
        own, single, stream, ratio, png = measure(size, seconds, rounds)
        vs_png = stream / png if png else 0
        met = met and ratio >= 0.9 and vs_png >= 10
        print("%-9s  %10.1f  %13.1f  %14.1f  %12.2f  %13.2f  %10.1f" % (size, own, single, stream, png, ratio, vs_png))
    print("goals: frames/engine >= 0.90, frames/PNG >= 10: %s" % ("met" if met else "missed"))
    return 0 if met else 3


if __name__ == "__main__":
    sys.exit(main())
