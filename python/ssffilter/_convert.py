"""ssffilter.convert, formats and module_info: the converter library as
ssfcat drives it."""

from __future__ import annotations

import os
import warnings
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Tuple, Union

from . import _ssffilter
from ._common import Source, _check_read_options, _keep_or_raise, _open_source, _path_of

class Conversion(NamedTuple):
    """What ``convert`` did: the source and output ("-": standard output)
    names, the grid positions delivered, the bytes written (byte formats;
    0 for xlsx and sqlite) and the wall time in seconds."""

    source: str
    output: str
    cells: int
    bytes: int
    seconds: float


class ModuleInfo(NamedTuple):
    """The filter module the reader library loaded: its path
    ($SSF_FILTER_MODULE, beside libssfreader, or the build tree), version
    tag and build date."""

    path: str
    version: str
    built: str


# ---- convert ----------------------------------------------------------------

#: convert's options and their types; shared names mean what read_frame's do.
_CONVERT_OPTIONS: Dict[str, Tuple[type, ...]] = {
    "values": (str,), "currency": (str,), "encoding": (str,), "letters": (bool,),
    "crlf": (bool,), "delimiter": (str,), "lossless": (bool,), "trim": (bool,),
    "columns": (str,), "max_cells": (int,), "max_seconds": (int, float), "salvage": (bool,),
    "buffer_kb": (int,), "sqlite_long": (bool,), "sqlite_replace": (bool,),
}


def _format_of(output: str, format: Optional[str], source: Optional[str]) -> str:
    """The format, as ssfcat decides it: format= if given (with a warning
    when the output's extension names another), else the one the
    extension names; standard output ("-") is csv.  A named output whose
    extension names no format is refused, unless it is the source itself,
    which the conversion refuses for that."""
    implied = _ssffilter.format_of_path(output) if output != "-" else None
    if format is not None:
        if not isinstance(format, str):
            raise TypeError(f"format must be a str, not {type(format).__name__}")
        _ssffilter.extension(format)  # an unknown format raises before any warning
        if implied is not None and implied != format:
            warnings.warn(f"format={format!r} writes {output}, whose extension says {implied}",
                          stacklevel=3)
        return format
    if implied is not None:
        return implied
    if output == "-" or (source is not None and _same_file(source, output)):
        return "csv"
    known = ", ".join("." + e for e in _ssffilter.known_extensions())
    raise ValueError(f"{output}: the extension names no format; give format= "
                     f"(the extensions: {known})")


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _convert_options(options: Mapping[str, Any]) -> Dict[str, Any]:
    checked: Dict[str, Any] = {}
    for name, value in options.items():
        if name == "header":
            # read_frame's header: the first row holds the names, which a
            # conversion writes first anyway; rows above it are not skipped.
            if value not in (None, False, True, 0) or isinstance(value, float):
                raise ValueError("convert writes from the sheet's first row: header must be "
                                 "0, True, False or None (letters=True writes the column "
                                 "letters first)")
            continue
        types = _CONVERT_OPTIONS.get(name)
        if types is None:
            raise TypeError(f"convert got an unknown option {name!r} (known: header, "
                            f"{', '.join(_CONVERT_OPTIONS)})")
        if value is None and name in ("values", "columns", "max_cells", "max_seconds"):
            continue
        if not isinstance(value, types) or (bool not in types and isinstance(value, bool)):
            raise TypeError(f"convert option {name} must be "
                            f"{' or '.join(t.__name__ for t in types)}, "
                            f"not {type(value).__name__}")
        checked[name] = value
    return checked


def convert(source: Source, output: Union[str, "os.PathLike[str]"], *,
            format: Optional[str] = None, **options: Any) -> Conversion:
    """Convert a document as ssfcat does.

    Parameters
    ----------
    source : str, path object, bytes-like or binary file object
        Anything ``open`` takes.
    output : str or path object
        The file written, under a temporary name renamed when complete;
        "-" writes csv to standard output.
    format : str, optional
        One of ``formats()``, the formats this build writes.  Without it,
        the format the output's extension names, ignoring case, as ssfcat
        reads it (``ssfcat --list-formats`` gives the extensions); with it,
        a UserWarning when the extension names another.
    **options
        As ssfcat names them: values, currency, encoding, letters (the
        column letters first, ssfcat's --header), crlf, delimiter,
        lossless, trim, columns, max_cells, max_seconds, salvage,
        buffer_kb, sqlite_long, sqlite_replace.  Names shared with
        read_frame mean and default the same: ``trim`` is on unless
        ``trim=False``; ``header`` (0, True, None or False) keeps the first
        row as the first row.

    Returns
    -------
    Conversion
        The source and output names, the positions delivered, the bytes
        written and the wall time.

    Raises
    ------
    ValueError
        An output whose extension names no format, without ``format``; a
        bad option value.
    TypeError
        An unknown option, or one of the wrong type.
    NotSpreadsheetError, DamagedFileError, LimitError, ModuleError, OSError
        As for ``open``; with ``salvage`` a damaged or limited file is
        written as far as it goes, with a RuntimeWarning.

    Notes
    -----
    The conversion runs without holding the GIL.

    Examples
    --------
    >>> ssffilter.convert("q.ssf", "q.csv")                     # doctest: +SKIP
    >>> ssffilter.convert("q.ssf", "q.db", sqlite_replace=True)  # doctest: +SKIP
    """
    dst = os.fsdecode(os.fspath(output))
    path = _path_of(source)
    chosen = _format_of(dst, format, path)
    checked = _convert_options(options)
    _check_read_options(checked.get("columns"), checked.get("encoding", "cp437"),
                        checked.get("values", "plain"), checked.get("max_cells"),
                        checked.get("max_seconds"))
    out = _ssffilter.convert_file(_open_source(source), dst, chosen, checked)
    name = path if path is not None else getattr(source, "name", "<bytes>")
    _keep_or_raise(out["result"], path, bool(checked.get("salvage")), out["kept"])
    start, end = out["walk"]
    return Conversion(str(name), dst, out["cells"], out["bytes"], (end - start) / 1e9)


def formats() -> List[str]:
    """The output formats that ``convert`` writes in this build."""
    return _ssffilter.formats()


def module_info() -> ModuleInfo:
    """The filter module in use, loaded if need be; ModuleError when there is none."""
    return ModuleInfo(*_ssffilter.module_info())
