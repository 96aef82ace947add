"""The extension module: the reader and converter libraries.  The ssffilter
package is the public face of it."""

from typing import Any, Dict, List, Optional, Tuple

# (code, name, message); code 0 is success.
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

    def __init__(self, source: Any, columns: Optional[str] = None, encoding: str = "cp437",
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
    def columns(self) -> List[Tuple[str, int]]: ...
    def read_rows(self, values: str, budget: int) -> Tuple[List[Tuple[Any, ...]], ResultTuple]:
        """Whole rows until about budget cells, the end, or a failure."""
    def read_cells(self, values: str, budget: int) -> Tuple[List[Tuple[Any, ...]], ResultTuple]:
        """Up to budget cells as the fields of ssffilter.Cell."""
    def skip(self, count: int) -> Tuple[int, ResultTuple]:
        """Walks count cells; the number walked."""
    def tell(self) -> Mark: ...
    def seek(self, mark: Mark) -> None: ...
    def close(self) -> None: ...

def read_columns(source: Any, columns: Optional[str] = None, header: bool = False,
                 trim: bool = True, nrows: Optional[int] = None, encoding: str = "cp437",
                 values: str = "plain", max_cells: Optional[int] = None,
                 max_seconds: Optional[float] = None, salvage: bool = False) -> Dict[str, Any]:
    """labels, header, columns (numpy arrays), rows, cells, walk
    (monotonic ns at the start and end of the work done without the GIL),
    result."""

def convert_file(source: str, output: str, format: str = "csv", values: Optional[str] = None,
                 currency: str = "$", encoding: str = "cp437", header: bool = False,
                 crlf: bool = False, delimiter: str = ",", lossless: bool = False,
                 trim: bool = False, columns: Optional[str] = None,
                 max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
                 salvage: bool = False, buffer_kb: int = 64, sqlite_long: bool = False,
                 sqlite_replace: bool = False) -> Dict[str, Any]:
    """result, cells, bytes, walk; failures are returned, not raised."""

def formats() -> List[str]: ...
def extension(format: str) -> str: ...
def module_info() -> Tuple[str, str, str]: ...
def status_name(code: int) -> str: ...
