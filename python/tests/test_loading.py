"""How the extension finds its libraries and the module: loaded with
RTLD_LOCAL, from the build tree, and installed into a prefix."""

import os
import subprocess

import pytest

import ssffilter
from conftest import run_python


def test_the_module_beside_the_reader_library(build_dir):
    assert os.path.realpath(ssffilter.module_info().path) == \
        os.path.realpath(build_dir / "lib" / "libssffilter.so")


def test_loaded_with_rtld_local(sheets):
    # The interpreter exports no host services; the reader library
    # promotes its own before it loads the module.
    code = f"""
import ctypes, os, sys
assert not hasattr(ctypes.CDLL(None), "SYSNativeAlloc")
sys.setdlopenflags(os.RTLD_NOW | os.RTLD_LOCAL)
import ssffilter
print(ssffilter.read_frame({str(sheets / "numbers.ssf")!r}).shape)
"""
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "(300, 20)"


@pytest.fixture(scope="module")
def prefix(build_dir, tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    cmake = os.environ.get("SSF_PY_CMAKE", "cmake")
    subprocess.run([cmake, "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    return prefix


def test_installed_package_reads_from_the_prefix(prefix, sheets):
    packages = next(prefix.glob("lib/python3*/*-packages"))
    code = f"""
import ssffilter
print(ssffilter.__file__)
print(ssffilter.module_info().path)
print(len(list(ssffilter.open({str(sheets / "rules.ssf")!r}).rows())))
print(next(line.split()[-1] for line in open("/proc/self/maps") if "libssfreader" in line))
"""
    env = {k: v for k, v in os.environ.items() if k != "SSF_FILTER_MODULE"}
    env["PYTHONPATH"] = str(packages)
    done = run_python(code, env=env, cwd="/")
    assert done.returncode == 0, done.stderr
    package, module, rows, reader = done.stdout.split()
    for path in (package, module, reader):
        assert os.path.realpath(path).startswith(os.path.realpath(prefix)), path
    assert rows == "15"
    assert (packages / "ssffilter" / "py.typed").exists()
    assert (packages / "ssffilter" / "_ssffilter.pyi").exists()
