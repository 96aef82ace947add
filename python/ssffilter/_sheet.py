"""ssffilter.open and the Sheet it returns: rows, cells and bookmarks,
read ahead in batches from the extension's Reader."""

from __future__ import annotations

from typing import Any, Callable, Iterator, List, Literal, NamedTuple, Optional, Tuple

from . import _ssffilter
from ._common import (Source, Value, Values, _check_choice, _shared_doc, _check_read_options, _failure,
                      _open_source, _path_of, _Result)
from ._errors import SheetMovedError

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


@_shared_doc
def open(source: Source, *, columns: Optional[str] = None, encoding: str = "cp437",
         max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
         salvage: bool = False) -> Sheet:
    """Open a document to read its rows and cells.

    Parameters
    ----------
    @read@

    Returns
    -------
    Sheet
        The open document; close it, or use it in a ``with`` block.

    Raises
    ------
    NotSpreadsheetError
        The source is not an Enable SpreadSheet file.
    DamagedFileError
        The file is damaged where opening reads it.
    ModuleError
        No usable filter module.
    OSError
        The system failed to read the file.
    ValueError, TypeError
        A bad argument.

    Examples
    --------
    >>> with ssffilter.open("q.ssf", columns="B:D") as sheet:   # doctest: +SKIP
    ...     for row in sheet:
    ...         print(row)
    """
    _check_read_options(columns, encoding, "plain", max_cells, max_seconds)
    reader = _ssffilter.Reader(_open_source(source), {
        "columns": columns, "encoding": encoding, "max_cells": max_cells,
        "max_seconds": max_seconds, "salvage": salvage})
    return Sheet(reader, _path_of(source))
