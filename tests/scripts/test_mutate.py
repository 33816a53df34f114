"""scripts/mutate.py on a small project of its own: a file under test and a
check that passes only while the file is as it should be."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

MUTATE = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "mutate.py"

SOURCE = "int add(int a, int b) {\n    return a + b;\n}\nint twice = 2;\nint twice2 = 2;\n"

# The check: `return a + b;` and the first "= 2" must stay; the rest may change.
CHECK = """\
grep -q 'return a + b;' calc.c && grep -q '^int twice = 2;$' calc.c && grep -q '^}$' calc.c
"""


@pytest.fixture
def project(tmp_path):
    (tmp_path / "calc.c").write_text(SOURCE)
    (tmp_path / "check.sh").write_text(CHECK)
    return tmp_path


def mutate(project, faults, command=("sh", "check.sh")):
    (project / "faults.txt").write_text(faults)
    p = subprocess.run([sys.executable, str(MUTATE), "faults.txt", "--", *command], cwd=project,
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def test_verdicts_counts_and_the_file_put_back(project):
    faults = """\
# Calc: faults the check must notice.

# a wrong operator
file: calc.c
old:  return a + b;
new:  return a - b;

# a change the check does not look at
file: calc.c
old:  int twice2 = 2;
new:  int twice2 = 3;

# spans two lines: the closing brace moves
file: calc.c
old:  b;\\n}
new:  b; }

# gone from the file
file: calc.c
old:  return a * b;
new:  return b * a;

# more than once
file: calc.c
old:  = 2;
new:  = 4;
"""
    code, out, err = mutate(project, faults)
    lines = out.splitlines()
    assert code == 1, err
    assert len(lines) == 6, out
    verdicts = [line.split(": ")[-1].split("  (")[0] for line in lines[:5]]
    assert verdicts[0] == "caught"
    assert verdicts[1] == "MISSED" and "(a change the check does not look at)" in lines[1]
    assert verdicts[2] == "caught"
    assert "skipped, 'old' occurs 0 times" in lines[3]
    assert "skipped, 'old' occurs 2 times" in lines[4]
    # Skipped faults tested nothing: they are not caught.
    assert lines[5] == "2 of 5 faults caught"
    assert (project / "calc.c").read_text() == SOURCE


def test_all_caught_exits_zero(project):
    code, out, _ = mutate(project, "file: calc.c\nold: return a + b;\nnew: return a;\n")
    assert code == 0
    assert out.splitlines()[-1] == "1 of 1 faults caught"


@pytest.mark.parametrize("faults, message", [
    ("file: calc.c\nold: return a + b;\n", "lacks new"),
    ("old: x\nnew: y\n", "before any 'file:'"),
    ("file: calc.c\nold: a\nnew: b\nnew: c\n", "a second 'new:'"),
    ("file: calc.c\nwhat: a\n", "unexpected line"),
    ("file: calc.c\nold: a\nnew: a\n", "are the same"),
])
def test_a_malformed_list_runs_nothing(project, faults, message):
    code, out, err = mutate(project, faults, ("sh", "-c", "echo ran >> runs.txt"))
    assert code == 2
    assert message in err
    assert not (project / "runs.txt").exists()


def test_a_command_that_fails_unchanged_counts_nothing(project):
    code, out, err = mutate(project, "file: calc.c\nold: return a + b;\nnew: return a;\n", ("false",))
    assert code == 2
    assert "fails without any fault" in err
    assert "caught" not in out


def test_a_run_stopped_midway_leaves_the_file_as_it_was(project):
    # The test command waits for its second run (the first is the unchanged
    # check), by which time the fault is in the file.
    (project / "slow.sh").write_text("echo x >> runs.txt\n[ $(wc -l < runs.txt) -lt 2 ] || sleep 30\n")
    (project / "faults.txt").write_text("file: calc.c\nold: return a + b;\nnew: return a;\n")
    p = subprocess.Popen([sys.executable, str(MUTATE), "faults.txt", "--", "sh", "slow.sh"], cwd=project,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while "return a;" not in (project / "calc.c").read_text():
        assert time.monotonic() < deadline, "the fault was never applied"
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    p.communicate(timeout=60)
    assert p.returncode != 0
    assert (project / "calc.c").read_text() == SOURCE
