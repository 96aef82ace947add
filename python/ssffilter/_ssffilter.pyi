"""The extension module: the reader and converter libraries.  The ssffilter
package is the public face of it."""

from typing import Any, Dict, Iterable, List, Optional, Set, Tuple

# (code, name, message, errno); code 0 is success.
ResultTuple = Tuple[int, str, str, int]

class Mark:
    """A position in an open document (opaque)."""

    @property
    def row(self) -> int: ...
    @property
    def column(self) -> int: ...
    @property
    def block(self) -> int: ...

class Reader:
    """One open document."""

    def __init__(self, source: object, columns: Optional[str] = None, encoding: str = "cp437",
                 max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
                 salvage: bool = False) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def version(self) -> int: ...
    @property
    def file_size(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    @property
    def ended(self) -> bool: ...
    @property
    def at_row_start(self) -> bool: ...
    @property
    def columns(self) -> List[Tuple[str, int]]: ...
    def count_rows(self) -> int:
        """The document's rows, by a walk on a reader of its own."""
    def read_rows(self, values: str, budget: int) -> Tuple[List[Tuple[Any, ...]], ResultTuple]:
        """Whole rows until about budget cells, the end, or a failure."""
    def read_cells(self, values: str, budget: int) -> Tuple[List[Tuple[Any, ...]], ResultTuple]:
        """Up to budget cells as the fields of ssffilter.Cell."""
    def skip(self, count: int) -> Tuple[int, ResultTuple]:
        """Walks count cells; the number walked."""
    def tell(self) -> Mark: ...
    def seek(self, mark: Mark) -> None: ...
    def close(self) -> None: ...

class FrameReader:
    """One document read into column arrays, whole or in chunks."""

    def __init__(self, source: object, columns: Optional[str] = None,
                 keep: Iterable[int] = ..., skip_first: int = 0, skip_rows: Iterable[int] = ...,
                 header_rows: Iterable[int] = ..., trim: bool = True, encoding: str = "cp437",
                 values: str = "plain", max_cells: Optional[int] = None,
                 max_seconds: Optional[float] = None, salvage: bool = False,
                 na_values: Set[str] = ...) -> None: ...
    def read(self, rows: Optional[int] = None, trim_columns: bool = True) -> Dict[str, Any]:
        """numbers, header, columns (numpy arrays), kinds, whole, rows, cells,
        walk (monotonic ns at the start and end of the walk), result."""
    @property
    def done(self) -> bool: ...
    def close(self) -> None: ...

def convert_file(source: object, output: str, format: str = "csv",
                 values: Optional[str] = None, currency: str = "$", encoding: str = "cp437",
                 letters: bool = False, crlf: bool = False, delimiter: str = ",",
                 lossless: bool = False, trim: bool = True, columns: Optional[str] = None,
                 max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
                 salvage: bool = False, buffer_kb: int = 256, sqlite_long: bool = False,
                 sqlite_replace: bool = False) -> Dict[str, Any]:
    """result, cells, bytes, walk; failures are returned, not raised."""

def formats() -> List[str]: ...
def extension(format: str) -> str: ...
def format_of_extension(extension: str) -> Optional[str]: ...
def module_info() -> Tuple[str, str, str]: ...
def library_version() -> str: ...
def parse_columns(text: str) -> Tuple[int, int]: ...
def column_name(column: int) -> str: ...
STATUS_CODES: Dict[str, int]
def status_name(code: int) -> str: ...
