"""Fixtures of the Python tests: the sheets that ssfpy_fixtures writes and
the build's tools.  ctest sets SSF_PY_FIXTURES, SSF_PY_BIN and SSF_PY_BUILD."""

import os
import pathlib
import subprocess
import sys

import pytest


def _env(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: run these tests through ctest", returncode=2)
    return value


@pytest.fixture(scope="session")
def sheets(tmp_path_factory) -> pathlib.Path:
    """A directory of the fixture sheets, by name (rules.ssf, table.ssf, ...)."""
    directory = tmp_path_factory.mktemp("sheets")
    subprocess.run([_env("SSF_PY_FIXTURES"), str(directory)], check=True)
    return directory


@pytest.fixture(scope="session")
def tools() -> pathlib.Path:
    """The build's bin directory (ssfcat, ssfgen)."""
    return pathlib.Path(_env("SSF_PY_BIN"))


@pytest.fixture(scope="session")
def generated(tools, tmp_path_factory):
    """make(rows, cols, mix): a sheet ssfgen writes, made once a session."""
    made = {}

    def make(rows: int, cols: int, mix: str) -> pathlib.Path:
        if (rows, cols, mix) not in made:
            path = tmp_path_factory.mktemp("generated") / f"{rows}x{cols}-{mix}.ssf"
            subprocess.run([str(tools / "ssfgen"), "--rows", str(rows), "--cols", str(cols),
                            "--mix", mix, "-o", str(path)], check=True)
            made[rows, cols, mix] = path
        return made[rows, cols, mix]
    return make


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    return pathlib.Path(_env("SSF_PY_BUILD"))


def run_python(code: str, env=None, args=(), **kwargs) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter (this one) with args, output captured."""
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True,
                          env=env, timeout=120, **kwargs)
