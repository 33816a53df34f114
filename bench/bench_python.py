#!/usr/bin/env python3
"""Script throughput of the Python client next to quorvalctl's, in the same
run against the same headless engine:

    python3 bench/bench_python.py [commands] [rounds]

Both post the same script (camera moves and reads, every answer checked),
pipelined; the engine drains at most 100 commands every 10 ms."""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
import quorval  # noqa: E402

BIN = pathlib.Path(os.environ.get("QUORVAL_BIN", ROOT / "build" / "bin"))


def script(n):
    lines, expected = [], []
    for k in range(n):
        x = k // 2 + 1
        if k % 2 == 0:
            lines.append("scene position %d 0 0" % x)
            expected.append(0)
        else:
            lines.append("status cCamPX")
            expected.append(-x)
    return "\n".join(lines) + "\n", expected


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ring = "quorval-bench-py-%d" % os.getpid()
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["QUORVAL_RING"] = ring
    engine = subprocess.Popen([str(BIN / "quorval"), "--headless", "--empty", "--ring", ring, "--size", "64x64"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                q = quorval.connect(ring)
                q.scene("wantfps", 1000)
                break
            except quorval.NoEngineError:
                if engine.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        text, expected = script(n)
        path = pathlib.Path(tempfile.gettempdir()) / (ring + ".txt")
        path.write_text(text)
        py, ctl = [], []
        for _ in range(rounds):
            start = time.perf_counter()
            got = q.script(text)
            py.append(time.perf_counter() - start)
            assert got == expected, "wrong answers from the Python client"
            start = time.perf_counter()
            out = subprocess.run([str(BIN / "quorvalctl"), "-f", str(path)], env=env, capture_output=True,
                                 text=True, check=True).stdout
            ctl.append(time.perf_counter() - start)
            assert [int(v) for v in out.split()] == expected, "wrong answers from quorvalctl"
        path.unlink()
        q.scene("stop")
        q.close()
        py_rate, ctl_rate = n / min(py), n / min(ctl)
        print("%d commands, best of %d rounds" % (n, rounds))
        print("python client : %8.0f commands/s" % py_rate)
        print("quorvalctl    : %8.0f commands/s (process start included)" % ctl_rate)
        print("python / quorvalctl: %.2f" % (py_rate / ctl_rate))
    finally:
        try:
            engine.wait(20)
        except subprocess.TimeoutExpired:
            engine.kill()
            engine.wait()


if __name__ == "__main__":
    main()
