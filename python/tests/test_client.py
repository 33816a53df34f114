"""The Python client against the real program."""

import fcntl
import os
import pathlib
import re
import signal
import struct
import subprocess
import signal
import sys
import threading
import time

import pytest

from conftest import BIN, ROOT, headless_env, wait_for_png

import quorval
from quorval import ring as qring


# ---- the kind table --------------------------------------------------------

def test_kind_table_matches_the_dispatcher_and_quorvalctl():
    enum = re.search(r"enum CommandKind \{(.*?)\};", (ROOT / "command" / "dispatch.h").read_text(), re.S).group(1)
    dispatcher = {name.lower(): int(n) for name, n in re.findall(r"Kind(\w+)\s*=\s*(\d+)", enum)}
    # The dispatcher calls "new" create.
    dispatcher["new"] = dispatcher.pop("create")
    assert quorval.KINDS == dispatcher
    out = subprocess.run([str(BIN / "quorvalctl"), "--kinds"], capture_output=True, text=True, check=True).stdout
    assert quorval.KINDS == {w: int(n) for w, n in (line.split() for line in out.splitlines())}
    for word, kind in quorval.KINDS.items():
        assert callable(getattr(quorval.Connection, word)), word


def test_every_kind_is_reachable(engine):
    e = engine()
    with e.connect() as q:
        assert q.load("cube") == 0
        assert q.new("cLight", -1) == 0
        assert q.light("active", 0, 1) == 0
        assert q.status("cLight", 0) == 1
        assert q.object("position", 0, 12.7, -3.9, 40) == 0
        assert q.status("cObjPX", 0) == 12 and q.status("cObjPY", 0) == -3
        assert q.scene("position", 7, 0, 0) == 0
        assert q.status("cCamPX") == -7
        assert q.delete("cLight", 0) == 1
        assert q.status("cLight", 0) == 0
        # Kinds whose targets are empty answer 0 whatever the name; each
        # helper posts its own kind byte.
        for word, kind in quorval.KINDS.items():
            if word in ("scene", "load", "delete", "new", "status", "object", "light"):
                continue
            assert getattr(q, word)("anything", 5) == 0, word
            assert q.command(kind, "anything", 5) == 0
        assert q.command(17, "not a kind") == 0  # unknown kinds are no error
        assert q.command("53", "cCamPX") == -7


# ---- the same answers as quorvalctl ------------------------------------------

SCRIPT = """\
# two cubes, a light, placements read back
scene position 3 4 -5
load cube
load cube
object position 1 -7.9 2.5 300
object rotation 1 25 35 0
new cLight -1
light active 0 1
status cObjPX 1
status cObjPY 1
status cObjPZ 1
status cObjRY 1
status cCamPX
status cCamPY
status cLight 0
status cLight 1
status keystate 0
delete cObject 0
load cube
17 whatever 1 2 3
scene "" 0
status cCamPZ#not-a-comment
new cLight -1
"""


def test_results_equal_quorvalctl_for_the_same_script(engine):
    a, b = engine("a"), engine("b")
    with a.connect() as q:
        mine = q.script(SCRIPT)
    code, out, err = b.ctl(script=SCRIPT)
    assert code == 0, err
    assert mine == [int(v) for v in out.split()]
    assert mine[1:3] == [0, 1] and mine[7] == -7 and mine[16] == 1 and mine[17] == 0

    # Stopped at the same unknown line, the same answers before it and none after.
    bad = "load cube\nstatus cObject 0\nscene frobnicate\nload cube\n"
    with a.connect() as q:
        with pytest.raises(quorval.UnknownCommandError) as stop:
            q.script(bad)
    code, out, err = b.ctl(script=bad)
    assert code == 4 and "<frobnicate>" in err
    assert stop.value.results == [int(v) for v in out.split()]
    assert stop.value.name == "frobnicate" and stop.value.index == 2


def test_a_sleep_waits_for_the_answers_before_it_and_then_pauses(engine):
    e = engine()
    script = "scene position 8 0 0\nsleep 700\nstatus cCamPX\n"
    assert quorval.parse_script(script)[1] == quorval.Sleep(700)
    with e.connect() as q:
        started = time.monotonic()
        assert q.script(script) == [0, -8], "a sleep answers nothing"
        assert time.monotonic() - started >= 0.7
        # The engine is held during the sleep: a pause that began before the
        # commands ahead of it were answered would end while they still wait.
        e.proc.send_signal(signal.SIGSTOP)
        threading.Timer(1.0, e.proc.send_signal, (signal.SIGCONT,)).start()
        started = time.monotonic()
        assert q.script([("scene", "position", 9, 0, 0), ("sleep", 500), ("status", "cCamPX")]) == [0, -9]
        assert time.monotonic() - started >= 1.5
    code, out, err = e.ctl(script=script)
    assert (code, out) == (0, "0\n-8\n"), err


# ---- errors --------------------------------------------------------------

def test_no_engine(engine, tmp_path):
    missing = "quorval-py-no-such-ring-%d" % os.getpid()
    # Waited for up to the timeout, as an engine may still be starting.
    started = time.monotonic()
    with pytest.raises(quorval.NoEngineError) as none:
        quorval.connect(missing, timeout=0.5)
    assert time.monotonic() - started >= 0.5
    assert "no command ring" in str(none.value) and "waited" in str(none.value)
    with pytest.raises(quorval.NoEngineError):
        quorval.connect(missing, timeout=60, wait=False)
    e = engine()
    q = e.connect()
    e.proc.kill()
    e.proc.wait()
    # The ring of a killed engine stays behind; its engine is gone.
    with pytest.raises(quorval.NoEngineError) as stale:
        quorval.connect(e.ring, timeout=0.3)
    assert "left by a stopped engine" in str(stale.value)
    with pytest.raises(quorval.NoEngineError):
        q.command("scene", "wantfps", 1000)
    q.close()


def test_an_engine_still_starting_is_waited_for(engine):
    # The recipe's order: the engine started in the background, the client
    # at once. Here the client even comes first, on a ring left behind by a
    # killed engine, which the next engine on the name replaces.
    dead = engine("late")
    dead.proc.kill()
    dead.proc.wait()
    late = threading.Timer(1.0, lambda: engine("late-again", ring=dead.ring))
    late.start()
    try:
        with quorval.connect(dead.ring, timeout=60) as q:
            assert q.scene("position", 6, 0, 0) == 0
            assert q.status("cCamPX") == -6
    finally:
        late.join()
    code, out, err = dead.ctl("status", "cCamPX")
    assert (code, out) == (0, "-6\n"), err


def test_timeout_leaves_the_command_queued(engine):
    e = engine()
    q = e.connect(timeout=0.5)
    e.proc.send_signal(__import__("signal").SIGSTOP)
    started = time.monotonic()
    with pytest.raises(quorval.CommandTimeout) as t:
        q.scene("position", 11, 0, 0)
    assert 0.4 < time.monotonic() - started < 5
    assert isinstance(t.value, TimeoutError) and "still queued" in str(t.value)
    e.proc.send_signal(__import__("signal").SIGCONT)
    q.timeout = 30
    assert q.status("cCamPX") == -11, "the timed-out command ran once the engine got to it"
    # Its slot is free again: a whole ring's worth still posts.
    assert q.script([("status", "cCamPX")] * 150) == [-11] * 150
    q.close()


def test_unknown_command_stops_the_engine_until_resumed(engine):
    e = engine()
    with e.connect() as q:
        with pytest.raises(quorval.UnknownCommandError) as stop:
            q.script([("scene", "position", 5, 0, 0), ("scene", "bogus"), ("scene", "position", 9, 0, 0)])
        assert stop.value.results == [0] and stop.value.name == "bogus" and stop.value.index == 1
        assert q.stopped()
        with pytest.raises(quorval.UnknownCommandError):
            q.status("cCamPX")  # another command waits behind the stop
        assert stop.value.resume() == "bogus"
        assert not q.stopped() and q.resume() is None
        assert q.status("cCamPX") == -5, "the command after the unknown one was taken back"
        # The slots of the stop are free again: a long script still runs.
        assert q.script([("status", "cCamPX")] * 250) == [-5] * 250


def test_names_and_numbers_are_checked_before_posting(engine):
    e = engine()
    with e.connect() as q:
        assert q.status("cCamPX" + "x" * 16) == 0  # 22 characters fit
        bad = [
            (quorval.NameTooLongError, ("status", "cCamPX" + "x" * 17)),
            (quorval.NameTooLongError, ("status", "cCamPX" + "é" * 9)),  # 24 bytes in UTF-8
            (quorval.BadCommandError, ("sceen", "stop")),
            (quorval.BadCommandError, (99, "stop")),
            (quorval.BadCommandError, (256, "stop")),
            (quorval.BadCommandError, ("scene", "position", float("nan"))),
            (quorval.BadCommandError, ("scene", "position", 1e39)),
            (quorval.BadCommandError, ("scene", "position", 1, 2, 3, 4, 5, 6)),
            (quorval.BadCommandError, ("scene", "a\0b")),
        ]
        for error, command in bad:
            with pytest.raises(error):
                q.script([("scene", "position", 1, 0, 0), command])
        with pytest.raises(quorval.NameTooLongError):
            q.script("scene position 2 0 0\nstatus cCamPXxxxxxxxxxxxxxxxxxx\n")
        for sleep in [("sleep",), ("sleep", -1), ("sleep", 3600001), ("sleep", "soon"), ("sleep", 1, 2),
                      ("sleep", float("nan"))]:
            with pytest.raises(quorval.BadCommandError):
                q.script([("scene", "position", 3, 0, 0), sleep])
        for text in ["sleep\n", "sleep -1\n", "sleep 1 2\n", "sleep x\n"]:
            with pytest.raises(quorval.BadCommandError):
                q.script("scene position 3 0 0\n" + text)
        assert issubclass(quorval.NameTooLongError, ValueError)
        assert q.status("cCamPX") == 0, "nothing of a refused script was posted"


def _fake_ring(name, header, mode=0o600, size=qring.RING_SIZE, owner=None):
    path = pathlib.Path("/dev/shm") / name
    path.write_bytes(header + bytes(size - len(header)))
    os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, -1)
    return path


def test_rings_of_other_users_and_other_versions_are_refused():
    alive = os.getpid()
    good = struct.pack("<IIIIiIB7xQ", qring.MAGIC, qring.VERSION, 100, 44, alive, 0, 1, 0)
    old = struct.pack("<IIIIiIB7xQ", qring.MAGIC, 2, 100, 44, alive, 0, 1, 0)
    cases = [
        (quorval.RingFormatError, dict(header=old, size=4440)),
        (quorval.RingFormatError, dict(header=old)),
        (quorval.RingFormatError, dict(header=struct.pack("<I", 0x12345678) + good[4:])),
        (quorval.ForeignRingError, dict(header=good, mode=0o644)),
    ]
    if os.getuid() == 0:
        cases.append((quorval.ForeignRingError, dict(header=good, owner=65534)))
    for k, (error, kw) in enumerate(cases):
        name = "quorval-py-fake-%d-%d" % (os.getpid(), k)
        path = _fake_ring(name, **kw)
        try:
            with pytest.raises(error):
                quorval.connect(name, timeout=1)
            code = subprocess.run([str(BIN / "quorvalctl"), "--timeout", "1000", "status", "cCamPX"],
                                  env=headless_env(QUORVAL_RING=name), capture_output=True).returncode
            assert code == 2, "quorvalctl refuses it too"
        finally:
            path.unlink()
    name = "quorval-py-fake-%d-ok" % os.getpid()
    path = _fake_ring(name, good)
    try:
        quorval.connect(name, timeout=1).close()  # the same header, this version: accepted
    finally:
        path.unlink()
    with pytest.raises(quorval.BadCommandError):
        quorval.connect("../etc")


# ---- producers at once ----------------------------------------------------

PRODUCER = """
import sys, json
sys.path.insert(0, sys.argv[2])
import quorval
with quorval.connect(sys.argv[1]) as q:
    print(json.dumps(q.script([c for _ in range(int(sys.argv[3])) for c in
        (("load", "cube"), ("status", "keystate", 0), ("status", "keystate", 7))])))
"""


def test_two_python_producers_and_quorvalctl_at_once_lose_no_command(engine):
    e = engine()
    rounds = 120
    env = headless_env()
    pythons = [subprocess.Popen([sys.executable, "-c", PRODUCER, e.ring, str(ROOT / "python"), str(rounds)],
                                stdout=subprocess.PIPE, text=True, env=env) for _ in range(2)]
    ctl_script = "load cube\nstatus keystate 0\nstatus keystate 7\n" * rounds
    code, out, err = e.ctl(script=ctl_script)
    assert code == 0, err
    import json
    answers = [json.loads(p.communicate(timeout=120)[0]) for p in pythons] + [[int(v) for v in out.split()]]
    loads = []
    for a in answers:
        assert len(a) == 3 * rounds
        assert a[1::3] == [1] * rounds and a[2::3] == [0] * rounds, "every answer is the producer's own"
        loads += a[0::3]
    assert sorted(loads) == list(range(3 * rounds)), "every load ran once and answered its own slot"


SLOW_PRODUCER = """
import sys, json
sys.path.insert(0, sys.argv[2])
import quorval
with quorval.connect(sys.argv[1], timeout=120) as q:
    print(json.dumps(q.script([("status", "keystate", 0)] * int(sys.argv[3]))), flush=True)
"""


def test_a_stopped_python_producer_holds_only_its_share(engine):
    e = engine()
    env = headless_env()
    slow = subprocess.Popen([sys.executable, "-c", SLOW_PRODUCER, e.ring, str(ROOT / "python"), "5000"],
                            stdout=subprocess.PIPE, text=True, env=env)
    from quorval import ring as ringmod
    r = ringmod.Ring.open(ringmod.ring_name(e.ring))[1]
    try:
        def held():
            return sum(1 for i in range(ringmod.SLOTS)
                       if ringmod.CLAIM.unpack_from(r.mem, ringmod.CLAIMS_OFFSET + i * ringmod.CLAIM_SIZE)[0] == slow.pid)
        deadline = time.monotonic() + 30
        while held() == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        # Stopped outside the posting lock: the lock is held here around the stop.
        fcntl.flock(r.fd, fcntl.LOCK_EX)
        slow.send_signal(signal.SIGSTOP)
        fcntl.flock(r.fd, fcntl.LOCK_UN)
        time.sleep(0.2)
        assert 0 < held() <= ringmod.CLAIMS_PER_PRODUCER
        # Beside it, quorvalctl and another Python producer run whole scripts.
        other = subprocess.Popen([sys.executable, "-c", PRODUCER, e.ring, str(ROOT / "python"), "50"],
                                 stdout=subprocess.PIPE, text=True, env=env)
        code, out, err = e.ctl(script="status keystate 7\n" * 300)
        assert code == 0, err
        assert out.split() == ["0"] * 300
        import json
        answers = json.loads(other.communicate(timeout=120)[0])
        assert answers[1::3] == [1] * 50 and answers[2::3] == [0] * 50
    finally:
        slow.send_signal(signal.SIGCONT)
    import json
    assert json.loads(slow.communicate(timeout=180)[0]) == [1] * 5000, "every answer kept for the stopped one"
    r.close()


# ---- the example, headless, end to end -------------------------------------

def test_headless_lit_cube_from_the_example_then_stop_exits_zero(engine):
    e = engine(args=("--size", "320x240"))
    run = subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "lit_cube.py"), e.ring],
                         env=headless_env(PYTHONPATH=str(ROOT / "python")), capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    width, height, rows = wait_for_png(e.data / "screen1.png")
    assert (width, height) == (320, 240)
    blue = (0, 0, 51)
    near = lambda p, q, d=6: all(abs(x - y) <= d for x, y in zip(p, q))
    assert near(rows[5][5], blue) and near(rows[234][314], blue)
    cube = sum(1 for row in rows for p in row if p[0] > 150 and p[1] > 50 and p[2] < 80)
    assert cube > width * height // 20, "an orange cube fills part of the frame"
    # Lit: its faces differ in brightness.
    faces = {p for row in rows for p in row if p[0] > 150 and p[2] < 80}
    assert max(sum(p) for p in faces) - min(sum(p) for p in faces) > 40
    # Centred: the cube covers the middle, the frame's edges are background.
    assert rows[120][160][0] > 150
    with e.connect() as q:
        assert q.scene("stop") == 0
    assert e.wait(20) == 0


def test_an_interrupted_script_gives_its_slots_back(engine, monkeypatch):
    e = engine()
    q = e.connect()
    e.proc.send_signal(__import__("signal").SIGSTOP)

    def interrupt(_):
        raise KeyboardInterrupt

    monkeypatch.setattr(quorval.client.time, "sleep", interrupt)
    with pytest.raises(KeyboardInterrupt):
        q.script([("scene", "position", 4, 0, 0)] * 100)
    monkeypatch.undo()
    e.proc.send_signal(__import__("signal").SIGCONT)
    # The interrupted commands still run, but hold no slot: another
    # connection of this same, still running process gets the whole ring.
    with e.connect(timeout=10) as other:
        assert other.script([("status", "cCamPX")] * 250) == [-4] * 250
    q.close()


def _commands(script):
    return [line for line in script.splitlines() if line and not line.startswith("#")]


def test_dump_gives_the_scene_as_a_script_that_rebuilds_it(engine):
    a = engine("dump-a")
    earlier = set(a.data.glob("qdump-*"))
    with a.connect() as q:
        q.script("load cube\nobject position 0 10 20 300\nobject diffuse 0 0.9 0.4 0.1\nobject active 0 1\n"
                 "new cLight -1\nlight position 0 150 150 100\nlight active 0 1\n")
        text = q.dump()
    assert "load cube" in _commands(text)
    assert "object position 0 10 20 300" in _commands(text)
    code, out, _ = a.ctl("--dump", "-")
    assert code == 0 and out == text, "quorvalctl fetches the same script"
    assert set(a.data.glob("qdump-*")) == earlier, "the fetched file is removed from the data folder"
    b = engine("dump-b")
    with b.connect() as q:
        q.script(text)
        assert _commands(q.dump()) == _commands(text)
