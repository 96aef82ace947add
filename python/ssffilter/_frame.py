"""ssffilter.read_frame: pandas.read_csv's arguments planned into what
the extension's FrameReader takes, and its column arrays made a
DataFrame, whole or in chunks."""

from __future__ import annotations

from typing import (TYPE_CHECKING, Any, Callable, Dict, Hashable, Iterable, Iterator, List,
                    Literal, Mapping, NamedTuple, Optional, Sequence, Set, Tuple, Union,
                    overload)

from . import _ssffilter
from ._common import (Source, Values, _check_choice, _shared_doc, _check_count, _check_read_options,
                      _keep_or_raise, _open_source, _path_of)

if TYPE_CHECKING:
    import pandas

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
IndexCol = Union[None, bool, Hashable, Sequence[Hashable]]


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
    """Header cells as labels: an empty cell (or empty text) keeps its
    column letter, and a repeated label gets ".1", ".2" as pandas.read_csv
    does."""
    labels: List[str] = []
    taken: Set[str] = set()
    for name, letter in zip(names, letters):
        label = name or letter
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

    levels = [[name or letter for name, letter in zip(row, letters)]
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
        frame.set_index(_index_keys(index_col, list(frame.columns)), inplace=True)
    return frame


def _index_keys(index_col: IndexCol, labels: List[Hashable]) -> List[Hashable]:
    """The labels index_col names: labels, or positions among the frame's
    columns; ValueError for one that names no column, TypeError for what
    is neither."""
    keys = index_col if isinstance(index_col, list) else [index_col]
    found: List[Hashable] = []
    for key in keys:
        if isinstance(key, bool) or not isinstance(key, Hashable):
            raise TypeError(f"index_col must be a label, a position, a list of them, None or "
                            f"False, not {key!r}")
        if key in labels:
            found.append(key)
        elif isinstance(key, int):
            if not -len(labels) <= key < len(labels):
                raise ValueError(f"index_col {key} is past the frame's {len(labels)} columns")
            found.append(labels[key])
        else:
            raise ValueError(f"index_col names {key!r}, which the frame lacks "
                             f"(its columns: {labels})")
    return found


def _plan(columns: Optional[str], header: Header, names: Optional[Sequence[Hashable]],
          usecols: UseCols, skiprows: SkipRows, na_values: Any,
          keep_default_na: bool) -> _Plan:
    header_rows = _header_rows(header, names)
    skip_first, skip_rows = _skips(skiprows)
    keep, select = _usecols(usecols, columns)
    return _Plan(header_rows, skip_first, skip_rows, keep, select,
                 _na_set(na_values, keep_default_na))


_Dtype = Literal["numpy", "numpy_nullable"]
_NaValues = Union[None, str, Iterable[str]]


@overload
def read_frame(source: Source, *, chunksize: None = ...,
               **options: Any) -> "pandas.DataFrame": ...


@overload
def read_frame(source: Source, *, chunksize: int,
               **options: Any) -> Iterator["pandas.DataFrame"]: ...


# The overloads take the options as **options, which the function names.
@_shared_doc  # type: ignore[misc]
def read_frame(
        source: Source, *, columns: Optional[str] = None, encoding: str = "cp437",
        max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
        salvage: bool = False, header: Header = None, trim: bool = True,
        nrows: Optional[int] = None, values: Values = "plain",
        names: Optional[Sequence[Hashable]] = None, usecols: UseCols = None,
        skiprows: SkipRows = None, index_col: IndexCol = None, dtype: DType = None,
        na_values: _NaValues = None, keep_default_na: bool = True,
        dtype_backend: _Dtype = "numpy", chunksize: Optional[int] = None
        ) -> Union["pandas.DataFrame", Iterator["pandas.DataFrame"]]:
    """Read a sheet into a DataFrame, with pandas.read_csv's conventions.

    Parameters
    ----------
    @read@
    header : int, list of int, bool, "infer" or None, default None
        The 0-based row (of the rows left after ``skiprows``) whose cells
        label the columns, or a list of rows for a MultiIndex; None for the
        column letters.  True and False are 0 and None; "infer" is 0
        unless ``names`` is given.  Rows above the header are not data; an
        empty header cell keeps its column letter; repeats get ".1", ".2".
    trim : bool, default True
        Drop the empty columns after the last one holding anything, and
        the empty rows after the last such row.
    nrows : int, optional
        Rows of data to read at most.
    values : {"plain", "formatted", "raw"}, default "plain"
        How number cells read: floats with dates and times as such, the
        text a table shows ("$1,234.50"), or the bare float.
    names : list of hashable, optional
        The labels of the columns.
    usecols : str, list of int, list of str or callable, optional
        The columns kept: letters and ranges ("A,C:E"), 0-based positions
        within ``columns``, labels, or a callable on each label.  An entry
        that names no column raises ValueError, as in pandas.
    skiprows : int or list of int, optional
        Rows at the top, or 0-based sheet rows, that are not read.
    index_col : hashable, int or list, optional
        The label or position (or a list of them) of the index.
    dtype : dtype or dict of dtypes, optional
        One dtype for every column or one per label.  What is missing
        stays missing under every dtype (NaN under str, as in read_csv).
    na_values : str or list of str, optional
        Texts that read as missing, besides pandas' own list ("", "NA",
        "N/A", "null", ...).
    keep_default_na : bool, default True
        Whether pandas' own list of missing-value texts applies.
    dtype_backend : {"numpy", "numpy_nullable"}, default "numpy"
        With "numpy_nullable", columns are Int64, Float64 and string.
    chunksize : int, optional
        Return an iterator of DataFrames of this many rows (the index
        running on), read from one open document with bounded memory; every
        chunk has the columns a whole read has (a first walk finds them).

    Returns
    -------
    DataFrame or iterator of DataFrame
        A column of whole numbers with none missing is int64; of other
        numbers float64 (missing NaN); of dates datetime64[ns] (to the
        second; missing NaT; dates outside 1678-2261 make it object); of
        times timedelta64[ns], the time since midnight; anything else
        object (str, float, datetime.datetime, datetime.date,
        datetime.time and None).  The arrays become the frame without a
        copy.

    Raises
    ------
    NotSpreadsheetError
        The source is not an Enable SpreadSheet file.
    DamagedFileError, LimitError
        The file is damaged, or a limit stopped the read (unless
        ``salvage``).
    ModuleError
        No usable filter module.
    OSError
        The system failed to read the file.
    ValueError, TypeError
        A bad argument; ValueError for an index_col or usecols that names
        no column.
    KeyboardInterrupt
        Ctrl-C, promptly, in the middle of a long read.

    See Also
    --------
    open : rows and cells one at a time.
    ssffilter.dask.read_frames : many files as one Dask frame.

    Notes
    -----
    The sheet is read without holding the GIL, so threads read files in
    parallel.

    Examples
    --------
    >>> frame = ssffilter.read_frame("q.ssf", header=0)          # doctest: +SKIP
    >>> frame = ssffilter.read_frame("q.ssf", usecols="A,C:E",
    ...                              dtype={"Qty": "float64"})  # doctest: +SKIP
    >>> for chunk in ssffilter.read_frame("big.ssf", chunksize=100_000):
    ...     total += chunk["Amount"].sum()                       # doctest: +SKIP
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
    reader = _ssffilter.FrameReader(_open_source(source), {
        "columns": columns, "encoding": encoding, "values": values, "max_cells": max_cells,
        "max_seconds": max_seconds, "salvage": salvage, "trim": trim, "keep": plan.keep,
        "skip_first": plan.skip_first, "skip_rows": plan.skip_rows,
        "header_rows": plan.header_rows, "na_values": plan.na_values})
    nullable = dtype_backend == "numpy_nullable"
    path = _path_of(source)
    if chunksize is None:
        try:
            out = reader.read(nrows, True)
        finally:
            reader.close()
        _keep_or_raise(out["result"], path, salvage)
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
        # Every chunk keeps the columns the whole read keeps.
        reader.measure_columns()
        while nrows is None or start < nrows:
            size = chunksize if nrows is None else min(chunksize, nrows - start)
            out = dict(reader.read(size, True))
            if header is None:
                header = out["header"]
            out["header"] = header
            if out["rows"] or start == 0:
                yield make(out, start)
                start += out["rows"]
            _keep_or_raise(out["result"], path, salvage)
            if reader.done:
                return
    finally:
        reader.close()
