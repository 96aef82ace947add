"""Read Enable SpreadSheet files: rows, pandas DataFrames and conversions.

    import ssffilter

    with ssffilter.open("q.ssf") as sheet:
        for row in sheet:                 # tuples of str, float, date, time, None
            ...

    frame = ssffilter.read_frame("q.ssf", header=0)      # a pandas.DataFrame
    for chunk in ssffilter.read_frame("big.ssf", chunksize=100_000):
        ...
    ssffilter.convert("q.ssf", "q.csv")                  # as ssfcat does

``read_frame`` follows ``pandas.read_csv``: ``header`` (a 0-based row,
a list of rows, or None for the column letters), ``skiprows``, ``nrows``,
``usecols``, ``names``, ``index_col``, ``dtype``, ``na_values`` and
``keep_default_na``, ``dtype_backend`` and ``chunksize``.

Texts are decoded from cp437 unless ``encoding`` says otherwise
("latin1", "utf-8", or "bytes" for the stored bytes as ``bytes``).
``values`` chooses how number cells read: "plain" (floats, with dates as
``datetime.date`` and times as ``datetime.time``; a date with a time of day,
or a time with a day, as ``datetime.datetime``), "formatted" (the text a
table shows: "$1,234.50", "12.4%") or "raw" (the bare float of every number
cell).

Errors are one line naming the file and the reason.  ``ssffilter.Error``
(with ``path``, ``code``, ``result``) is the base of NotEnableFileError
(not a sheet), DamagedFileError (no end record, a record unreadable),
ModuleError (no usable filter module) and LimitError (max_cells or
max_seconds reached); I/O failures raise OSError, bad arguments one-line
ValueError or TypeError, and a generator stepped after its sheet moved
SheetMovedError.  Long reads and conversions raise KeyboardInterrupt
promptly on Ctrl-C.  ``ssffilter.dask`` reads and converts many files on
a Dask cluster.

The records that calls return (``Cell``, ``Column``, ``Bookmark``,
``Conversion``, ``ModuleInfo``) are documented on their classes.
"""

from __future__ import annotations

import contextlib
import datetime
import os
import sys
import threading
import warnings
from typing import (TYPE_CHECKING, Any, Callable, Dict, Hashable, Iterable, Iterator, List,
                    Literal, Mapping, NamedTuple, Optional, Protocol, Sequence, Set, Tuple,
                    Union, overload)

from . import _errors, _ssffilter
from ._errors import DamagedFileError as DamagedFileError
from ._errors import Error as Error
from ._errors import LimitError as LimitError
from ._errors import ModuleError as ModuleError
from ._errors import NotEnableFileError as NotEnableFileError
from ._errors import SheetMovedError as SheetMovedError

if TYPE_CHECKING:
    import pandas

# What help() shows; the records and errors are named in the page above.
__all__ = ["Sheet", "convert", "formats", "module_info", "open", "read_frame"]

#: The reader library's version.
__version__: str = _ssffilter.library_version()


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

# Cells per batch that the module delivers between two pauses.
_ROW_BATCH = 32768
_CELL_BATCH = 4096


class Column(NamedTuple):
    """A column of a sheet: its letters ("A" to "AMF") and width in characters."""

    name: str
    width: int


class Cell(NamedTuple):
    """One grid position with everything the filter module delivered for it.

    row (1-based within its block), column (1-based), block (0 for the
    first; rows restart at 1 in each), kind ("empty", "text", "number"),
    text (a text's text, a number's formatted rendering; None when empty),
    value (as ``rows()`` gives it), display (number cells: 0 general, 1
    scientific, 2 fixed, 3 currency, 4 grouped, 6 date, 7 time), flags
    (0x8 percent), precision (decimals, or the date/time sub-format),
    alignment (1 left, 2 centred, 3 right), attributes (0x1 bold, 0x2
    italic, 0x4 underline) and stored (a text's bytes or a number's 8
    bytes; None when empty).
    """

    row: int
    column: int
    block: int
    kind: Literal["empty", "text", "number"]
    text: Optional[str]
    value: Value
    display: Optional[int]
    flags: Optional[int]
    precision: Optional[int]
    alignment: int
    attributes: int
    stored: Optional[bytes]


class Bookmark(NamedTuple):
    """A position in a sheet, from ``Sheet.bookmark()``; valid for that sheet
    only: where the module stood and the cells delivered after it."""

    mark: _ssffilter.Mark
    skip: int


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


def _path_of(source: Source) -> Optional[str]:
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return os.fsdecode(os.fspath(source))  # type: ignore[arg-type]
    return None


def _open_source(source: Source) -> Any:
    """What the extension reads: "-" is standard input, read here so that a
    pipe that has not ended yet stays interruptible."""
    if isinstance(source, str) and source == "-":
        return sys.stdin.buffer
    return source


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


def _keep_or_raise(error: Optional[BaseException], salvage: bool) -> None:
    """Raises error, unless salvage keeps what a damaged or limited read delivered."""
    if error is None:
        return
    if salvage and isinstance(error, (DamagedFileError, LimitError)):
        caught = getattr(_salvage_catch, "caught", None)
        if caught is not None:
            caught.append(error)
        else:
            warnings.warn(str(error), RuntimeWarning, stacklevel=3)
        return
    raise error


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


class Sheet:
    """An open Enable SpreadSheet document; made by ``ssffilter.open``.

    Iterating a sheet gives its rows.  ``rows()`` and ``cells()`` go on from
    where the sheet stands: a loop may stop and a later loop resume.  The
    newest generator owns the position: an older one, and any generator
    after ``seek()`` or ``close()``, raises ``SheetMovedError`` at its next
    step rather than yield rows from elsewhere.  ``bookmark()`` and
    ``seek()`` return to a position; ``count_rows()`` walks the document
    on a reader of its own.  A sheet is used by one thread at a time.
    """

    def __init__(self, reader: _ssffilter.Reader, path: Optional[str]) -> None:
        self._reader = reader
        self._path = path
        # Items read ahead of the caller, and where their batch began.
        self._kind: Tuple[str, str] = ("rows", "plain")
        self._buffer: List[Any] = []
        self._next = 0
        self._mark: Optional[_ssffilter.Mark] = None
        self._failure: Optional[BaseException] = None
        self._owner: object = None  # the generator that owns the position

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

    def __iter__(self) -> Iterator[Tuple[Value, ...]]:
        return self.rows()

    def count_rows(self) -> int:
        """The rows of the whole document.  This walks every cell, on a reader
        of its own (the sheet's position does not move)."""
        return self._reader.count_rows()

    def rows(self, values: Values = "plain") -> Iterator[Tuple[Value, ...]]:
        """Yields each row as a tuple with one value per column of the range.

        Empty positions are None, texts str (bytes under the bytes encoding),
        numbers as ``values`` says.  Rows of later blocks follow those of the
        first.  A read that fails (a damaged file, a limit) raises after the
        rows delivered before the failure.  ValueError when ``cells()`` left
        the sheet inside a row.
        """
        _check_choice("values", values, ("plain", "formatted", "raw"))
        reader = self._reader
        owner = self._take(("rows", values))
        if not reader.at_row_start:
            raise ValueError(f"{self.name}: the sheet stands inside a row (after cells()); "
                             "rows() starts at a row start: seek() to one first")
        return self._items(owner, lambda: reader.read_rows(values, _ROW_BATCH), None)

    def cells(self, values: Values = "plain") -> Iterator[Cell]:
        """Yields every grid position in range as a ``Cell``, row after row."""
        _check_choice("values", values, ("plain", "formatted", "raw"))
        reader = self._reader
        owner = self._take(("cells", values))
        return self._items(owner, lambda: reader.read_cells(values, _CELL_BATCH), Cell._make)

    def _items(self, owner: object, read: Callable[[], Tuple[List[Any], _Result]],
               make: Optional[Callable[[Any], Any]]) -> Iterator[Any]:
        while True:
            buffer = self._buffer
            index = self._next
            while index < len(buffer):
                if self._owner is not owner:
                    break
                item = buffer[index]
                index += 1
                self._next = index
                yield item if make is None else make(item)
            if self._owner is not owner:
                raise SheetMovedError(f"{self.name}: the sheet moved under this generator "
                                      "(seek, close, or a newer rows()/cells())")
            if self._next >= len(self._buffer) and not self._fill(read):
                return

    def _consumed(self) -> int:
        """Cells of the batch already handed out."""
        if self._kind[0] == "cells":
            return self._next
        return sum(map(len, self._buffer[:self._next]))

    def bookmark(self) -> Bookmark:
        """The position after the last row or cell delivered."""
        if self._next < len(self._buffer):
            assert self._mark is not None
            return Bookmark(self._mark, self._consumed())
        return Bookmark(self._reader.tell(), 0)

    def seek(self, mark: Bookmark) -> None:
        """Returns to a bookmark of this sheet; rows and cells go on from there."""
        if not isinstance(mark, Bookmark):
            raise TypeError(f"seek takes a Bookmark, not {type(mark).__name__}")
        self._forget()
        self._owner = None
        self._reader.seek(mark.mark)
        self._skip(mark.skip)

    def close(self) -> None:
        """Releases the document (the module's instance, stream and file)."""
        self._forget()
        self._owner = None
        self._reader.close()

    def __enter__(self) -> "Sheet":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"version {self.version}"
        return f"<ssffilter.Sheet {self.name!r} {state}>"

    # ---- read-ahead -------------------------------------------------------

    def _fill(self, read: Callable[[], Tuple[List[Any], _Result]]) -> bool:
        """Reads the next batch; False at the end.  Raises a failure once its
        batch has been handed out."""
        if self._failure is not None:
            failure, self._failure = self._failure, None
            raise failure
        self._mark = self._reader.tell()
        self._buffer, result = read()
        self._next = 0
        self._failure = _failure(result, self._path)
        if self._buffer:
            return True
        if self._failure is not None:
            failure, self._failure = self._failure, None
            raise failure
        return False

    def _take(self, kind: Tuple[str, str]) -> object:
        """Makes a new generator the owner of the position, returning the
        module to the caller's position if another kind of item is pending."""
        if self._reader.closed:
            raise ValueError("I/O operation on a closed sheet")
        if kind != self._kind and self._next < len(self._buffer):
            assert self._mark is not None
            mark, consumed = self._mark, self._consumed()
            self._forget()
            self._reader.seek(mark)
            self._skip(consumed)
        self._kind = kind
        self._owner = object()
        return self._owner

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
        self._failure = None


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


def open(source: Source, columns: Optional[str] = None, encoding: str = "cp437",
         max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
         salvage: bool = False) -> Sheet:
    """Opens a document: a path ("-" for standard input), its bytes (bytes,
    bytearray, memoryview), or a binary file object (read to its end).

    ``columns`` is a column range such as "B:F", "2:6", "C:" or ":D".
    ``max_cells`` bounds the positions delivered (default 100 million) and
    ``max_seconds`` the wall time; a read that reaches either raises
    ``LimitError``.  With ``salvage`` a file without an end record is read as
    far as it goes, and its rows then end with ``DamagedFileError``.
    Raises ``NotEnableFileError``, ``DamagedFileError``, ``ModuleError`` or
    ``OSError``.
    """
    _check_read_options(columns, encoding, "plain", max_cells, max_seconds)
    reader = _ssffilter.Reader(_open_source(source), columns, encoding, max_cells, max_seconds,
                               salvage)
    return Sheet(reader, _path_of(source))


# ---- read_frame -------------------------------------------------------------

#: pandas.read_csv's default missing-value texts.
_DEFAULT_NA = frozenset({
    "", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null",
})

Header = Union[None, bool, int, Sequence[int], Literal["infer"]]
UseCols = Union[None, str, Sequence[int], Sequence[str], Callable[[Hashable], bool]]
SkipRows = Union[None, int, Iterable[int]]
DType = Union[None, str, type, Any, Mapping[Hashable, Any]]


class _Plan(NamedTuple):
    """read_frame's arguments as the extension takes them, and what is left
    for the frame."""

    header_rows: List[int]
    skip_first: int
    skip_rows: List[int]
    keep: List[int]                      # column numbers; empty: all
    select: Optional[Callable[[Hashable], bool]]  # usecols by label
    na_values: Set[str]


def _header_rows(header: Header, names: Optional[Sequence[Hashable]]) -> List[int]:
    if isinstance(header, str):
        if header != "infer":
            raise ValueError(f"header must be an int, a list of ints, None, True, False or "
                             f"'infer', not {header!r}")
        return [] if names is not None else [0]
    if header is None or header is False:
        return []
    if header is True:
        return [0]
    if isinstance(header, int):
        _check_count("header", header, optional=False)
        return [header]
    if isinstance(header, Sequence) and header:
        rows = [h for h in header if isinstance(h, int) and not isinstance(h, bool) and h >= 0]
        if len(rows) == len(header):
            return sorted(set(rows))
    raise TypeError(f"header must be an int, a list of ints, None, True, False or 'infer', "
                    f"not {header!r}")


def _skips(skiprows: SkipRows) -> Tuple[int, List[int]]:
    if skiprows is None:
        return 0, []
    if isinstance(skiprows, int) and not isinstance(skiprows, bool):
        _check_count("skiprows", skiprows, optional=False)
        return skiprows, []
    if isinstance(skiprows, Iterable) and not isinstance(skiprows, (str, bytes)):
        rows = list(skiprows)
        if all(isinstance(r, int) and not isinstance(r, bool) and r >= 0 for r in rows):
            return 0, sorted(set(rows))
    raise TypeError(f"skiprows must be an int or a list of 0-based row numbers, "
                    f"not {skiprows!r}")


def _letters_to_numbers(text: str) -> List[int]:
    """"A,C:E" -> [1, 3, 4, 5]: column letters and ranges, as read_excel takes."""
    numbers: List[int] = []
    for part in text.split(","):
        part = part.strip()
        first, last = _ssffilter.parse_columns(part if ":" in part else f"{part}:{part}")
        if last == 0:
            raise ValueError(f"usecols range {part!r} needs an end column")
        numbers.extend(range(first, last + 1))
    return numbers


class _Labels:
    """usecols as labels: the test of a label, and the check that each
    names a column, as pandas.read_csv makes it."""

    def __init__(self, labels: Sequence[str]) -> None:
        self.labels = list(labels)
        self.wanted = set(labels)

    def __call__(self, label: Hashable) -> bool:
        return label in self.wanted

    def check(self, labels: Sequence[Hashable]) -> None:
        found = set(labels)
        missing = [label for label in self.labels if label not in found]
        if missing:
            raise ValueError(f"Usecols do not match columns, columns expected but not found: "
                             f"{missing}")


def _usecols(usecols: UseCols, columns: Optional[str]
             ) -> Tuple[List[int], Optional[Callable[[Hashable], bool]]]:
    """Column numbers for the extension (letters, positions), or a test of
    the labels once the header is known (names, a callable)."""
    if usecols is None:
        return [], None
    if isinstance(usecols, str):
        return _letters_to_numbers(usecols), None
    if callable(usecols):
        return [], usecols
    picked: List[object] = list(usecols)
    positions = [u for u in picked if isinstance(u, int) and not isinstance(u, bool)]
    if len(positions) == len(picked):
        first = _ssffilter.parse_columns(columns)[0] if columns else 1
        if any(u < 0 for u in positions):
            raise ValueError("usecols positions must be 0 or more")
        return [first + u for u in positions] or [0], None  # [0]: no column
    if all(isinstance(u, str) for u in picked):
        return [], _Labels([str(u) for u in picked])
    raise TypeError("usecols must be column letters such as 'A,C:E', a list of 0-based "
                    "positions, a list of labels, or a callable")


def _na_set(na_values: Union[None, str, Iterable[str]], keep_default_na: bool) -> Set[str]:
    extra: Set[str] = set()
    if isinstance(na_values, str):
        extra = {na_values}
    elif na_values is not None:
        if isinstance(na_values, Mapping):
            raise TypeError("na_values must be a str or a list of str (one set for every "
                            "column)")
        extra = {str(v) for v in na_values}
    return (set(_DEFAULT_NA) if keep_default_na else set()) | extra


def _header_labels(names: List[Optional[str]], letters: List[str]) -> List[str]:
    """Header cells as labels: an empty cell keeps its column letter, and a
    repeated label gets ".1", ".2" as pandas.read_csv does."""
    labels: List[str] = []
    taken: Set[str] = set()
    for name, letter in zip(names, letters):
        label = letter if name is None else name
        base, n = label, 0
        while label in taken:
            n += 1
            label = f"{base}.{n}"
        taken.add(label)
        labels.append(label)
    return labels


def _labels(out: Mapping[str, Any], names: Optional[Sequence[Hashable]]) -> Any:
    """The column labels: names, the header rows' cells, or the letters."""
    letters = [_ssffilter.column_name(n) for n in out["numbers"]]
    if names is not None:
        if len(names) != len(letters):
            raise ValueError(f"names has {len(names)} labels for {len(letters)} columns")
        return list(names)
    header: List[List[Optional[str]]] = out["header"]
    if not header:
        return letters
    if len(header) == 1:
        return _header_labels(header[0], letters)
    import pandas as pd

    levels = [[letter if name is None else name for name, letter in zip(row, letters)]
              for row in header]
    return pd.MultiIndex.from_arrays(levels)


def _nullable(array: Any, kind: str, whole: bool) -> Any:
    """A column in pandas' nullable dtypes (dtype_backend="numpy_nullable")."""
    import numpy as np
    import pandas as pd

    if kind == "int":
        return pd.arrays.IntegerArray(array, np.zeros(len(array), dtype=bool))
    if kind == "float":
        missing = np.isnan(array)
        if whole:
            return pd.arrays.IntegerArray(np.where(missing, 0, array).astype("int64"), missing)
        return pd.arrays.FloatingArray(array, missing)
    if kind == "object" and all(v is None or isinstance(v, str) for v in array):
        return pd.array(array, dtype="string")
    return array


def _is_text_dtype(kind: Any) -> bool:
    """Whether kind is str as numpy and pandas spell it (str, "str", "U")."""
    import numpy as np
    import pandas as pd

    try:
        resolved = pd.api.types.pandas_dtype(kind)
    except TypeError:
        return False
    return isinstance(resolved, np.dtype) and resolved.kind == "U"


def _astype(series: "pandas.Series", kind: Any) -> "pandas.Series":
    """series.astype(kind), with what is missing staying missing: under
    str pandas writes None, NaN and NaT as the texts "None", "nan" and
    "NaT", where read_csv(dtype=str) keeps NaN, and a time of day as its
    timedelta ("0 days 12:00:00") rather than "12:00:00"."""
    import numpy as np
    import pandas as pd

    if not _is_text_dtype(kind):
        return series.astype(kind)
    missing = series.isna()
    if series.dtype.kind == "m":
        texts = (pd.Timestamp(0) + series).dt.strftime("%H:%M:%S")
    else:
        texts = series.astype(kind)
    return texts.astype(object).where(~missing, np.nan)


def _frame(out: Mapping[str, Any], names: Optional[Sequence[Hashable]], select: Optional[
        Callable[[Hashable], bool]], index_col: Any, dtype: DType, nullable: bool,
        start: int = 0) -> "pandas.DataFrame":
    """A DataFrame over the extension's arrays, without copying them: one
    block per column (pandas consolidates later, if an operation asks)."""
    import pandas as pd

    labels = _labels(out, names)
    arrays = out["columns"]
    if nullable:
        arrays = [_nullable(a, k, w) for a, k, w in zip(arrays, out["kinds"], out["whole"])]
    if select is not None:
        if isinstance(select, _Labels):
            select.check(labels)
        kept = [i for i, label in enumerate(labels) if select(label)]
        arrays = [arrays[i] for i in kept]
        labels = [labels[i] for i in kept]
    index = pd.RangeIndex(start, start + out["rows"])
    frame = pd.DataFrame(dict(enumerate(arrays)), index=index, copy=False)
    frame.columns = labels if len(arrays) else pd.Index([])
    if dtype is not None:
        types = dtype if isinstance(dtype, Mapping) else {label: dtype for label in frame.columns}
        for label, kind in types.items():
            if label not in frame.columns:
                raise ValueError(f"dtype names column {label!r}, which the frame lacks")
            frame[label] = _astype(frame[label], kind)
    if index_col is not None and index_col is not False:
        keys = index_col if isinstance(index_col, list) else [index_col]
        keys = [frame.columns[k] if isinstance(k, int) and k not in frame.columns else k
                for k in keys]
        frame.set_index(keys, inplace=True)
    return frame


def _plan(columns: Optional[str], header: Header, names: Optional[Sequence[Hashable]],
          usecols: UseCols, skiprows: SkipRows, na_values: Any,
          keep_default_na: bool) -> _Plan:
    header_rows = _header_rows(header, names)
    skip_first, skip_rows = _skips(skiprows)
    keep, select = _usecols(usecols, columns)
    return _Plan(header_rows, skip_first, skip_rows, keep, select,
                 _na_set(na_values, keep_default_na))


def read_frame(source: Source, columns: Optional[str] = None, header: Header = None,
               trim: bool = True, nrows: Optional[int] = None, encoding: str = "cp437",
               values: Values = "plain", max_cells: Optional[int] = None,
               max_seconds: Optional[float] = None, salvage: bool = False, *,
               names: Optional[Sequence[Hashable]] = None, usecols: UseCols = None,
               skiprows: SkipRows = None, index_col: Any = None, dtype: DType = None,
               na_values: Union[None, str, Iterable[str]] = None,
               keep_default_na: bool = True,
               dtype_backend: Literal["numpy", "numpy_nullable"] = "numpy",
               chunksize: Optional[int] = None) -> Any:
    """Reads a sheet into a pandas.DataFrame, with pandas.read_csv's conventions.

    ``header``: the 0-based row (of the rows left after ``skiprows``) whose
    cells label the columns, a list of rows for a MultiIndex, or None
    (the default) for the column letters; True and False are 0 and None,
    "infer" is 0 unless ``names`` is given.  Rows above the header are not
    data; an empty header cell keeps its letter; repeats get ".1", ".2".
    ``skiprows``: an int (rows at the top) or a list of 0-based sheet rows.
    ``nrows``: rows of data at most.  ``usecols``: letters and ranges
    ("A,C:E"), 0-based positions in the range, labels, or a callable on
    each label.  ``names``: the labels to use.  ``index_col``: a label or
    position (or list) to make the index.  ``dtype``: one dtype or a dict
    per column.  Text cells in ``na_values``, and pandas' own list (""
    "NA", "N/A", "null", ...) unless ``keep_default_na`` is False, read as
    missing.

    A column of whole numbers with none missing is int64; of other numbers
    float64 (missing NaN); with ``dtype_backend="numpy_nullable"`` Int64,
    Float64 and string instead.  A column of dates is datetime64[ns] (to
    the second, keeping a date's time of day; missing NaT; dates outside
    1678-2261 make it object); of times timedelta64[ns], the time since
    midnight; anything else object, holding str, float, datetime.datetime,
    datetime.date, datetime.time and None.
    With ``trim`` (the default) empty columns after the last one holding
    anything and empty rows after the last such row are dropped.
    With ``chunksize`` the result is an iterator of DataFrames of that many
    rows (the index running on), read from one open document with bounded
    memory; the chunks keep every column of the range so that they agree.
    The arrays become the frame without a copy, and the sheet is read
    without holding the GIL, so threads read files in parallel.
    Other arguments and errors as for ``open``; with ``salvage`` a damaged
    or limited read returns what it delivered, with a RuntimeWarning.
    """
    _check_read_options(columns, encoding, values, max_cells, max_seconds)
    _check_count("nrows", nrows)
    _check_count("chunksize", chunksize)
    if chunksize == 0:
        raise ValueError("chunksize must be 1 or more")
    _check_choice("dtype_backend", dtype_backend, ("numpy", "numpy_nullable"))
    if names is not None and (isinstance(names, (str, bytes)) or not isinstance(names, Sequence)):
        raise TypeError("names must be a list of labels")
    plan = _plan(columns, header, names, usecols, skiprows, na_values, keep_default_na)
    reader = _ssffilter.FrameReader(
        _open_source(source), columns, plan.keep, plan.skip_first, plan.skip_rows,
        plan.header_rows, trim, encoding, values, max_cells, max_seconds, salvage,
        plan.na_values)
    nullable = dtype_backend == "numpy_nullable"
    path = _path_of(source)
    if chunksize is None:
        try:
            out = reader.read(nrows, True)
        finally:
            reader.close()
        _keep_or_raise(_failure(out["result"], path), salvage)
        return _frame(out, names, plan.select, index_col, dtype, nullable)
    return _chunks(reader, chunksize, nrows, path, salvage,
                   lambda out, start: _frame(out, names, plan.select, index_col, dtype,
                                             nullable, start))


def _chunks(reader: _ssffilter.FrameReader, chunksize: int, nrows: Optional[int],
            path: Optional[str], salvage: bool,
            make: Callable[[Mapping[str, Any], int], "pandas.DataFrame"]
            ) -> Iterator["pandas.DataFrame"]:
    start = 0
    header: Optional[List[Any]] = None
    try:
        while nrows is None or start < nrows:
            size = chunksize if nrows is None else min(chunksize, nrows - start)
            out = dict(reader.read(size, False))
            if header is None:
                header = out["header"]
            out["header"] = header
            failure = _failure(out["result"], path)
            if out["rows"] or start == 0:
                yield make(out, start)
                start += out["rows"]
            _keep_or_raise(failure, salvage)
            if reader.done:
                return
    finally:
        reader.close()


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


def convert(source: Source, output: Union[str, "os.PathLike[str]"],
            format: Optional[str] = None, **options: Any) -> Conversion:
    """Converts a document as ssfcat does: csv, tsv, jsonl, html, table, and
    xlsx and sqlite where the build has them (see ``formats()``).

    ``source`` is anything ``open`` takes.  The format is chosen as ssfcat
    chooses it: ``format`` if given (with a UserWarning when the output's
    extension names another), else the one the output's extension names
    (ignoring case: .csv; .tsv .tab; .jsonl .ndjson; .html .htm; .txt for
    table; .xlsx; .db .sqlite .sqlite3).  "-" writes csv to standard
    output; a named output whose extension names no format, or that has
    none, raises ValueError unless ``format`` is given.  ``output`` is
    written under a temporary name and renamed when complete.  Options, named
    as ssfcat's: values, currency, encoding, letters (ssfcat's --header: the
    column letters first), crlf, delimiter, lossless, trim, columns,
    max_cells, max_seconds, salvage, buffer_kb, sqlite_long, sqlite_replace.
    Names shared with read_frame mean the same and default the same:
    ``trim`` is on unless ``trim=False``, and ``header`` (0/True/None/False)
    keeps the first row as the first row.  The conversion runs without
    holding the GIL.  Errors as for ``open``; with ``salvage`` a damaged or
    limited file is written as far as it goes, with a RuntimeWarning.
    """
    dst = os.fsdecode(os.fspath(output))
    path = _path_of(source)
    chosen = _format_of(dst, format, path)
    checked = _convert_options(options)
    _check_read_options(checked.get("columns"), checked.get("encoding", "cp437"),
                        checked.get("values", "plain"), checked.get("max_cells"),
                        checked.get("max_seconds"))
    out = _ssffilter.convert_file(_open_source(source), dst, chosen, **checked)
    name = path if path is not None else getattr(source, "name", "<bytes>")
    _keep_or_raise(_failure(out["result"], path), bool(checked.get("salvage")))
    start, end = out["walk"]
    return Conversion(str(name), dst, out["cells"], out["bytes"], (end - start) / 1e9)


def formats() -> List[str]:
    """The output formats that ``convert`` writes in this build."""
    return _ssffilter.formats()


def module_info() -> ModuleInfo:
    """The filter module in use, loaded if need be; ModuleError when there is none."""
    return ModuleInfo(*_ssffilter.module_info())
