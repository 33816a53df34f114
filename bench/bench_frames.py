#!/usr/bin/env python3
"""Frames per second into Python through the frame channel at 640x480 and
1200x800, in the same run against the engine's own frame rate (frames it
finishes with nobody reading) and against `scene save` followed by reading
the PNG back:

    python3 bench/bench_frames.py [seconds]

Each size runs its own headless engine with the demo room."""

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


def measure(size, seconds):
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

            n0, t0 = engine_frames(ring), time.monotonic()
            time.sleep(seconds)
            own = (engine_frames(ring) - n0) / (time.monotonic() - t0)

            got, n0, t0 = 0, engine_frames(ring), time.monotonic()
            while time.monotonic() - t0 < seconds:
                q.frame()
                got += 1
            channel = got / (time.monotonic() - t0)
            while_read = (engine_frames(ring) - n0) / (time.monotonic() - t0)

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
    return own, while_read, channel, png


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    print("size       engine fps  (while read)  q.frame() fps  save+PNG fps  frame/engine  frame/PNG")
    for size in ("640x480", "1200x800"):
        own, while_read, channel, png = measure(size, seconds)
        print("%-9s  %10.1f  %12.1f  %13.1f  %12.2f  %12.2f  %9.1f" % (size, own, while_read, channel, png,
                                                                        channel / own, channel / png if png else 0))


if __name__ == "__main__":
    main()
