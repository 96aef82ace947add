"""Read Enable SpreadSheet files: rows, pandas DataFrames and conversions.

    import ssffilter

    with ssffilter.open("q.ssf") as sheet:
        for row in sheet.rows():          # tuples of str, float, date, time, None
            ...

    frame = ssffilter.read_frame("q.ssf", header=True)   # a pandas.DataFrame
    ssffilter.convert("q.ssf", "q.csv")                  # as ssfcat does

Texts are decoded from cp437 unless ``encoding`` says otherwise
("latin1", "utf-8", or "bytes" for the stored bytes as ``bytes``).
``values`` chooses how number cells read: "plain" (floats, with dates as
``datetime.date`` and times as ``datetime.time``; a date with a time of day,
or a time with a day, as ``datetime.datetime``), "formatted" (the text a
table shows: "$1,234.50", "12.4%") or "raw" (the bare float of every number
cell).  Failures raise ``ssffilter.Error`` subclasses naming the file
(``OSError`` for I/O).  ``ssffilter.dask`` reads and converts many files on
a Dask cluster.
"""

from __future__ import annotations

import datetime
import os
import warnings
from typing import (TYPE_CHECKING, Any, Callable, Iterator, List, Literal, NamedTuple,
                    Optional, Tuple, Union)

from . import _errors, _ssffilter
from ._errors import DamagedFileError, Error, LimitError, ModuleError, NotEnableFileError

if TYPE_CHECKING:
    import pandas

__all__ = [
    "Bookmark", "Cell", "Column", "Conversion", "DamagedFileError", "Error", "LimitError",
    "ModuleError", "ModuleInfo", "NotEnableFileError", "Sheet", "convert", "formats",
    "module_info", "open", "read_frame",
]

#: What a document is read from: a path, its bytes, or a binary file object.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]
#: How number cells read.
Values = Literal["plain", "formatted", "raw"]
#: What a cell holds in Python.
Value = Union[str, bytes, float, datetime.datetime, datetime.date, datetime.time, None]

# Cells per batch that the module delivers between two pauses.
_ROW_BATCH = 32768
_CELL_BATCH = 4096


class Column(NamedTuple):
    """A column of a sheet."""

    name: str
    """The column's letters, "A" to "AMF"."""
    width: int
    """The width in characters, 0 to 255."""


class Cell(NamedTuple):
    """One grid position with everything the filter module delivered for it."""

    row: int
    """1-based row within its block."""
    column: int
    """1-based column."""
    block: int
    """The block (0 for the first); rows restart at 1 in each block."""
    kind: Literal["empty", "text", "number"]
    """What the position holds."""
    text: Optional[str]
    """A text cell's text, a number cell's formatted rendering; None when empty."""
    value: Value
    """The value as ``rows()`` gives it under the same ``values`` style."""
    display: Optional[int]
    """Number cells: the display code (0 general, 1 scientific, 2 fixed, 3 currency,
    4 grouped, 6 date, 7 time)."""
    flags: Optional[int]
    """Number cells: the display flag bits (0x8: percent)."""
    precision: Optional[int]
    """Number cells: decimals (display codes 1 to 4) or the date/time sub-format."""
    alignment: int
    """1 left, 2 centred, 3 right."""
    attributes: int
    """Text attribute bits: 0x1 bold, 0x2 italic, 0x4 underline."""
    stored: Optional[bytes]
    """The bytes as stored: a text's bytes, a number's 8 bytes; None when empty."""


class Bookmark(NamedTuple):
    """A position in a sheet, from ``Sheet.bookmark()``; valid for that sheet only."""

    mark: _ssffilter.Mark
    """Where the module stood."""
    skip: int
    """Cells delivered after ``mark`` and before the bookmarked position."""


class Conversion(NamedTuple):
    """What ``convert`` did."""

    source: str
    """The file converted."""
    output: str
    """The file written ("-": standard output)."""
    cells: int
    """Grid positions delivered."""
    bytes: int
    """Bytes written (byte formats; 0 for xlsx and sqlite)."""
    seconds: float
    """Wall time of the conversion."""


class ModuleInfo(NamedTuple):
    """The filter module the reader library loaded."""

    path: str
    """Where it was found: $SSF_FILTER_MODULE, beside libssfreader, or the build tree."""
    version: str
    """Its version tag."""
    built: str
    """Its build date and time."""


def _path_of(source: Source) -> Optional[str]:
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return os.fsdecode(os.fspath(source))
    return None


def _failure(result: Tuple[int, str, str, int], path: Optional[str]) -> Optional[BaseException]:
    code, name, message, os_error = result
    return _errors.make(code, name, message, path, os_error) if code else None


def _keep_or_raise(error: Optional[BaseException], salvage: bool) -> None:
    """Raises error, unless salvage keeps what a damaged or limited read delivered."""
    if error is None:
        return
    if salvage and isinstance(error, (DamagedFileError, LimitError)):
        warnings.warn(str(error), RuntimeWarning, stacklevel=3)
        return
    raise error


class Sheet:
    """An open Enable SpreadSheet document; made by ``ssffilter.open``.

    ``rows()`` and ``cells()`` go on from where the sheet stands: each call
    continues after the last row or cell delivered, so a loop may stop and a
    later loop resume.  ``bookmark()`` and ``seek()`` return to a position.
    A sheet is used by one thread at a time; use a sheet per thread.
    """

    def __init__(self, reader: _ssffilter.Reader, path: Optional[str]) -> None:
        self._reader = reader
        self._path = path
        # Items read ahead of the caller, and where their batch began.
        self._kind: Tuple[str, str] = ("rows", "plain")
        self._buffer: List[Any] = []
        self._next = 0
        self._mark: Optional[_ssffilter.Mark] = None
        self._consumed = 0  # cells of the batch already handed out
        self._failure: Optional[BaseException] = None

    @property
    def name(self) -> str:
        """The document's name: its path, the file object's name, or "<bytes>"."""
        return self._reader.name

    @property
    def version(self) -> int:
        """The file's layout version byte (48, 49, 50, 80 or 178)."""
        return self._reader.version

    @property
    def columns(self) -> List[Column]:
        """The columns that rows hold (those of the column range), in order."""
        return [Column(name, width) for name, width in self._reader.columns]

    @property
    def closed(self) -> bool:
        """True once ``close()`` has run."""
        return self._reader.closed

    def rows(self, values: Values = "plain") -> Iterator[Tuple[Value, ...]]:
        """Yields each row as a tuple with one value per column of the range.

        Empty positions are None, texts str (bytes under the bytes encoding),
        numbers as ``values`` says.  Rows of later blocks follow those of the
        first.  A read that fails (a damaged file, a limit) raises after the
        rows delivered before the failure.
        """
        reader = self._reader
        self._use(("rows", values))
        while True:
            buffer = self._buffer
            while self._next < len(buffer):
                row = buffer[self._next]
                self._next += 1
                self._consumed += len(row)
                yield row
            if not self._fill(lambda: reader.read_rows(values, _ROW_BATCH)):
                return

    def cells(self, values: Values = "plain") -> Iterator[Cell]:
        """Yields every grid position in range as a ``Cell``, row after row."""
        reader = self._reader
        self._use(("cells", values))
        make = Cell._make
        while True:
            buffer = self._buffer
            while self._next < len(buffer):
                cell = buffer[self._next]
                self._next += 1
                self._consumed += 1
                yield make(cell)
            if not self._fill(lambda: reader.read_cells(values, _CELL_BATCH)):
                return

    def bookmark(self) -> Bookmark:
        """The position after the last row or cell delivered."""
        if self._next < len(self._buffer):
            assert self._mark is not None
            return Bookmark(self._mark, self._consumed)
        return Bookmark(self._reader.tell(), 0)

    def seek(self, mark: Bookmark) -> None:
        """Returns to a bookmark of this sheet; rows and cells go on from there."""
        self._forget()
        self._reader.seek(mark.mark)
        self._skip(mark.skip)

    def close(self) -> None:
        """Releases the document (the module's instance, stream and file)."""
        self._forget()
        self._reader.close()

    def __enter__(self) -> "Sheet":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"version {self.version}"
        return f"<ssffilter.Sheet {self.name!r} {state}>"

    # ---- read-ahead -------------------------------------------------------

    def _fill(self, read: Callable[[], Tuple[List[Any], Tuple[int, str, str, int]]]) -> bool:
        """Reads the next batch; False at the end.  Raises a failure once its
        batch has been handed out."""
        if self._failure is not None:
            failure, self._failure = self._failure, None
            raise failure
        self._mark = self._reader.tell()
        self._consumed = 0
        self._buffer, result = read()
        self._next = 0
        self._failure = _failure(result, self._path)
        if self._buffer:
            return True
        if self._failure is not None:
            failure, self._failure = self._failure, None
            raise failure
        return False

    def _use(self, kind: Tuple[str, str]) -> None:
        """Switches the read-ahead to rows or cells of one values style,
        returning the module to the caller's position if items are pending."""
        if kind != self._kind and self._next < len(self._buffer):
            assert self._mark is not None
            mark, consumed = self._mark, self._consumed
            self._forget()
            self._reader.seek(mark)
            self._skip(consumed)
        self._kind = kind

    def _skip(self, cells: int) -> None:
        if cells:
            _, result = self._reader.skip(cells)
            failure = _failure(result, self._path)
            if failure is not None:
                raise failure

    def _forget(self) -> None:
        self._buffer = []
        self._next = 0
        self._mark = None
        self._consumed = 0
        self._failure = None


def open(source: Source, columns: Optional[str] = None, encoding: str = "cp437",
         max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
         salvage: bool = False) -> Sheet:
    """Opens a document: a path, its bytes (bytes, bytearray, memoryview), or a
    binary file object (read to its end).

    ``columns`` is a column range such as "B:F", "2:6", "C:" or ":D".
    ``max_cells`` bounds the positions delivered (default 100 million) and
    ``max_seconds`` the wall time; a read that reaches either raises
    ``LimitError``.  With ``salvage`` a file without an end record is read as
    far as it goes, and its rows then end with ``DamagedFileError``.
    Raises ``NotEnableFileError``, ``DamagedFileError``, ``ModuleError`` or
    ``OSError``.
    """
    reader = _ssffilter.Reader(source, columns, encoding, max_cells, max_seconds, salvage)
    return Sheet(reader, _path_of(source))


def _header_labels(names: List[Optional[str]], letters: List[str]) -> List[str]:
    """Header cells as labels: an empty cell keeps its column letter, and a
    repeated label gets ".1", ".2" as pandas.read_csv does."""
    labels: List[str] = []
    taken: set = set()
    for name, letter in zip(names, letters):
        label = letter if name is None else name
        base, n = label, 0
        while label in taken:
            n += 1
            label = f"{base}.{n}"
        taken.add(label)
        labels.append(label)
    return labels


def read_frame(source: Source, columns: Optional[str] = None, header: bool = False,
               trim: bool = True, nrows: Optional[int] = None, encoding: str = "cp437",
               values: Values = "plain", max_cells: Optional[int] = None,
               max_seconds: Optional[float] = None, salvage: bool = False) -> "pandas.DataFrame":
    """Reads a sheet into a pandas.DataFrame.

    Columns are labelled with their letters, or with the first row's cells
    when ``header`` is true (that row is then not data).  A column of
    numbers is float64 (empty cells NaN); of dates datetime64[ns] (to the
    second, keeping a date's time of day; empty cells NaT; dates outside
    1678-2261 make the column object); of times timedelta64[ns], the time
    since midnight; anything else object, holding str, float,
    datetime.datetime, datetime.date, datetime.time and None.
    With ``trim`` (the default) empty columns after the last one holding
    anything and empty rows after the last such row are dropped.  ``nrows``
    stops after that many rows of data.  The sheet is read without holding
    the GIL, so threads read files in parallel.
    Other arguments and errors as for ``open``; with ``salvage`` a damaged
    or limited read returns what it delivered, with a RuntimeWarning.
    """
    import pandas as pd

    out = _ssffilter.read_columns(source, columns=columns, header=header, trim=trim, nrows=nrows,
                                  encoding=encoding, values=values, max_cells=max_cells,
                                  max_seconds=max_seconds, salvage=salvage)
    _keep_or_raise(_failure(out["result"], _path_of(source)), salvage)
    labels = out["labels"]
    if header:
        labels = _header_labels(out["header"], labels)
    return pd.DataFrame(dict(zip(labels, out["columns"])), index=pd.RangeIndex(out["rows"]))


def convert(source: Union[str, "os.PathLike[str]"], output: Union[str, "os.PathLike[str]"],
            format: str = "csv", **options: Any) -> Conversion:
    """Converts a file as ssfcat does: csv, tsv, jsonl, html, table, and xlsx
    and sqlite where the build has them (see ``formats()``).

    ``output`` is written under a temporary name and renamed when complete
    ("-" writes to standard output).  Options, named as ssfcat's: values,
    currency, encoding, header, crlf, delimiter, lossless, trim, columns,
    max_cells, max_seconds, salvage, buffer_kb, sqlite_long, sqlite_replace.
    The conversion runs without holding the GIL.  Errors as for ``open``;
    with ``salvage`` a damaged or limited file is written as far as it goes,
    with a RuntimeWarning.
    """
    src, dst = os.fsdecode(os.fspath(source)), os.fsdecode(os.fspath(output))
    out = _ssffilter.convert_file(src, dst, format, **options)
    _keep_or_raise(_failure(out["result"], src), bool(options.get("salvage")))
    start, end = out["walk"]
    return Conversion(src, dst, out["cells"], out["bytes"], (end - start) / 1e9)


def formats() -> List[str]:
    """The output formats that ``convert`` writes in this build."""
    return _ssffilter.formats()


def module_info() -> ModuleInfo:
    """The filter module in use, loaded if need be; ModuleError when there is none."""
    return ModuleInfo(*_ssffilter.module_info())
