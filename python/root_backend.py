"""The build backend of the repository root's pyproject.toml.

``pip install .`` and ``pip wheel .`` at the root run setuptools' own
backend inside python/, so that they build exactly what ``./python``
builds: python/pyproject.toml holds the package's metadata and
python/setup.py its CMake build, and neither has a copy here.  Only the
wheel hooks are offered (an sdist of python/ alone would lack the C++
sources it builds from).
"""

import contextlib
import os
import pathlib
from typing import Any, Callable, Iterator

from setuptools import build_meta

PACKAGE = pathlib.Path(__file__).resolve().parent


@contextlib.contextmanager
def _in_package() -> Iterator[None]:
    before = os.getcwd()
    os.chdir(PACKAGE)
    try:
        yield
    finally:
        os.chdir(before)


def _delegate(name: str) -> Callable[..., Any]:
    hook = getattr(build_meta, name)

    def run(*args: Any, **kwargs: Any) -> Any:
        # The output directory comes first; a relative one means the caller's.
        if args and isinstance(args[0], str):
            args = (os.path.abspath(args[0]), *args[1:])
        with _in_package():
            return hook(*args, **kwargs)

    run.__name__ = name
    return run


get_requires_for_build_wheel = _delegate("get_requires_for_build_wheel")
prepare_metadata_for_build_wheel = _delegate("prepare_metadata_for_build_wheel")
build_wheel = _delegate("build_wheel")
