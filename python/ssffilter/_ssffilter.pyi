"""The extension module: the reader and converter libraries.  The ssffilter
package is the public face of it."""

from typing import Any, Dict, List, Mapping, Optional, Tuple

# (code, name, message, errno); code 0 is success.
ResultTuple = Tuple[int, str, str, int]

# An entry point's options by name, as the package passes them: the read
# options (columns, max_cells, max_seconds, salvage, buffer_kb) and each
# entry point's own, named where the extension takes them; a name it
# does not take raises TypeError.
Options = Optional[Mapping[str, Any]]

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

    def __init__(self, source: object, options: Options = None) -> None: ...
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

    def __init__(self, source: object, options: Options = None) -> None: ...
    def read(self, rows: Optional[int] = None, trim_columns: bool = True) -> Dict[str, Any]:
        """numbers, header, columns (numpy arrays), kinds, whole, rows, cells,
        walk (monotonic ns at the start and end of the walk), result."""
    def measure_columns(self) -> None:
        """Makes every later read keep the columns a whole read keeps."""
    @property
    def done(self) -> bool: ...
    @property
    def reading(self) -> bool:
        """Whether a read is under way (as a signal handler sees it)."""
    def close(self) -> None: ...

def convert_file(source: object, output: str, format: str = "csv",
                 options: Options = None) -> Dict[str, Any]:
    """result, cells, bytes, walk, kept (the output kept); failures are
    returned, not raised."""

def kept(code: int, salvage: bool) -> bool:
    """Whether what a read with this result code delivered is kept."""

def formats() -> List[str]: ...
def extension(format: str) -> str: ...
def format_of_path(path: str) -> Optional[str]: ...
def known_extensions() -> List[str]: ...
def module_info() -> Tuple[str, str, str]: ...
def library_version() -> str: ...
def parse_columns(text: str) -> Tuple[int, int]: ...
def column_name(column: int) -> str: ...
STATUS_CODES: Dict[str, int]
def status_name(code: int) -> str: ...
