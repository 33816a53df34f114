"""The package's build step, from the standard library alone: pip builds the
wheel with it offline and on any Python 3.11 or later, with nothing to fetch
first, and nothing is written into the source folder (wheels and sdists go
only into the folder pip names).

The package is a handful of pure-Python modules: the wheel is a zip of them
with the three metadata files of the wheel format; name, version and the
rest come from pyproject.toml.
"""
import base64
import hashlib
import io
import os
import pathlib
import tarfile
import tomllib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TAG = "py3-none-any"


def _project():
    with open(ROOT / "pyproject.toml", "rb") as f:
        data = tomllib.load(f)
    return data["project"], data["tool"]["quorval_build"]["packages"]


def _metadata():
    project, _ = _project()
    lines = ["Metadata-Version: 2.1", "Name: %s" % project["name"], "Version: %s" % project["version"]]
    if "description" in project:
        lines.append("Summary: %s" % project["description"])
    if "requires-python" in project:
        lines.append("Requires-Python: %s" % project["requires-python"])
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = "\n" + (ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n" + body


def _sources():
    """(path inside the wheel, file) of every module, in a stable order."""
    _, packages = _project()
    for package in packages:
        folder = ROOT / package.replace(".", "/")
        for path in sorted(folder.rglob("*.py")):
            yield path.relative_to(ROOT).as_posix(), path


def _dist_info():
    project, _ = _project()
    return "%s-%s.dist-info" % (project["name"], project["version"])


def _wheel_name():
    project, _ = _project()
    return "%s-%s-%s.whl" % (project["name"], project["version"], TAG)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def _write_wheel(wheel_directory, files):
    """files: (name, bytes) in the wheel; the dist-info files are added."""
    info = _dist_info()
    wheel = "Wheel-Version: 1.0\nGenerator: quorval_build\nRoot-Is-Purelib: true\nTag: %s\n" % TAG
    files = list(files) + [(info + "/METADATA", _metadata().encode()), (info + "/WHEEL", wheel.encode())]
    record = [_record_line(name, data) for name, data in files] + [info + "/RECORD,,"]
    files.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    target = os.path.join(wheel_directory, _wheel_name())
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)
    return os.path.basename(target)


# ---- the PEP 517 and PEP 660 hooks --------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, [(name, path.read_bytes()) for name, path in _sources()])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file: the installed package is the source folder itself.
    project, _ = _project()
    return _write_wheel(wheel_directory, [("__editable__.%s.pth" % project["name"], (str(ROOT) + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    project, _ = _project()
    base = "%s-%s" % (project["name"], project["version"])
    names = ["pyproject.toml", "README.md", "build_backend/quorval_build.py"] + [n for n, _ in _sources()]
    target = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        pkg_info = _metadata().encode()
        entry = tarfile.TarInfo(base + "/PKG-INFO")
        entry.size, entry.mode = len(pkg_info), 0o644
        tar.addfile(entry, io.BytesIO(pkg_info))
        for name in names:
            data = (ROOT / name).read_bytes()
            entry = tarfile.TarInfo(base + "/" + name)
            entry.size, entry.mode = len(data), 0o644
            tar.addfile(entry, io.BytesIO(data))
    return os.path.basename(target)
