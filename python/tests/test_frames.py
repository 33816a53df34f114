"""q.frame(): finished frames through the frame channel, as numpy arrays or
bytes, with clear errors when there is nothing to read."""

import os
import pathlib
import subprocess
import sys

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
