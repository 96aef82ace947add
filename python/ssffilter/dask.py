"""Many files with Dask: read_frames makes a partition of each file (or of a
few), convert_many a task of each.

    import ssffilter.dask

    frame = ssffilter.dask.read_frames("archive/**/*.ssf", header=True)
    frame.groupby("file")["value"].sum().compute()

    report = ssffilter.dask.convert_many(paths, "out/", format="csv")

Both run on Dask's current scheduler: the local threads (the reads and
conversions release the GIL) or, once a ``distributed.Client`` exists, its
cluster.  ``convert_many`` also takes the client explicitly.  Workers need
the ssffilter package installed and the files at the same paths.
"""

from __future__ import annotations

import glob
import os
import sys
from typing import (TYPE_CHECKING, Any, Collection, Dict, Iterable, List, Literal, Mapping, Optional,
                    Sequence, Set, Tuple, Union)

from . import _ssffilter
from ._common import _catching_salvage
from ._convert import _convert_options
from ._errors import Error
from ._frame import _astype, _header_rows, _is_text_dtype, _labels, _skips
from ._frame import read_frame as _read_frame

if TYPE_CHECKING:
    import dask.dataframe
    import distributed
    import pandas

__all__ = ["convert_many", "expand_paths", "read_frames"]

#: Paths: one path or glob pattern, or any iterable of paths.
Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]

#: The columns of convert_many's report, in order.
REPORT_COLUMNS = ["path", "output", "result", "cells", "seconds", "error"]


def expand_paths(paths: Paths) -> List[str]:
    """The files named: a glob pattern is expanded (sorted, ``**`` recursive),
    a list kept in its order.  ValueError when nothing is named."""
    if isinstance(paths, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(paths))
        found = sorted(glob.glob(path, recursive=True)) if glob.has_magic(path) else [path]
    else:
        found = [os.fsdecode(os.fspath(p)) for p in paths]
    if not found:
        raise ValueError(f"no files match {paths!r}")
    return found


# ---- read_frames ------------------------------------------------------------

#: What a file that fails to read does to read_frames.
OnError = Literal["raise", "skip", "salvage"]

#: The columns of read_frames' report, in order.
READ_REPORT_COLUMNS = ["path", "result", "rows", "error"]


def _null_column(length: int, dtype: Any) -> Any:
    """A column of nulls in the dtype (None in an object column)."""
    import numpy as np
    import pandas as pd

    if dtype == object:
        return np.full(length, None, dtype=object)
    return pd.Series(index=pd.RangeIndex(length), dtype=dtype).array


def _conform(series: "pandas.Series", dtype: Any, path: str, asked: Any) -> Any:
    """A partition's column's array in the dtype of the meta.  Kept when equal, null
    when it holds nothing, widened without loss (int64 to float64, anything
    to object), converted to ``asked`` (the dtype ``dtype=`` gives it, or
    None); any other difference is a conflict between the files, and raises
    naming the file."""
    import numpy as np

    if asked is None:
        if series.dtype == dtype:
            return series.array
        if series.dtype == np.int64 and dtype == np.float64:  # whole numbers: never null
            return series.to_numpy(dtype=np.float64)
    if series.isna().all():
        return _null_column(len(series), dtype)
    lossless = dtype == object or (series.dtype == np.int64 and dtype == np.float64)
    if lossless or asked is not None:
        try:
            return _astype(series, dtype if asked is None else asked).array
        except (TypeError, ValueError) as error:
            raise TypeError(f"{path}: column {series.name!r} holds {series.dtype} values that "
                            f"do not convert to {dtype} ({error})") from None
    raise TypeError(f"{path}: column {series.name!r} holds {series.dtype} where the first "
                    f"file has {dtype}; pass dtype={{{series.name!r}: ...}} to read_frames "
                    "to convert it")


def _layout(frame: "pandas.DataFrame", path: str, meta: "pandas.DataFrame",
            first_row: int, asked: Mapping[str, Any],
            known: Optional[Collection[Any]] = None) -> List[Any]:
    """One file's columns, ``file`` and ``row`` in front, laid out as meta
    (its missing columns null).  known: the columns a file may have (by
    default the meta's; more where the meta is a projection of them).
    The frame's arrays are reused, not copied."""
    import numpy as np

    known = meta.columns if known is None else known
    extra = [name for name in frame.columns if name not in known]
    if extra:
        raise ValueError(f"{path}: column {extra[0]!r} is not in the first file; pass "
                         "meta= (a frame, or the path of a file with every column)")
    length = len(frame)
    columns = dict(frame.items())
    arrays: List[Any] = []
    for name, dtype in meta.dtypes.items():
        if name == "file":  # a sheet's own file or row is file.1 or row.1
            arrays.append(np.full(length, path, dtype=object))
        elif name == "row":
            arrays.append(np.arange(first_row, first_row + length, dtype=np.int64))
        elif name not in columns:
            arrays.append(_null_column(length, dtype))
        else:
            arrays.append(_conform(columns[name], dtype, path, asked.get(name)))
    return arrays


def _joined(parts: Sequence[Tuple[List[Any], "pandas.Index"]],
            meta: "pandas.DataFrame") -> "pandas.DataFrame":
    """A frame of the files' columns laid out one after another: one
    file's over its arrays and its index, several concatenated column by
    column, with a fresh index.  One block per column, in a new frame
    rather than one taking columns by insert, whose warning past 100
    blocks only catch_warnings would silence, and that changes the
    filters of every thread."""
    import numpy as np
    import pandas as pd

    if len(parts) == 1:
        arrays, index = parts[0]
    else:
        arrays = []
        for i, dtype in enumerate(meta.dtypes):
            pieces = [columns[i] for columns, _ in parts]
            if isinstance(dtype, np.dtype):
                arrays.append(np.concatenate([np.asarray(piece) for piece in pieces]))
            else:  # an extension array: pandas unites their dtypes
                arrays.append(pd.concat([pd.Series(piece, copy=False) for piece in pieces],
                                        ignore_index=True).array)
        index = pd.RangeIndex(len(arrays[0]) if arrays else
                              sum(len(index) for _, index in parts))
    frame = pd.DataFrame(dict(enumerate(arrays)), index=index, copy=False)
    frame.columns = meta.columns
    return frame


#: The columns read_frames puts in front of every sheet's.
OWN_COLUMNS = ("file", "row")


def _beside_own(frame: "pandas.DataFrame") -> "pandas.DataFrame":
    """The frame with a column of the sheet's own named file or row
    relabelled as pandas labels a repeat (file.1, row.1, ...), so that it is
    kept beside read_frames' own.  The labels change in place: no copy."""
    labels = list(frame.columns)
    if not any(label in OWN_COLUMNS for label in labels):
        return frame
    taken = set(labels) | set(OWN_COLUMNS)
    for i, label in enumerate(labels):
        if label not in OWN_COLUMNS:
            continue
        n = 1
        while f"{label}.{n}" in taken:
            n += 1
        labels[i] = f"{label}.{n}"
        taken.add(labels[i])
    frame.columns = labels
    return frame


def _failed(path: str, error: BaseException) -> Dict[str, Any]:
    """The report line of a file that gives no rows."""
    if isinstance(error, (TypeError, ValueError)):
        name = "mismatch"  # the file does not fit the meta's layout
    else:
        name = getattr(error, "result", "") or "io-error"
    return {"path": path, "result": name, "rows": 0, "error": str(error)}


def _read(path: str, read: Mapping[str, Any], on_error: str
          ) -> Tuple[Optional["pandas.DataFrame"], Dict[str, Any]]:
    """One file's frame, or None when on_error skips it; and its report line."""
    salvage = on_error == "salvage"
    try:
        with _catching_salvage() as salvaged:
            frame = _read_frame(path, salvage=salvage, **read)
    except (Error, OSError) as error:
        if on_error == "raise":
            raise
        return None, _failed(path, error)
    frame = _beside_own(frame)
    result = "salvaged" if salvaged else "ok"
    return frame, {"path": path, "result": result, "rows": len(frame),
                   "error": str(salvaged[0]) if salvaged else None}


def _numbered_labels(path: str, read: Mapping[str, Any]) -> Dict[Any, int]:
    """The column number of each label a whole read of the file with a
    header gives (read_frame's labels, repeats numbered), from a walk of
    its rows down to the header's alone."""
    skip_first, skip_rows = _skips(read.get("skiprows"))
    reader = _ssffilter.FrameReader(path, {
        "columns": read.get("columns"), "encoding": read.get("encoding", "cp437"),
        "trim": False, "skip_first": skip_first, "skip_rows": skip_rows,
        "header_rows": _header_rows(read.get("header"), None)})
    try:
        out = reader.read(0, False)
    finally:
        reader.close()
    return dict(zip(_labels(out, None), out["numbers"]))


def _projected_read(path: str, read: Mapping[str, Any], wanted: "pandas.Index"
                    ) -> Optional[Dict[str, Any]]:
    """The read options that read only the sheet's columns among
    ``wanted``: the other columns are walked past, never filled.  Labels
    are column letters without a header; with one header row, the file's
    header tells each label's column.  None where neither holds (names=,
    index_col=, several header rows, a sheet's own file or row column),
    or where the header does not read: every column is then read, and the
    unwanted dropped."""
    if read.get("names") is not None or read.get("index_col") not in (None, False):
        return None
    header = _header_rows(read.get("header"), None)
    sheets = [name for name in wanted if name not in OWN_COLUMNS]
    if not header:
        # A list of no positions reads no column, and still counts the rows.
        return dict(read, usecols=",".join(sheets) if sheets else [])
    if len(header) > 1:
        return None
    try:
        numbers = _numbered_labels(path, read)
    except (Error, OSError, ValueError):
        return None
    if any(label in OWN_COLUMNS for label in numbers):
        return None
    # A label this file lacks is a column of nulls, as in a whole read.
    found = sorted((numbers[name], name) for name in sheets if name in numbers)
    letters = ",".join(_ssffilter.column_name(number) for number, _ in found)
    return dict(read, header=header[0], usecols=letters or [],
                names=[name for _, name in found])


class _Partition:
    """Reads a partition's files, each laid out as the meta, one after
    another; their report lines ride in the partition's
    ``attrs["report"]``.  One object for every partition.  Dask's column
    projection gives a copy whose meta holds only the columns a
    computation uses, which it reads alone where it can; known keeps the
    whole layout's columns, which a file may have."""

    def __init__(self, read: Mapping[str, Any], meta: "pandas.DataFrame", on_error: str,
                 asked: Mapping[str, Any], known: Optional[Collection[Any]] = None) -> None:
        self.read, self.meta, self.on_error, self.asked = read, meta, on_error, asked
        self.known = known

    @property
    def columns(self) -> List[Any]:
        """The columns each partition has."""
        return list(self.meta.columns)

    def project_columns(self, columns: Iterable[Any]) -> "_Partition":
        """A reader of only these columns (in the meta's order)."""
        keep = set(columns)
        wanted = self.meta.columns[[name in keep for name in self.meta.columns]]
        known = set(self.meta.columns) if self.known is None else self.known
        return _Partition(self.read, self.meta[wanted], self.on_error,
                          {k: v for k, v in self.asked.items() if k in keep}, known)

    def _read(self, path: str) -> Tuple[Optional["pandas.DataFrame"], Dict[str, Any]]:
        if self.known is None:
            return _read(path, self.read, self.on_error)
        projected = _projected_read(path, self.read, self.meta.columns)
        if projected is not None:
            try:
                return _read(path, projected, self.on_error)
            except ValueError:
                pass  # a column past this file's, or trimmed: read it all, as unprojected
        frame, line = _read(path, self.read, self.on_error)
        if frame is not None:
            # Kept: the columns wanted, and those the layout lacks, which raise.
            frame = frame[[name for name in frame.columns
                           if name in self.meta.columns or name not in self.known]]
        return frame, line

    def __call__(self, paths: Sequence[str]) -> "pandas.DataFrame":
        first_row = _first_row(self.read)
        parts, lines = [], []
        for path in paths:
            frame, line = self._read(path)
            if frame is not None:
                try:
                    parts.append((_layout(frame, path, self.meta, first_row, self.asked,
                                          self.known), frame.index))
                except (TypeError, ValueError) as error:
                    # Under skip and salvage a file that does not fit is
                    # that file's failure, not the whole computation's.
                    if self.on_error == "raise":
                        raise
                    line = _failed(path, error)
            lines.append(line)
        part = _joined(parts, self.meta) if parts else self.meta.copy()
        part.attrs["report"] = lines
        return part


def _lines_of(part: "pandas.DataFrame", starts: Sequence[int],
              partition_info: Optional[Dict[str, Any]] = None) -> "pandas.DataFrame":
    """A partition's lines of the report, indexed by their files' places
    in the list (starts: each partition's first place)."""
    first = starts[partition_info["number"] if partition_info else 0]
    lines = part.attrs["report"]
    return _report(lines).set_axis(range(first, first + len(lines)))


def _report_of(frames: "dask.dataframe.DataFrame",
               starts: Sequence[int]) -> "dask.dataframe.DataFrame":
    """The report: each partition's lines taken where the partition is, so
    that computing the report with the frame reads each file once."""
    meta = _report([])
    report: "dask.dataframe.DataFrame" = frames.map_partitions(  # type: ignore[no-untyped-call]
        _lines_of, starts, meta=meta, enforce_metadata=False,
        align_dataframes=False)
    return report


def _checked_count(name: str, value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    if value < 1:
        raise ValueError(f"{name} must be 1 or more, not {value}")
    return value


def _first_row(read: Mapping[str, Any]) -> int:
    """The 1-based sheet row of a frame's first row (rows skipped at the top
    counted; a list of skipped rows is not)."""
    rows = _header_rows(read.get("header"), read.get("names"))
    skipped = read.get("skiprows")
    top = skipped if isinstance(skipped, int) else 0
    return top + (rows[-1] + 2 if rows else 1)


def _meta_of(frame: "pandas.DataFrame", dtypes: Mapping[str, Any],
             widen: bool) -> "pandas.DataFrame":
    """The empty frame every partition matches: file, row, then the columns.
    With widen, a column of whole numbers is float64, which every other
    file's column of numbers fits, blanks included: the frame's dtypes do
    not depend on which file comes first."""
    import numpy as np
    import pandas as pd

    def kind_of(name: Any, kind: Any) -> Any:
        kind = dtypes.get(name, np.float64 if widen and kind == np.int64 else kind)
        return object if _is_text_dtype(kind) else kind

    kinds: Dict[Any, Any] = {"file": object, "row": "int64"}
    kinds.update((name, kind_of(name, kind)) for name, kind in frame.dtypes.items())
    # A column that dtype= names is one the files may have.
    for name, dtype in dtypes.items():
        kinds.setdefault(name, kind_of(name, dtype))
    arrays = {i: pd.array([], dtype=kind) for i, kind in enumerate(kinds.values())}
    meta = pd.DataFrame(arrays, copy=False)
    meta.columns = pd.Index(list(kinds))
    return meta


#: The first rows of the first file that the meta is taken from.
META_ROWS = 1_000


def _sample(path: str, read: Mapping[str, Any], choosing: str
            ) -> Optional["pandas.DataFrame"]:
    """What the meta is taken from: the file's first META_ROWS rows when
    each column holds a value in them; else (a column that may be
    trimmed, or whose values come later) the whole file.  None when the
    file does not read."""
    frame, _ = _read(path, dict(read, nrows=META_ROWS, trim=False), choosing)
    if frame is None:
        return None
    if len(frame) < META_ROWS or read.get("nrows") is not None or \
            not frame.notna().any().all():
        frame, _ = _read(path, read, choosing)
    return frame


def _infer_meta(paths: Sequence[str], read: Mapping[str, Any], on_error: str,
                dtype: Any, widen: bool) -> "pandas.DataFrame":
    """The meta from the first file that reads (on the client; the others
    are only opened by their partitions).  With widen, from that file's
    first rows (see _sample); else from all of it."""
    # A file that fails here fails (or is skipped) in its partition too.
    choosing = "salvage" if on_error == "salvage" else "skip"
    for path in paths:
        frame = _sample(path, read, choosing) if widen else _read(path, read, choosing)[0]
        if frame is not None:
            dtypes = (dtype if isinstance(dtype, Mapping) else {} if dtype is None
                      else {name: dtype for name in frame.columns})
            return _meta_of(frame, dtypes, widen)
    raise ValueError(f"none of the {len(paths)} files reads as a sheet")


#: The bytes of files a partition holds by default, at most: a frame
#: takes a third to all of its file's size, so some 40-128 MiB of frame.
PARTITION_BYTES = 128 * 2**20

#: Partitions for each thread of the scheduler, at least, where the files
#: are enough: the threads then end at about the same time, a slow file or
#: a busy worker holding the others up little.
PARTITIONS_PER_THREAD = 4


def _threads() -> int:
    """The threads that compute: the current distributed client's, else
    the local scheduler's."""
    import dask

    if "distributed" in sys.modules:  # else there is no client, nor a need to import it
        from distributed import default_client

        try:
            client = default_client()  # type: ignore[no-untyped-call]
            return max(1, int(sum(client.nthreads().values())))
        except ValueError:  # no client
            pass
    return int(dask.config.get("num_workers", None) or dask.system.CPU_COUNT)


def _grouped(paths: Sequence[str], sizes: Sequence[int], files_per_partition: Optional[int],
             bytes_per_partition: int) -> List[List[str]]:
    """Consecutive files a partition each: files_per_partition of them, or
    groups of about equal bytes, as many as hold at most
    bytes_per_partition each and at least PARTITIONS_PER_THREAD for each
    thread (fewer only where there are fewer files)."""
    if files_per_partition is not None:
        return [list(paths[i:i + files_per_partition])
                for i in range(0, len(paths), files_per_partition)]
    total = sum(sizes)
    count = min(len(paths), max(-(-total // bytes_per_partition),
                                _threads() * PARTITIONS_PER_THREAD))
    groups: List[List[str]] = []
    below, last = 0, -1  # the bytes of the files before this one; its group's number
    for path, size in zip(paths, sizes):
        size += 1  # a file of no bytes (or none) is a file too
        # A file goes to the group its middle byte falls in.
        group = (2 * below + size) * count // (2 * (total + len(paths)))
        below += size
        if group <= last:
            groups[-1].append(path)
        else:
            groups.append([path])
            last = group
    return groups


def _identity(path: str) -> Optional[Tuple[int, int, int, int]]:
    """What tells a file's contents apart from another time's: device,
    inode, size and modification time (ns); None for a file that is not
    there."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def _report(lines: Sequence[Dict[str, Any]]) -> "pandas.DataFrame":
    import pandas as pd

    return pd.DataFrame(list(lines), columns=READ_REPORT_COLUMNS).astype({"rows": "int64"})


def read_frames(paths: Paths, *, columns: Optional[str] = None, header: Any = None,
                trim: bool = True, encoding: str = "cp437", values: str = "plain",
                max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
                dtype: Any = None,
                meta: Union[None, "pandas.DataFrame", str, "os.PathLike[str]"] = None,
                on_error: OnError = "raise", files_per_partition: Optional[int] = None,
                bytes_per_partition: int = PARTITION_BYTES, **options: Any) -> "dask.dataframe.DataFrame":
    """Read many sheets as one dask.dataframe, a partition per few files.

    Every partition begins with ``file`` (the path) and ``row`` (the 1-based
    sheet row), then the sheet's columns as ``ssffilter.read_frame`` gives
    them, over read_frame's arrays without a copy (one block per column); a
    sheet's own column named file or row is labelled ``file.1`` or
    ``row.1``, as pandas labels a repeat.  Each file is read on a worker by
    its partition's task, into which Dask fuses what the computation does
    to it next.  Partitions are keyed by each file's identity (device,
    inode, size, modification time): a changed file is read again.

    Parameters
    ----------
    paths : str, path object or iterable of them
        One path or glob pattern (``**`` recursive), or a list of paths.
    columns, header, trim, encoding, values, max_cells, max_seconds
        As for ``read_frame``.
    dtype : dtype or dict of dtypes, optional
        One dtype for every column of the sheets, or one per label, as for
        read_frame; a file's column is converted to it.  A column it names
        that the first file lacks joins the meta.
    meta : DataFrame, str or path object, optional
        The layout and dtypes every partition has: an empty frame, or the
        path of a file to take them from.  Without it, they come from the
        first file that reads (on the client), with its columns of whole
        numbers as float64, since another file may have a blank there.
        They are taken from that file's first rows (1,000) where each
        column holds something, else from all of it; a column whose later
        rows hold other values (texts below numbers) raises TypeError
        when computed, until ``dtype`` or ``meta`` names it.
    on_error : {"raise", "skip", "salvage"}, default "raise"
        What a failing file does: raise when its partition is computed,
        give no rows, or (salvage) give what a damaged or limited read
        delivered, other failures giving no rows.
    files_per_partition : int, optional
        Consecutive files read into each partition, then concatenated
        with a fresh index.  By default, as many consecutive files as
        hold ``bytes_per_partition`` between them, and fewer where that
        would leave the scheduler's threads under three partitions each.
    bytes_per_partition : int, default 128 MiB
        The most bytes of files a partition reads, unless one file has
        more (a frame takes about a third to all of its file's size).
        Each partition costs Dask a task to schedule and a result to
        gather, about a millisecond apiece, so small files read faster a
        few to a partition.
    **options
        read_frame's other keywords (names, usecols, skiprows, nrows,
        na_values, ...), passed to every file's read; ``usecols`` reads
        only those columns.  A computation that uses some columns alone
        (``frame[["A", "B"]].sum()``) has each partition read only those
        (with names=, index_col= or several header rows, read all and
        drop the others); a file's columns that are not read are not
        checked against the meta.

    Returns
    -------
    dask.dataframe.DataFrame
        Its ``attrs["report"]`` is a dask.dataframe with one row per file,
        indexed by its place in the list: path, result ("ok", "salvaged",
        "mismatch" or the failure's name, such as "damaged") , rows and
        error.  Compute it with the frame
        (``dask.compute(frame, frame.attrs["report"])``) to read each file
        once.  Each partition carries its files' lines, a list of dicts, in
        its pandas ``attrs["report"]``.

    Raises
    ------
    ValueError
        No file named, none that reads, a bad ``on_error``; when computed,
        a file's column that the meta lacks.
    TypeError
        ``salvage=`` (use on_error); when computed, a column whose dtype
        differs from the meta's, naming the file and the column, unless
        ``dtype`` names it or the change loses nothing (int64 to float64,
        anything to object).  Under skip and salvage such a file gives no
        rows and is reported as "mismatch".

    Examples
    --------
    >>> frame = ssffilter.dask.read_frames("archive/**/*.ssf", header=0)  # doctest: +SKIP
    >>> frame.groupby("file")["value"].sum().compute()                    # doctest: +SKIP
    >>> frame, report = dask.compute(frame, frame.attrs["report"])       # doctest: +SKIP
    """
    import dask
    import dask.dataframe as dd
    import pandas as pd

    if on_error not in ("raise", "skip", "salvage"):
        raise ValueError(f"on_error must be 'raise', 'skip' or 'salvage', not {on_error!r}")
    if "salvage" in options:
        raise TypeError("read_frames takes on_error='salvage' rather than salvage=")
    if files_per_partition is not None:
        _checked_count("files_per_partition", files_per_partition)
    _checked_count("bytes_per_partition", bytes_per_partition)
    found = expand_paths(paths)
    read: Dict[str, Any] = dict(options, columns=columns, header=header, trim=trim,
                                encoding=encoding, values=values, max_cells=max_cells,
                                max_seconds=max_seconds)
    if meta is None:
        layout = _infer_meta(found, read, on_error, dtype, widen=True)
    elif isinstance(meta, pd.DataFrame):
        layout = meta
    else:
        layout = _infer_meta([os.fsdecode(os.fspath(meta))], read, "raise", dtype, widen=False)
    # One dtype is the dtype of every column of the sheets.
    asked: Dict[Any, Any] = (dict(dtype) if isinstance(dtype, Mapping) else {} if dtype is None
                             else {name: dtype for name in layout.columns[len(OWN_COLUMNS):]})
    # Each file's identity is part of the token, as in Dask's own readers:
    # a file changed since an earlier frame gets new keys, never the
    # earlier frame's persisted partitions.
    identities = [_identity(path) for path in found]
    groups = _grouped(found, [i[2] if i else 0 for i in identities], files_per_partition,
                      bytes_per_partition)
    starts = [0]
    for group in groups[:-1]:
        starts.append(starts[-1] + len(group))
    token = dask.base.tokenize(  # type: ignore[no-untyped-call]
        groups, identities, read, layout, on_error, asked)
    frames = dd.from_map(  # type: ignore[no-untyped-call]
        _Partition(read, layout, on_error, asked), groups, meta=layout, label="read-frames",
        enforce_metadata=False, token=token)
    assert isinstance(frames, dd.DataFrame)  # meta is a frame
    frames.attrs["report"] = _report_of(frames, starts)
    return frames


# ---- convert_many -----------------------------------------------------------

def _output_names(paths: Sequence[str], out_dir: str, extension: str) -> List[str]:
    """DIR/<name>.<ext> per input; a name already taken (by an earlier
    output or by an input) gets "-2", "-3" before the extension."""
    inputs = {os.path.realpath(p) for p in paths}
    taken: Set[str] = set()
    outputs = []
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0] or "sheet"
        candidate, n = os.path.join(out_dir, f"{stem}.{extension}"), 1
        while candidate in taken or os.path.realpath(candidate) in inputs:
            n += 1
            candidate = os.path.join(out_dir, f"{stem}-{n}.{extension}")
        taken.add(candidate)
        outputs.append(candidate)
    return outputs


def _convert_one(path: str, output: str, format: str,
                 options: Mapping[str, Any]) -> Dict[str, Any]:
    """Converts one file; its report line (failures are reported, not raised)."""
    out = _ssffilter.convert_file(path, output, format, _convert_options(options))
    code, name, message, _ = out["result"]
    start, end = out["walk"]
    return {"path": path, "output": output if out["kept"] else None, "result": name,
            "cells": out["cells"], "seconds": (end - start) / 1e9,
            "error": message if code else None}


def convert_many(paths: Paths, out_dir: Union[str, "os.PathLike[str]"], *, format: str = "csv",
                 client: Optional["distributed.Client"] = None,
                 **options: Any) -> "pandas.DataFrame":
    """Convert each file to ``out_dir/<name>.<ext>``, a task per file.

    Parameters
    ----------
    paths : str, path object or iterable of them
        One path or glob pattern, or a list of paths.
    out_dir : str or path object
        Where the outputs go (made if need be); a name already taken, by
        an earlier output or an input, gets "-2", "-3" before the
        extension.
    format : str, default "csv"
        One of ``ssffilter.formats()``.
    client : distributed.Client, optional
        The cluster the tasks run on; else Dask's current scheduler.
    **options
        As for ``ssffilter.convert``.

    Returns
    -------
    pandas.DataFrame
        The report, one row per file in input order: path, output (None
        for a file that left none), result ("ok" or the failure's name,
        such as "damaged", "not-enable", "io-error", "limit-reached"),
        cells, seconds and error (its message).  A failing file never
        stops the others.

    Raises
    ------
    ValueError
        No file named, or an unknown format.

    Examples
    --------
    >>> report = ssffilter.dask.convert_many("in/*.ssf", "out/")  # doctest: +SKIP
    >>> report[report["result"] != "ok"]                           # doctest: +SKIP
    """
    import dask
    import pandas as pd

    found = expand_paths(paths)
    directory = os.fsdecode(os.fspath(out_dir))
    os.makedirs(directory, exist_ok=True)
    outputs = _output_names(found, directory, _ssffilter.extension(format))
    if client is not None:
        futures = client.map(  # type: ignore[no-untyped-call]
            _convert_one, found, outputs, format=format, options=options, pure=False)
        lines = client.gather(futures)  # type: ignore[no-untyped-call]
    else:
        tasks = [dask.delayed(_convert_one, pure=False)(p, o, format, options)
                 for p, o in zip(found, outputs)]
        lines = dask.compute(*tasks)  # type: ignore[no-untyped-call]
    report = pd.DataFrame(list(lines), columns=REPORT_COLUMNS)
    return report.astype({"cells": "int64", "seconds": "float64"})
