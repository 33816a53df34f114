"""The real program for the client's tests: `quorval --headless --empty` on a
ring and a data folder of each test's own, with no display at all."""

import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import quorval  # noqa: E402

BIN = pathlib.Path(os.environ.get("QUORVAL_BIN", ROOT / "build" / "bin"))


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


class Engine:
    def __init__(self, tmp, tag, args=(), ring=None):
        self.data = tmp / ("data-" + tag)
        # Other tests write into the shared folder meanwhile: screenshots and
        # the hidden files they are written under may come and go mid-copy.
        shutil.copytree(BIN / "Data", self.data, ignore=shutil.ignore_patterns("screen*.png", ".*"))
        self.ring = ring or "quorval-py-%d-%s" % (os.getpid(), tag)
        self.log = open(tmp / ("engine-%s.log" % tag), "w")
        self.proc = subprocess.Popen(
            [str(BIN / "quorval"), "--headless", "--empty", "--ring", self.ring, "--data", str(self.data), *args],
            env=headless_env(), stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                with quorval.connect(self.ring, timeout=5) as q:
                    q.scene("wantfps", 1000)
                break
            except quorval.NoEngineError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def connect(self, timeout=30):
        return quorval.connect(self.ring, timeout=timeout)

    def ctl(self, *args, script=None):
        """quorvalctl on this engine's ring: (exit code, stdout, stderr)."""
        if script is not None:
            args = (*args, "-")
        p = subprocess.run([str(BIN / "quorvalctl"), "--timeout", "30000", *args], input=script,
                           capture_output=True, text=True, env=headless_env(QUORVAL_RING=self.ring), timeout=120)
        return p.returncode, p.stdout, p.stderr

    def wait(self, seconds=20):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        # A killed engine leaves its ring behind.
        pathlib.Path("/dev/shm/" + self.ring).unlink(missing_ok=True)
        pathlib.Path("/dev/shm/" + self.ring + "-frame").unlink(missing_ok=True)


@pytest.fixture
def engine(tmp_path):
    started = []

    def start(tag="a", args=(), ring=None):
        e = Engine(tmp_path, tag, args, ring)
        started.append(e)
        return e

    yield start
    for e in started:
        e.stop()


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def wait_for_png(path, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            return read_png(path)
        except (FileNotFoundError, AssertionError, zlib.error, struct.error, IndexError):
            time.sleep(0.1)
    raise AssertionError("no complete %s within %d s" % (path, seconds))
