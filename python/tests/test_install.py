"""Installing the package: offline, with nothing but the standard library and
the pip of a fresh virtual environment, and without a trace in the source
folder."""

import os
import subprocess
import sys
import venv

import pytest

from conftest import ROOT

SOURCE = ROOT / "python"


def files_under(folder):
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if "__pycache__" not in p.parts}


@pytest.fixture(scope="module")
def environment(tmp_path_factory):
    target = tmp_path_factory.mktemp("venv")
    venv.create(target, with_pip=True)
    return target


def run(*args, **kw):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL", "PIP_FIND_LINKS")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may be fetched
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return subprocess.run(args, capture_output=True, text=True, env=env, timeout=300, **kw)


@pytest.mark.parametrize("editable", [False, True], ids=["install", "editable"])
def test_pip_installs_offline_and_leaves_the_source_folder_as_it_was(environment, tmp_path, editable):
    before = files_under(SOURCE)
    python = environment / "bin" / "python"
    pip = [str(environment / "bin" / "pip"), "install", "--force-reinstall"] + (["-e"] if editable else [])
    done = run(*pip, str(SOURCE), cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert files_under(SOURCE) == before, "the install wrote into the source folder"

    probe = run(str(python), "-c", "import quorval, sys; print(quorval.__file__); print(quorval.Sleep(5).ms);"
                "print(sorted(quorval.KINDS.items()) == sorted(%r))" % (sorted(__import__('quorval').KINDS.items()),),
                cwd=tmp_path)
    assert probe.returncode == 0, probe.stderr
    where, ms, kinds = probe.stdout.split()
    assert (ms, kinds) == ("5", "True")
    if editable:
        assert where == str(SOURCE / "quorval" / "__init__.py"), "an editable install runs the source itself"
    else:
        assert where.startswith(str(environment)), where
        # Every module of the package is installed, byte for byte.
        installed = os.path.dirname(where)
        for module in (SOURCE / "quorval").glob("*.py"):
            with open(os.path.join(installed, module.name), "rb") as f:
                assert f.read() == module.read_bytes(), module.name
    shown = run(str(environment / "bin" / "pip"), "show", "quorval", cwd=tmp_path)
    assert shown.returncode == 0 and "Version: 0.1.0" in shown.stdout, shown.stdout + shown.stderr
