"""pip builds and installs the package with the project's CMake into a venv
over Debian's python3, from ./python and from the repository root, and
pip wheel makes a wheel that installs and runs with neither the source nor
the build left (as on another machine)."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import pytest

CHECK = """
import sys, ssffilter
site = sys.argv[1]
assert ssffilter.__file__.startswith(site), ssffilter.__file__
assert ssffilter.module_info().path.startswith(site), ssffilter.module_info().path
frame = ssffilter.read_frame(sys.argv[2], header=0)
assert len(frame) > 0, frame
print(ssffilter.__version__)
"""


def run(*command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=900, **kwargs)
    assert done.returncode == 0, (command, done.stdout[-2000:], done.stderr[-2000:])
    return done.stdout


def venv(path: pathlib.Path) -> pathlib.Path:
    run("/usr/bin/python3", "-m", "venv", "--system-site-packages", str(path))
    return path / "bin" / "python"


def check(python: pathlib.Path, sample: pathlib.Path, cwd: pathlib.Path) -> str:
    site = run(str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])",
               cwd=cwd).strip()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "SSF_FILTER_MODULE")}
    return run(str(python), "-c", CHECK, site, str(sample), cwd=cwd, env=env).strip()


def files_below(tree: pathlib.Path) -> list:
    return sorted(str(p.relative_to(tree)) for p in tree.rglob("*"))


def wheel_names(wheel: pathlib.Path) -> list:
    with zipfile.ZipFile(wheel) as archive:
        return sorted(archive.namelist())


def test_pip_install_and_a_wheel_that_installs_elsewhere(tmp_path):
    source = pathlib.Path(os.environ["SSF_PY_SOURCE"])
    # A copy of the sources: pip builds in the tree it is given.
    tree = tmp_path / "src"
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns(".git", "build*", "node_modules"))
    sample = tmp_path / "quarter.ssf"
    shutil.copy(source / "samples" / "quarter.ssf", sample)
    env = dict(os.environ, SSF_PIP_CMAKE_DIR=str(tmp_path / "cmake"),
               CMAKE_BUILD_PARALLEL_LEVEL="6")  # the machine is shared
    env.pop("PYTHONPATH", None)
    before = files_below(tree)

    # ./python and the repository root build the same package (the second
    # reuses the first's CMake build).
    wheels = {}
    versions = set()
    for name, project in (("python", tree / "python"), ("root", tree)):
        python = venv(tmp_path / f"venv-{name}")
        run(str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
            str(project), env=env)
        versions.add(check(python, sample, tmp_path))
        dist = tmp_path / f"dist-{name}"
        run(str(python), "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
            "-w", str(dist), str(project), env=env)
        wheels[name], = dist.glob("ssffilter-*-cp311-cp311-linux_x86_64.whl")
    assert len(versions) == 1
    assert wheel_names(wheels["root"]) == wheel_names(wheels["python"])
    assert files_below(tree) == before  # the builds wrote nothing into the tree
    # Nothing of this machine's build is left for the wheels to lean on.
    shutil.rmtree(tree)
    shutil.rmtree(tmp_path / "cmake")
    for name, wheel in wheels.items():
        other = venv(tmp_path / f"other-{name}")
        run(str(other), "-m", "pip", "install", "--no-index", str(wheel))
        assert {check(other, sample, tmp_path)} == versions
