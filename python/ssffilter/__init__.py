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

from . import _ssffilter
from ._common import BinaryFile as BinaryFile
from ._common import Source as Source
from ._common import Value as Value
from ._common import Values as Values
from ._convert import Conversion as Conversion
from ._convert import ModuleInfo as ModuleInfo
from ._convert import convert as convert
from ._convert import formats as formats
from ._convert import module_info as module_info
from ._errors import DamagedFileError as DamagedFileError
from ._errors import Error as Error
from ._errors import LimitError as LimitError
from ._errors import ModuleError as ModuleError
from ._errors import NotEnableFileError as NotEnableFileError
from ._errors import NotSpreadsheetError as NotSpreadsheetError
from ._errors import SheetMovedError as SheetMovedError
from ._frame import read_frame as read_frame
from ._sheet import Bookmark as Bookmark
from ._sheet import Cell as Cell
from ._sheet import Column as Column
from ._sheet import Sheet as Sheet
from ._sheet import open as open

# What help() shows; the records and errors are named in the page above.
__all__ = ["Sheet", "convert", "formats", "module_info", "open", "read_frame"]

#: The reader library's version.
__version__: str = _ssffilter.library_version()
