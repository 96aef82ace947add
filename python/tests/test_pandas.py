"""read_frame follows pandas.read_csv's conventions: header, skiprows,
nrows, usecols, names, index_col, dtype, missing values, integer columns,
nullable dtypes and chunks; frames are made without copying the arrays."""

import numpy as np
import pandas as pd
import pytest

import ssffilter

REPORT_ITEMS = ["bolt", "nut", "washer", "pin"]


@pytest.mark.parametrize("header, labels, first", [
    (3, ["Item", "Qty", "Price"], "bolt"),          # the fourth row holds the names
    (0, ["Stock report", "B", "C"], None),          # row 0 labels; row 1 is data
    (True, ["Stock report", "B", "C"], None),
    (None, ["A", "B", "C"], "Stock report"),
    (False, ["A", "B", "C"], "Stock report"),
    ("infer", ["Stock report", "B", "C"], None),
])
def test_header_is_a_row_number(sheets, header, labels, first):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=header)
    assert list(frame.columns) == labels
    value = frame.iloc[0, 0]
    assert (value if isinstance(value, str) else None) == first


def test_rows_above_the_header_are_skipped(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3)
    assert frame["Item"].tolist() == REPORT_ITEMS and len(frame) == 4
    assert isinstance(frame.index, pd.RangeIndex) and frame.index[0] == 0


def test_multi_row_header_and_skiprows(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=[0, 1], skiprows=[0, 1])
    # Rows 0 and 1 skipped: "as counted" and the names make a two-row header.
    assert isinstance(frame.columns, pd.MultiIndex)
    assert list(frame.columns) == [("as counted", "Item"), ("B", "Qty"), ("C", "Price")]
    skipped = ssffilter.read_frame(sheets / "report.ssf", skiprows=3, header=0)
    assert list(skipped.columns) == ["Item", "Qty", "Price"] and len(skipped) == 4


@pytest.mark.parametrize("usecols, labels", [
    ("A,C", ["Item", "Price"]),
    ("B:C", ["Qty", "Price"]),
    ([0, 2], ["Item", "Price"]),
    (["Qty"], ["Qty"]),
    (lambda label: label.startswith("P"), ["Price"]),
])
def test_usecols(sheets, usecols, labels):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3, usecols=usecols)
    assert list(frame.columns) == labels and len(frame) == 4


def test_usecols_positions_count_within_columns(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3, columns="B:C", usecols=[0])
    assert list(frame.columns) == ["Qty"]
    assert frame["Qty"].tolist() == [10, 20, 30, 40]


@pytest.mark.parametrize("usecols, columns, match", [
    (["Qty", "Cost"], None, r"Usecols do not match columns.*\['Cost'\]"),  # a typo
    (["qty"], None, r"Usecols do not match columns.*\['qty'\]"),
    ([3], None, r"outside the columns read \(A:C\): D"),  # past the sheet
    ([1, 2], "B:C", r"outside the columns read \(B:C\): D"),  # past columns=
    ("A,E", None, r"outside the columns read \(A:C\): E"),
])
def test_usecols_that_name_nothing_raise(sheets, usecols, columns, match):
    """As pandas.read_csv: a usecols entry that names no column is an
    error, not a frame without it."""
    with pytest.raises(ValueError, match=match):
        ssffilter.read_frame(sheets / "report.ssf", header=3, usecols=usecols, columns=columns)
    if columns is None:
        with pytest.raises(ValueError, match=match):
            next(ssffilter.read_frame(sheets / "report.ssf", header=3, usecols=usecols,
                                      chunksize=2))


def test_nrows_names_index_col_and_dtype(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3, nrows=2,
                                 names=["item", "qty", "price"], index_col="item",
                                 dtype={"qty": "float32"})
    assert frame.index.tolist() == ["bolt", "nut"] and list(frame.columns) == ["qty", "price"]
    assert frame["qty"].dtype == np.float32 and frame["qty"].tolist() == [10.0, 20.0]
    by_position = ssffilter.read_frame(sheets / "report.ssf", header=3, index_col=0)
    assert by_position.index.name == "Item"


@pytest.mark.parametrize("dtype", [str, "str", {"Amount": str, "When": str, "Note": str,
                                                 "Time": str}])
def test_missing_stays_missing_under_dtype_str(sheets, dtype):
    """As read_csv(dtype=str): values become texts, missing ones stay NaN;
    a time reads as its time of day."""
    frame = ssffilter.read_frame(sheets / "table.ssf", header=True, dtype=dtype)
    assert frame["Amount"][0] == "1.5" and pd.isna(frame["Amount"][1])
    for label in ("Amount", "When", "Note", "Time"):
        plain = ssffilter.read_frame(sheets / "table.ssf", header=True)[label]
        assert frame[label].isna().tolist() == plain.isna().tolist(), label
        assert all(isinstance(v, str) for v in frame[label].dropna()), label
    assert frame["When"][0] == "2023-03-16" and frame["Note"][0] == "x"
    assert frame["Time"].fillna("-").tolist() == ["12:00:00", "-", "06:00:00", "-"]


def test_empty_header_cells_keep_their_letters(sheets):
    for chunksize in (None, 1):
        frame = ssffilter.read_frame(sheets / "blank-header.ssf", header=0, chunksize=chunksize)
        frame = frame if chunksize is None else next(frame)
        assert list(frame.columns) == ["id", "B", "C", "x"]
    multi = ssffilter.read_frame(sheets / "blank-header.ssf", header=[0, 1])
    assert list(multi.columns) == [("id", "1"), ("B", "2"), ("C", "3"), ("x", "4")]


@pytest.mark.parametrize("index_col, error", [
    ("Cost", ValueError),   # names no column
    (7, ValueError),        # past the columns
    (["Item", 9], ValueError),
    (True, TypeError),
    ({"Item"}, TypeError),
])
def test_index_col_that_names_nothing_raises_value_error_or_type_error(sheets, index_col,
                                                                        error):
    with pytest.raises(error, match="index_col"):
        ssffilter.read_frame(sheets / "report.ssf", header=3, index_col=index_col)


def test_missing_value_texts(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3)
    assert frame["Price"].dtype == np.float64  # "n/a" is missing, as read_csv reads it
    assert frame["Price"].isna().tolist() == [False, False, True, False]
    kept = ssffilter.read_frame(sheets / "report.ssf", header=3, keep_default_na=False)
    assert kept["Price"].dtype == object and kept["Price"][2] == "n/a"
    extra = ssffilter.read_frame(sheets / "report.ssf", header=3, na_values=["nut"])
    assert extra["Item"].isna().tolist() == [False, True, False, False]


def test_whole_number_columns_are_int64(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3)
    assert frame["Qty"].dtype == np.int64 and frame["Qty"].tolist() == [10, 20, 30, 40]
    table = ssffilter.read_frame(sheets / "table.ssf", header=True)
    assert table["Amount"].dtype == np.float64  # 1.5 is not whole


def test_nullable_backend(sheets):
    frame = ssffilter.read_frame(sheets / "report.ssf", header=3,
                                 dtype_backend="numpy_nullable")
    assert [str(t) for t in frame.dtypes] == ["string", "Int64", "Float64"]
    assert frame["Price"].isna().tolist() == [False, False, True, False]
    table = ssffilter.read_frame(sheets / "table.ssf", header=True, usecols=["Note"],
                                 dtype_backend="numpy_nullable")
    assert table["Note"].dtype == object  # a mixed column stays object


def test_chunks_equal_the_whole_frame(sheets):
    whole = ssffilter.read_frame(sheets / "big.ssf", trim=False)
    chunks = list(ssffilter.read_frame(sheets / "big.ssf", chunksize=1500))
    assert [len(c) for c in chunks] == [1500, 1500, 1000]
    pd.testing.assert_frame_equal(pd.concat(chunks), whole)
    # table.ssf's two empty columns at the end are dropped by every chunk,
    # as by the whole read.
    for name, options in (("table.ssf", {"header": 0}), ("report.ssf", {"header": 3})):
        whole = ssffilter.read_frame(sheets / name, **options)
        chunks = list(ssffilter.read_frame(sheets / name, chunksize=2, **options))
        assert [list(c.columns) for c in chunks] == [list(whole.columns)] * len(chunks)
        pd.testing.assert_frame_equal(pd.concat(chunks), whole, check_dtype=False)
    header = list(ssffilter.read_frame(sheets / "report.ssf", header=3, chunksize=3, nrows=5))
    assert [list(c.columns) for c in header] == [["Item", "Qty", "Price"]] * 2
    assert [c.index.tolist() for c in header] == [[0, 1, 2], [3]]


def test_the_frame_holds_the_extensions_arrays_without_a_copy(sheets):
    frame = ssffilter.read_frame(sheets / "big.ssf")
    for label in ("A", "CV"):
        array = frame[label].to_numpy()
        while isinstance(array, np.ndarray) and array.base is not None:
            array = array.base
        # The buffer the walk filled, owned through a capsule; a copy
        # into a pandas block would own its data.
        assert type(array).__name__ == "PyCapsule", label


def test_sheet_iterates_rows_and_counts_them_by_a_walk(sheets):
    with ssffilter.open(sheets / "numbers.ssf") as sheet:
        assert not hasattr(sheet, "__len__")
        assert sheet.count_rows() == 300
        assert next(iter(sheet)) == tuple(1000.0 + c for c in range(1, 21))
        assert sum(1 for _ in sheet) == 299  # count_rows did not move it
    assert ssffilter.__version__.count(".") == 1
