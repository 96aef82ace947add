"""Builds the ssffilter package with the project's CMake.

The extension, the filter module and the reader and converter libraries
are built by CMake from the project root (the folder above this one) and
installed into the package: ssffilter/_ssffilter*.so finds its libraries
in ssffilter/lib through a relative run path, and the reader library
finds the module beside itself, so a wheel installs anywhere.
SSF_PIP_CMAKE_DIR names the CMake build directory (default: under
setuptools' build_temp), so that a second build reuses the first.
Everything a build writes goes outside the source tree (setuptools'
build and egg-info folders too), and CMake's own parallel level applies
(CMAKE_BUILD_PARALLEL_LEVEL, or build_ext --parallel).
"""

import os
import pathlib
import re
import hashlib
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    """The version of the CMake project, its one home."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(ssffilter VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(os.environ.get("SSF_PIP_CMAKE_DIR") or
                             pathlib.Path(self.build_temp).resolve() / "cmake")
        stage = build / "stage"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                        "-DSSF_BENCH=OFF", "-DSSF_VIEWER=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}",
                        "-DSSF_PYTHON_INSTALL_DIR=site", "-DSSF_PYTHON_LIBRARY_DIR=lib"],
                       check=True)
        jobs = ["-j", str(self.parallel)] if self.parallel else []
        subprocess.run(["cmake", "--build", str(build), *jobs], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        for component in ("libraries", "python"):
            subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage),
                            "--component", component], check=True)
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        shutil.copytree(stage / "site" / "ssffilter", package, dirs_exist_ok=True)
        shutil.rmtree(package / "lib", ignore_errors=True)
        shutil.copytree(stage / "lib", package / "lib", symlinks=True)


# setuptools' own folders, by default in the tree pip builds from: a
# folder of this source tree's own under the temporary directory.
OUTSIDE = pathlib.Path(tempfile.gettempdir()) / (
    "ssffilter-build-" + hashlib.sha256(str(ROOT).encode()).hexdigest()[:12])
OUTSIDE.mkdir(parents=True, exist_ok=True)

setup(
    version=project_version(),
    options={"build": {"build_base": str(OUTSIDE / "build")},
             "egg_info": {"egg_base": str(OUTSIDE)}},
    packages=["ssffilter"],
    package_data={"ssffilter": ["py.typed", "_ssffilter.pyi"]},
    ext_modules=[Extension("ssffilter._ssffilter", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
