"""Many files with Dask: one partition, or one task, per file.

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
from typing import (TYPE_CHECKING, Any, Dict, Iterable, List, Mapping, Optional, Sequence,
                    Union)

from . import DamagedFileError, LimitError, _errors, _ssffilter
from . import read_frame as _read_frame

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

def _labels(path: str, read: Mapping[str, Any]) -> List[str]:
    """The column labels of a sheet as read_frame gives them, every column of
    the range kept: the union of the frames is made of these."""
    options = dict(read, trim=False, nrows=0)
    return list(_read_frame(path, **options).columns)


def _null_column(index: "pandas.Index", dtype: Any) -> "pandas.Series":
    import pandas as pd

    if dtype == object:
        return pd.Series([None] * len(index), index=index, dtype=object)
    return pd.Series(index=index, dtype=dtype)


def _conform(series: "pandas.Series", dtype: Any, path: str) -> "pandas.Series":
    """A partition's column in the dtype of the meta: kept when equal, null
    when it holds nothing, else converted (object always works)."""
    if series.dtype == dtype:
        return series
    if series.isna().all():
        return _null_column(series.index, dtype)
    try:
        return series.astype(dtype)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{path}: column {series.name!r} holds {series.dtype} values that do "
                        f"not convert to {dtype} ({error}); pass dtypes={{{series.name!r}: "
                        f"object}} to read_frames") from None


def _partition(path: str, read: Mapping[str, Any], meta: "pandas.DataFrame") -> "pandas.DataFrame":
    """One file as a partition: its frame with ``file`` and ``row`` in front,
    laid out as meta (missing columns null)."""
    import pandas as pd

    frame = _read_frame(path, **read)
    first_row = 2 if read.get("header") else 1
    columns: Dict[str, Any] = {
        "file": pd.Series([path] * len(frame), index=frame.index, dtype=object),
        "row": pd.Series(frame.index + first_row, index=frame.index, dtype="int64"),
    }
    for name in meta.columns[2:]:
        dtype = meta.dtypes[name]
        if name in frame.columns:
            columns[name] = _conform(frame[name], dtype, path)
        else:
            columns[name] = _null_column(frame.index, dtype)
    return pd.DataFrame(columns, index=frame.index)


def _infer_meta(paths: Sequence[str], read: Mapping[str, Any], sample: int,
                dtypes: Mapping[str, Any]) -> "pandas.DataFrame":
    """The empty frame every partition matches: file and row, then the union
    of the sheets' columns in order of first appearance, with the dtypes of
    the sample files (object where they disagree or hold nothing)."""
    import dask
    import pandas as pd

    labels = dask.compute(*[dask.delayed(_labels)(p, read) for p in paths])
    union = list(dict.fromkeys(label for sheet in labels for label in sheet))
    samples = dask.compute(*[dask.delayed(_read_frame)(p, **read) for p in paths[:sample]])
    chosen: Dict[str, Any] = {}
    for name in union:
        seen = {frame[name].dtype for frame in samples
                if name in frame.columns and not frame[name].isna().all()}
        chosen[name] = seen.pop() if len(seen) == 1 else object
    chosen.update(dtypes)
    meta = {"file": pd.Series([], dtype=object), "row": pd.Series([], dtype="int64")}
    meta.update({name: pd.Series([], dtype=chosen[name]) for name in union})
    return pd.DataFrame(meta)


def read_frames(paths: Paths, columns: Optional[str] = None, header: bool = False,
                trim: bool = True, encoding: str = "cp437", values: str = "plain",
                max_cells: Optional[int] = None, max_seconds: Optional[float] = None,
                dtypes: Optional[Mapping[str, Any]] = None, sample: int = 1,
                meta: Optional["pandas.DataFrame"] = None) -> "dask.dataframe.DataFrame":
    """Reads many sheets as one dask.dataframe, one partition per file.

    Every partition begins with ``file`` (the path) and ``row`` (the 1-based
    row in the file), followed by the union of the sheets' columns (labels
    as ``ssffilter.read_frame`` gives them); a column a sheet lacks is null
    there.  Dtypes come from the first ``sample`` files (object where they
    disagree or hold nothing); ``dtypes`` overrides them per column, and a
    partition whose column does not convert raises TypeError naming the
    file.  Finding the union opens every file once (as Dask tasks); pass
    ``meta`` (an empty frame of the partitions' layout) to skip that.  The
    other arguments are read_frame's.  A file that fails raises its error
    when the partition is computed.
    """
    import dask
    import dask.dataframe as dd

    found = expand_paths(paths)
    read = dict(columns=columns, header=header, trim=trim, encoding=encoding, values=values,
                max_cells=max_cells, max_seconds=max_seconds)
    if meta is None:
        meta = _infer_meta(found, read, max(sample, 0), dtypes or {})
    parts = [dask.delayed(_partition)(path, read, meta) for path in found]
    return dd.from_delayed(parts, meta=meta)


# ---- convert_many -----------------------------------------------------------

def _output_names(paths: Sequence[str], out_dir: str, extension: str) -> List[str]:
    """DIR/<name>.<ext> per input; a name already taken (by an earlier
    output or by an input) gets "-2", "-3" before the extension."""
    inputs = {os.path.realpath(p) for p in paths}
    taken: set = set()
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
    out = _ssffilter.convert_file(path, output, format, **options)
    code, name, message, _ = out["result"]
    start, end = out["walk"]
    # Salvage keeps the output of a damaged or limited file, as convert does.
    written = code == 0 or (bool(options.get("salvage")) and isinstance(
        _errors.make(code, name, message, path), (DamagedFileError, LimitError)))
    return {"path": path, "output": output if written else None, "result": name,
            "cells": out["cells"], "seconds": (end - start) / 1e9,
            "error": message if code else None}


def convert_many(paths: Paths, out_dir: Union[str, "os.PathLike[str]"], format: str = "csv",
                 client: Optional["distributed.Client"] = None,
                 **options: Any) -> "pandas.DataFrame":
    """Converts each file to ``out_dir/<name>.<ext>``, one task per file, and
    returns the report: a pandas.DataFrame with one row per file, in input
    order (path, output, result, cells, seconds, error).

    ``result`` is "ok" or the failure's name ("damaged", "not-enable",
    "io-error", "limit-reached", ...) and ``error`` its message; a failing
    file leaves no output (``output`` is None) and never stops the others.  The tasks run on
    ``client`` when given (a ``distributed.Client``), else on Dask's current
    scheduler.  Options as for ``ssffilter.convert``.
    """
    import dask
    import pandas as pd

    found = expand_paths(paths)
    directory = os.fsdecode(os.fspath(out_dir))
    os.makedirs(directory, exist_ok=True)
    outputs = _output_names(found, directory, _ssffilter.extension(format))
    if client is not None:
        futures = client.map(_convert_one, found, outputs, format=format, options=options,
                             pure=False)
        lines = client.gather(futures)
    else:
        tasks = [dask.delayed(_convert_one, pure=False)(p, o, format, options)
                 for p, o in zip(found, outputs)]
        lines = dask.compute(*tasks)
    report = pd.DataFrame(list(lines), columns=REPORT_COLUMNS)
    return report.astype({"cells": "int64", "seconds": "float64"})
