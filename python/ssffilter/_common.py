"""What every part of the package shares: the sources a document is read
from, how a failed result becomes an exception or a salvage warning, and
the checks of the arguments they all take."""

from __future__ import annotations

import contextlib
import datetime
import os
import stat
import sys
import tempfile
import threading
import warnings
from typing import (Any, Callable, Iterator, List, Literal, Optional, Protocol, Sequence, Tuple,
                    TypeVar, Union)

from . import _errors, _ssffilter


class BinaryFile(Protocol):
    """A binary file object: ``read()`` returns its bytes to the end."""

    def read(self) -> bytes: ...


#: What a document is read from: a path ("-" for standard input), its
#: bytes, or a binary file object (read to its end).
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryFile]
#: How number cells read.
Values = Literal["plain", "formatted", "raw"]
#: What a cell holds in Python.
Value = Union[str, bytes, float, datetime.datetime, datetime.date, datetime.time, None]
#: A result as the extension returns it: (code, name, message, errno).
_Result = Tuple[int, str, str, int]


def _path_of(source: Source) -> Optional[str]:
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return os.fsdecode(os.fspath(source))  # type: ignore[arg-type]
    return None


def _open_source(source: Source) -> Any:
    """What the extension reads: "-" is standard input, copied here (so
    that a pipe that has not ended stays interruptible) a chunk at a time
    into a temporary file that the extension reads by its descriptor, or
    read in place when it is a regular file."""
    if isinstance(source, str) and source == "-":
        return _standard_input(sys.stdin.buffer)
    return source


class _Spooled:
    """A temporary file holding what standard input held, named as the
    reader names standard input."""

    name = "standard input"

    def __init__(self, file: Any) -> None:
        self.file = file

    def fileno(self) -> int:
        return int(self.file.fileno())

    def tell(self) -> int:
        return int(self.file.tell())

    def read(self) -> bytes:
        return bytes(self.file.read())


def _standard_input(stream: Any) -> Any:
    try:
        if stat.S_ISREG(os.fstat(stream.fileno()).st_mode) and stream.tell() == 0:
            return _Spooled(stream)
    except (OSError, ValueError):
        pass
    spool = tempfile.TemporaryFile()
    while True:
        chunk = stream.read1(1 << 20)
        if not chunk:
            break
        spool.write(chunk)
    spool.flush()
    spool.seek(0)
    return _Spooled(spool)


def _failure(result: _Result, path: Optional[str]) -> Optional[BaseException]:
    code, name, message, os_error = result
    return _errors.make(code, name, message, path, os_error) if code else None


# Where this thread's salvaged reads put their failures instead of
# warning: warnings' filters are the whole process's, so a read cannot
# catch its own warning while other threads read and warn.
_salvage_catch = threading.local()


@contextlib.contextmanager
def _catching_salvage() -> Iterator[List[BaseException]]:
    """The failures of the reads salvaged on this thread inside the block."""
    caught: List[BaseException] = []
    outer = getattr(_salvage_catch, "caught", None)
    _salvage_catch.caught = caught
    try:
        yield caught
    finally:
        _salvage_catch.caught = outer


def _keep_or_raise(result: _Result, path: Optional[str], salvage: bool,
                   kept: Optional[bool] = None) -> None:
    """Raises the result's failure, unless what the read delivered is kept:
    as the converter says (kept), or by the library's one rule (a damaged
    or limited read, with salvage).  A kept failure is a RuntimeWarning."""
    error = _failure(result, path)
    if error is None:
        return
    if kept is None:
        kept = _ssffilter.kept(result[0], salvage)
    if not kept:
        raise error
    caught = getattr(_salvage_catch, "caught", None)
    if caught is not None:
        caught.append(error)
    else:
        warnings.warn(str(error), RuntimeWarning, stacklevel=3)


def _check_choice(name: str, value: object, allowed: Sequence[str]) -> None:
    if not isinstance(value, str) or value not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, allowed))}, not {value!r}")


def _check_count(name: str, value: object, optional: bool = True) -> None:
    """A count argument: a non-negative int (None when optional)."""
    if value is None and optional:
        return
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int{' or None' if optional else ''}, "
                        f"not {type(value).__name__}")
    if value < 0:
        raise ValueError(f"{name} must be 0 or more, not {value}")


def _check_optional_str(name: str, value: object) -> None:
    if value is not None and not isinstance(value, str):
        raise TypeError(f"{name} must be a str or None, not {type(value).__name__}")


# The read options' descriptions on the pages of every call that takes
# them, where a page says "@read@".
_READ_PARAMETERS = """\
source : str, path object, bytes-like or binary file object
    A path ("-" for standard input), the file's bytes (bytes, bytearray,
    memoryview), or a binary file object read to its end.
columns : str, optional
    The column range read, such as "B:F", "2:6", "C:" or ":D".
encoding : {"cp437", "latin1", "utf-8", "bytes"}, default "cp437"
    How texts are decoded; "bytes" gives the stored bytes as bytes.
max_cells : int, optional
    The positions delivered at most (default 100 million); a read that
    reaches it raises LimitError.
max_seconds : float, optional
    The wall time of the reads at most; LimitError past it.
salvage : bool, default False
    Keep what a damaged or limited read delivered: a frame or conversion
    then comes with a RuntimeWarning, and rows end with the error."""

F = TypeVar("F", bound=Callable[..., Any])


def _shared_doc(function: F) -> F:
    """Puts the read options' descriptions into function's page."""
    if function.__doc__:
        indent = "\n    "
        function.__doc__ = function.__doc__.replace(
            "@read@", _READ_PARAMETERS.replace("\n", indent))
    return function


def _check_read_options(columns: object, encoding: object, values: object,
                        max_cells: object, max_seconds: object) -> None:
    _check_optional_str("columns", columns)
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    _check_choice("values", values, ("plain", "formatted", "raw"))
    _check_count("max_cells", max_cells)
    if max_seconds is not None and (isinstance(max_seconds, bool)
                                    or not isinstance(max_seconds, (int, float))):
        raise TypeError(f"max_seconds must be a number or None, not {type(max_seconds).__name__}")
