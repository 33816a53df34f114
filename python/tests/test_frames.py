"""q.frame(): finished frames through the frame channel, as numpy arrays or
bytes, with clear errors when there is nothing to read."""

import os
import pathlib
import struct
import subprocess
import sys
import time

import pytest

import quorval
from quorval import frames as qframes

from conftest import BIN, headless_env

np = qframes._np


def build_cube(q):
    q.scene("position", 0, 0, 0)
    q.scene("rotation", 0, 0, 0)
    q.scene("color", 0, 0, 0.2)
    cube = q.load("cube")
    q.object("diffuse", cube, 0.9, 0.4, 0.1)
    q.object("lighted", cube, 1)
    q.object("position", cube, 0, 0, 300)
    q.object("active", cube, 1)
    light = q.new("cLight", -1)
    q.light("position", light, 150, 150, 100)
    q.light("active", light, 1)
    return cube


def test_frames_follow_the_scene_and_the_window_size(engine):
    e = engine("f", ("--size", "320x200"))
    with e.connect() as q:
        cube = build_cube(q)
        middles = []
        for turn in (0, 40, 80):
            q.object("rotation", cube, 25, turn, 0)
            rgb = q.frame()
            if qframes._np is None:
                assert (rgb.width, rgb.height, len(rgb.rgb)) == (320, 200, 320 * 200 * 3)
                corner = tuple(rgb.rgb[:3])
                middle = tuple(rgb.rgb[(100 * 320 + 160) * 3:(100 * 320 + 160) * 3 + 3])
                frame_bytes = rgb.rgb
            else:
                assert rgb.shape == (200, 320, 3) and rgb.dtype == np.uint8
                corner, middle = tuple(rgb[0, 0]), tuple(rgb[100, 160])
                frame_bytes = rgb.tobytes()
            assert corner[2] > 40 and corner[0] < 10, "the dark blue background"
            assert middle[0] > middle[2], "the orange cube in the middle"
            middles.append(frame_bytes)
        assert len(set(middles)) == 3, "every call hands back a new frame of the turning cube"

        frame = quorval.frame(e.ring, depth=True)
        if qframes._np is not None:
            rgb, depth = frame
            assert depth.shape == (200, 320) and depth.dtype == np.float32
            assert depth[0, 0] == 1.0 and 0.0 < depth[100, 160] < 1.0
        else:
            assert frame.depth is not None and len(frame.depth) == 320 * 200 * 4


def test_bytes_with_width_and_height_without_numpy(engine, monkeypatch):
    e = engine("b", ("--size", "160x100"))
    monkeypatch.setattr(qframes, "_np", None)
    with e.connect() as q:
        q.scene("color", 1, 0, 0)
        f = q.frame()
        assert isinstance(f, quorval.Frame)
        assert (f.width, f.height) == (160, 100)
        assert isinstance(f.rgb, bytes) and f.rgb[:3] == b"\xff\x00\x00"


def test_frames_stream_newer_frames_of_a_turning_cube(engine):
    e = engine("s", ("--size", "320x200"))
    with e.connect() as q:
        cube = build_cube(q)
        q.object("rotation", cube, 25, 0, 0)
        spin = q.new("cDeform", -1)
        q.command("deform", "object", spin, cube, 1)
        q.command("deform", "spin", spin, 0, 3, 0)
        q.command("deform", "active", spin, 1)
        q.frame()
        reader = q._frames
        numbers, pictures = [], []
        for rgb in q.frames(count=12):
            numbers.append(reader.last)
            pictures.append(rgb.tobytes() if np is not None else rgb.rgb)
        assert len(numbers) == 12, "count frames, then the iterator ends"
        assert all(a < b for a, b in zip(numbers, numbers[1:])), "each frame newer than the one before"
        # The spin goes by the clock, and a frame of one cube may take less
        # than its tick: neighbours may look alike, the stream as a whole not.
        assert len(set(pictures)) > 3, "the frames show the cube turning"

        # While the caller works on a frame the engine is asked for the next,
        # so after a long pause it is waiting already: finished before the
        # caller came back, where q.frame() would wait for a later one.
        stream = q.frames()
        next(stream)
        for _ in range(3):
            time.sleep(0.3)
            drawn = struct.unpack_from("<Q", reader.mem, qframes.OFF_ENGINE_FRAME)[0]
            next(stream)
            assert reader.last <= drawn, "the frame handed out was drawn while the caller was away"
        stream.close()


@pytest.mark.skipif(np is None, reason="compares the numpy route with the bytes route")
def test_numpy_and_bytes_routes_turn_the_frame_alike(engine, monkeypatch):
    """The channel keeps frames as the driver reads them (BGRA, bottom row
    first); both routes hand them back as RGB with the top row first."""
    e = engine("r", ("--size", "200x120"))
    with e.connect() as q:
        q.scene("color", 0.2, 0.4, 0.6)
        cube = build_cube(q)
        q.scene("color", 0.2, 0.4, 0.6)
        q.object("position", cube, -90, 50, 300)  # left and up: only the upper left quarter
        q.frame()
        rgb, depth = q.frame(depth=True)
        monkeypatch.setattr(qframes, "_np", None)
        f = q.frame(depth=True)
    assert f.rgb == rgb.tobytes(), "a still scene: the same pixels by either route"
    assert f.depth == depth.astype("<f4").tobytes()
    assert tuple(rgb[119, 199]) == (51, 102, 153), "red, green, blue of the background, in that order"
    orange = np.argwhere((rgb[:, :, 0] > 120) & (rgb[:, :, 2] < 80))
    assert len(orange) > 20
    assert orange[:, 0].max() < 60 and orange[:, 1].max() < 100, "the cube stays in the upper left"
    near = np.argwhere(depth < 1.0)
    assert near[:, 0].max() < 60, "depth rows top first too"


TORN_WRITER = r"""
import mmap, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
mem = mmap.mmap(fd, os.fstat(fd).st_size)
at, start, half = 48, 4096, int(sys.argv[2])
seq, fill = 0, 0
while mem[64] == 0:  # a stop byte in the header's reserved room
    fill = (fill + 1) % 250 + 1
    seq += 1
    struct.pack_into("<I", mem, at, seq)        # odd: being written
    mem[start:start + half] = bytes([fill]) * half
    mem[start + half:start + 2 * half] = bytes([fill]) * half
    struct.pack_into("<Q", mem, at + 8, seq)    # frame number
    seq += 1
    struct.pack_into("<I", mem, at, seq)        # even: whole
    if fill % 4 == 0:
        time.sleep(0.0003)  # or no copy could finish between two fills
"""


def test_a_copy_the_engine_changed_meanwhile_is_not_handed_back(tmp_path):
    """Another process keeps rewriting the very slot the reader copies, in two
    halves: every frame handed back is of one fill."""
    ring = "quorval-py-torn-%d" % os.getpid()
    path = "/dev/shm/%s-frame" % ring
    w = h = 512
    half = w * h * 2
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.ftruncate(fd, qframes.DATA_START + 2 * half)
        import mmap
        mem = mmap.mmap(fd, qframes.DATA_START + 2 * half)
        qframes.HEADER.pack_into(mem, 0, qframes.MAGIC, qframes.VERSION, os.getpid(), 0, 0,
                                 qframes.DATA_START + 2 * half, 0, 0, 0)
        qframes.SLOT.pack_into(mem, qframes.SLOTS_OFFSET, 2, qframes.BGRA8, 0, w, h, 0, 0, qframes.DATA_START, 0)
        writer = subprocess.Popen([sys.executable, "-c", TORN_WRITER, path, str(half)])
        try:
            reader = qframes.FrameReader(ring)
            mixed = read = 0
            for _ in range(60):
                try:
                    f = reader.read(timeout=2, after=0)
                except quorval.FrameTimeout:
                    continue
                read += 1
                flat = f.reshape(-1) if np is not None else f.rgb
                if flat[0] != flat[-1]:
                    mixed += 1
            reader.close()
        finally:
            mem[64] = 1
            writer.wait(10)
        mem.close()
    finally:
        os.close(fd)
        os.unlink(path)
    assert read > 30, "readers get frames from a busy writer"
    assert mixed == 0, "frames handed back with parts of two fills"


def test_clear_errors(engine, tmp_path):
    with pytest.raises(quorval.NoEngineError):
        quorval.frame("quorval-py-no-engine-%d" % os.getpid(), timeout=1)
    e = engine("t")
    with e.connect() as q:
        q.scene("stop")
    assert e.wait() == 0
    with pytest.raises(quorval.NoEngineError):
        quorval.frame(e.ring, timeout=1)

    e2 = engine("u")
    path = pathlib.Path("/dev/shm/%s-frame" % e2.ring)
    os.chmod(path, 0o644)
    with pytest.raises(quorval.ForeignRingError):
        quorval.frame(e2.ring, timeout=1)
    os.chmod(path, 0o600)
    if os.geteuid() == 0:
        os.chown(path, 12345, 12345)
        with pytest.raises(quorval.ForeignRingError):
            quorval.frame(e2.ring, timeout=1)
        os.chown(path, 0, 0)
    # A stopped (paused) engine draws nothing: the wait ends with FrameTimeout.
    e2.proc.send_signal(19)  # SIGSTOP
    try:
        with pytest.raises(quorval.FrameTimeout):
            quorval.frame(e2.ring, timeout=0.5)
    finally:
        e2.proc.send_signal(18)  # SIGCONT


def test_quorvalctl_writes_one_frame_as_ppm(engine, tmp_path):
    e = engine("p", ("--size", "64x48"))
    with e.connect() as q:
        q.scene("color", 0, 1, 0)
    out = tmp_path / "frame.ppm"
    code, stdout, _ = e.ctl("--frame", str(out))
    assert code == 0 and stdout.split() == ["64", "48"]
    data = out.read_bytes()
    assert data.startswith(b"P6\n64 48\n255\n")
    pixels = data[len(b"P6\n64 48\n255\n"):]
    assert len(pixels) == 64 * 48 * 3 and pixels[:3] == b"\x00\xff\x00"
    p = subprocess.run([str(BIN / "quorvalctl"), "--timeout", "1000", "--frame", str(out)], capture_output=True,
                       text=True, env=headless_env(QUORVAL_RING="quorval-py-none-%d" % os.getpid()))
    assert p.returncode == 2 and "no engine" in p.stderr


@pytest.mark.skipif(qframes._np is None, reason="the example needs numpy (Debian's python3-numpy)")
def test_contact_sheet_example_writes_ten_frames_of_the_moving_cube(engine, tmp_path):
    from conftest import ROOT, read_png
    e = engine("c", ("--size", "160x100"))
    out = tmp_path / "sheet.png"
    env = headless_env(PYTHONPATH=str(ROOT / "python"))
    p = subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "contact_sheet.py"), e.ring, str(out)],
                       capture_output=True, text=True, env=env, timeout=300)
    assert p.returncode == 0, p.stderr
    width, height, rows = read_png(out)
    assert (width, height) == (5 * 160 + 24, 2 * 100 + 12)
    centres = []
    for k in range(10):
        r, c = divmod(k, 5)
        y0, x0 = 4 + r * 104, 4 + c * 164
        orange = [(x, y) for y in range(y0, y0 + 100, 2) for x in range(x0, x0 + 160, 2)
                  if rows[y][x][0] > 150 and rows[y][x][2] < 100]
        assert len(orange) > 50, "the cube is in frame %d" % (k * 30)
        centres.append(sum(x - x0 for x, _ in orange) / len(orange))
    assert centres[-1] - centres[0] > 25, "the cube drifts from left to right across the sheet"


@pytest.mark.parametrize("with_ffmpeg", [False, True])
def test_video_example_records_ten_seconds_or_says_ffmpeg_is_missing(engine, tmp_path, with_ffmpeg):
    import shutil
    from conftest import ROOT
    ffmpeg = shutil.which("ffmpeg")
    if with_ffmpeg and ffmpeg is None:
        pytest.skip("the ffmpeg program is not installed (benchmarks and videos only)")
    e = engine("v", ("--size", "160x100"))
    with e.connect() as q:
        build_cube(q)
    out = tmp_path / "clip.mp4"
    # Without ffmpeg: a PATH of the Python interpreter's folder alone.
    path = os.environ["PATH"] if with_ffmpeg else str(tmp_path / "bin")
    (tmp_path / "bin").mkdir()
    env = headless_env(PYTHONPATH=str(ROOT / "python"), PATH=path)
    p = subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "record_video.py"), e.ring, str(out)],
                       capture_output=True, text=True, env=env, timeout=120)
    if not with_ffmpeg:
        assert p.returncode != 0 and "ffmpeg program is not installed" in p.stderr
        assert not out.exists(), "nothing recorded"
        return
    assert p.returncode == 0, p.stderr
    assert "250 frames of 160x100" in p.stdout, "10 s at 25 frames a second"
    probe = subprocess.run([os.path.join(os.path.dirname(ffmpeg), "ffprobe"), "-v", "error", "-count_frames",
                            "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames,width,height",
                            "-of", "csv=p=0", str(out)], capture_output=True, text=True)
    assert probe.stdout.strip() == "160,100,250", probe.stdout + probe.stderr
