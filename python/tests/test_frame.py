"""ssffilter.read_frame: dtypes, header, trim, value styles, ranges, inputs."""

import datetime
import math
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import ssffilter

NaT = pd.NaT


def column(frame, label):
    return [None if (isinstance(v, float) and math.isnan(v)) or v is NaT else v
            for v in frame[label].tolist()]


def test_header_row_gives_labels_and_typed_columns(sheets):
    frame = ssffilter.read_frame(sheets / "table.ssf", header=True)
    assert list(frame.columns) == ["Name", "Amount", "When", "Note", "Time"]
    assert [str(t) for t in frame.dtypes] == ["object", "float64", "datetime64[ns]", "object",
                                              "timedelta64[ns]"]
    assert isinstance(frame.index, pd.RangeIndex) and len(frame) == 4
    assert column(frame, "Name") == ["north", "south", "east", "west"]
    assert column(frame, "Amount") == [1.5, None, 2.25, -3.0]
    assert column(frame, "When") == [pd.Timestamp("2023-03-16"), pd.Timestamp("2023-03-17"),
                                     None, pd.Timestamp("2023-03-18")]
    assert column(frame, "Note") == ["x", 7.0, "y", None]
    assert column(frame, "Time") == [pd.Timedelta(hours=12), None, pd.Timedelta(hours=6), None]


def test_without_header_the_letters_label_and_row_one_is_data(sheets):
    frame = ssffilter.read_frame(sheets / "table.ssf")
    assert list(frame.columns) == ["A", "B", "C", "D", "E"]
    assert len(frame) == 5 and (frame.dtypes == object).all()
    assert frame.iloc[0].tolist() == ["Name", "Amount", "When", "Note", "Time"]


def test_without_trim_every_position_is_kept(sheets):
    frame = ssffilter.read_frame(sheets / "table.ssf", header=True, trim=False)
    assert list(frame.columns) == ["Name", "Amount", "When", "Note", "Time", "F", "G"]
    assert len(frame) == 7  # rows 2 to 8
    assert frame["F"].dtype == np.float64 and frame["F"].isna().all()
    assert frame.iloc[4:].isna().all().all()


@pytest.mark.parametrize("values, dtypes, when", [
    ("raw", ["float64", "float64", "float64"], 45000.0),
    ("formatted", ["object", "object", "object"], "2023-03-16"),
    ("plain", ["float64", "datetime64[ns]", "timedelta64[ns]"], pd.Timestamp("2023-03-16")),
])
def test_value_styles(sheets, values, dtypes, when):
    frame = ssffilter.read_frame(sheets / "table.ssf", header=True, values=values,
                                 columns="B:E")
    assert [str(frame[c].dtype) for c in ("Amount", "When", "Time")] == dtypes
    assert frame["When"][0] == when


def test_times_among_other_values_stay_times(sheets):
    frame = ssffilter.read_frame(sheets / "rules.ssf")
    assert frame["B"].dtype == object
    assert frame["B"][7] == datetime.time(18) and frame["B"][6] == datetime.date(2023, 3, 16)


def test_columns_whose_kind_changes_down_the_rows(sheets):
    frame = ssffilter.read_frame(sheets / "kinds.ssf")
    nan = math.nan
    day = datetime.date(2023, 3, 16)
    expected = {
        "A": [1.5, nan, nan, nan, 2.0],
        "B": [1.5, None, "x", None, nan],
        "C": ["x", None, "y", 2.5, None],
        "D": [None, day, None, "z", 3.0],
        "E": [nan, None, 1.0, None, "w"],
        "F": [None, "t", None, None, day + datetime.timedelta(days=1)],
    }
    same = lambda a, b: a == b or (a != a and b != b)  # noqa: E731 (NaN is NaN here)
    assert list(frame.columns) == list(expected)
    for label, values in expected.items():
        got = frame[label].tolist()
        assert len(got) == len(values) and all(map(same, got, values)), (label, got)
        assert all(type(g) is type(v) for g, v in zip(got, values)), (label, got)
    with ssffilter.open(sheets / "kinds.ssf") as sheet:
        rows = list(sheet.rows())
    for position, label in enumerate("BCDEF"):
        assert all(map(same, frame[label].tolist(), [r[position + 1] for r in rows])), label


def test_dates_beyond_datetime64_stay_dates(sheets):
    frame = ssffilter.read_frame(sheets / "dates.ssf")
    assert frame["A"].dtype == "datetime64[ns]"
    assert frame["A"].tolist() == [pd.Timestamp("2000-01-01"), pd.Timestamp("2023-03-16")]
    assert frame["B"].dtype == object
    assert frame["B"].tolist() == [datetime.date(1600, 1, 1), datetime.date(2000, 1, 1)]


def test_dates_keep_their_time(sheets):
    frame = ssffilter.read_frame(sheets / "datetimes.ssf")
    assert frame["A"].dtype == "datetime64[ns]"
    assert frame["A"].tolist() == [pd.Timestamp("2023-03-16"),
                                   pd.Timestamp("2010-04-17T14:32:40")]
    assert frame["B"].dtype == object  # a time of day beside a date-time
    assert frame["B"].tolist() == [datetime.time(18), datetime.datetime(2010, 4, 17, 18)]
    formatted = ssffilter.read_frame(sheets / "datetimes.ssf", values="formatted")
    assert formatted.values.tolist() == [["2023-03-16", "18:00:00"],
                                         ["2010-04-17", "18:00:00"]]


def test_rules_sheet_frame_matches_rows(sheets):
    # The labels include the text "nan", which pandas' missing-value list holds.
    frame = ssffilter.read_frame(sheets / "rules.ssf", values="formatted", keep_default_na=False)
    with ssffilter.open(sheets / "rules.ssf") as sheet:
        assert frame.values.tolist() == [list(r) for r in sheet.rows(values="formatted")]


def test_number_sheet_of_whole_numbers_is_int64_and_equals_rows(sheets):
    frame = ssffilter.read_frame(sheets / "numbers.ssf")
    assert (frame.dtypes == np.int64).all() and frame.shape == (300, 20)
    with ssffilter.open(sheets / "numbers.ssf") as sheet:
        assert frame.to_numpy().tolist() == [list(r) for r in sheet.rows()]


def test_nrows_and_ranges(sheets):
    frame = ssffilter.read_frame(sheets / "numbers.ssf", columns="C:D", nrows=3)
    assert list(frame.columns) == ["C", "D"]
    assert frame.to_numpy().tolist() == [[1003.0, 1004.0], [2003.0, 2004.0], [3003.0, 3004.0]]
    labels = ssffilter.read_frame(sheets / "table.ssf", header=True, nrows=0, trim=False)
    assert len(labels) == 0 and list(labels.columns)[:2] == ["Name", "Amount"]


def test_texts_and_encodings_in_frames(sheets):
    frame = ssffilter.read_frame(sheets / "texts.ssf")
    assert frame["B"].tolist() == ["caf\u00e9", 'a,b"c\nd']
    assert frame["C"].tolist() == ["Bold", "  padded  "]
    raw = ssffilter.read_frame(sheets / "texts.ssf", encoding="bytes")
    assert raw["B"].tolist() == [b"caf\x82", b'a,b"c\nd']


def test_bytes_input(sheets):
    data = (sheets / "table.ssf").read_bytes()
    pd.testing.assert_frame_equal(ssffilter.read_frame(data, header=True),
                                  ssffilter.read_frame(sheets / "table.ssf", header=True))


# Reads standard input ("-") and says the rows, the growth of the peak
# resident memory (KiB) and, for a sheet that is not one, the message.
# (The peak of this process's own memory, VmHWM: getrusage's maximum is
# inherited across fork from the test's process.)
READ_STDIN = r"""
import ssffilter
def peak_kib():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
before = peak_kib()
try:
    with ssffilter.open("-") as sheet:
        rows = sheet.count_rows()
except ssffilter.Error as error:
    print("error", error)
else:
    print(rows, peak_kib() - before)
"""


@pytest.fixture(scope="module")
def large_sheet(generated):
    """90 MB of numbers."""
    return generated(65535, 60, "numbers")


@pytest.mark.parametrize("how", ["pipe", "file"])
def test_standard_input_is_not_held_in_memory(large_sheet, sheets, how):
    """From a pipe, standard input goes a chunk at a time to a temporary
    file the reader reads by its descriptor; a regular file is read in
    place.  Either way the sheet's bytes are never held in memory."""
    def run(path):
        with open(path, "rb") as f:
            if how == "file":
                return subprocess.run([sys.executable, "-c", READ_STDIN], stdin=f,
                                      capture_output=True, text=True, timeout=120)
            return subprocess.run([sys.executable, "-c", READ_STDIN], input=f.read(),
                                  capture_output=True, timeout=120)
    done = run(large_sheet)
    out = done.stdout if isinstance(done.stdout, str) else done.stdout.decode()
    rows, grown_kib = map(int, out.split())
    assert rows == 65535
    assert grown_kib * 1024 < large_sheet.stat().st_size / 4, (grown_kib, large_sheet.stat())
    other = run(sheets / "not-enable.ssf")
    out = other.stdout if isinstance(other.stdout, str) else other.stdout.decode()
    assert out == "error standard input: not an Enable SpreadSheet file\n"


def test_empty_sheet_gives_an_empty_frame(sheets):
    frame = ssffilter.read_frame(sheets / "blocks.ssf", columns="A", nrows=0)
    assert frame.shape == (0, 0)
    frame = ssffilter.read_frame(sheets / "blocks.ssf")
    assert frame.values.tolist() == [["first", 1.0], ["second", 2.0]]


@pytest.fixture(scope="module")
def many_texts(generated):
    """A mixed sheet of some 100,000 texts (300,000 in the formatted
    style): read_frame's walk pauses several times to make their objects."""
    return generated(5000, 60, "mixed")


@pytest.mark.parametrize("values", ["plain", "formatted"])
def test_texts_made_between_pauses_agree_with_rows(many_texts, values):
    frame = ssffilter.read_frame(many_texts, values=values, keep_default_na=False)
    with ssffilter.open(many_texts) as sheet:
        rows = [list(r) for r in sheet.rows(values=values)]
    assert frame.shape == (5000, 60)
    for label in frame.columns:
        if frame[label].dtype == object:
            position = frame.columns.get_loc(label)
            assert frame[label].tolist() == [r[position] for r in rows], label
    if values == "formatted":  # every column object: chunks cannot differ in dtype
        chunks = ssffilter.read_frame(many_texts, values=values, keep_default_na=False,
                                      chunksize=1700)
        pd.testing.assert_frame_equal(pd.concat(chunks), frame)


def test_equal_texts_share_one_object(many_texts):
    frame = ssffilter.read_frame(many_texts, header=0)
    status = frame["Status"].tolist() + frame["Status 2"].tolist()
    assert len(set(status)) == 5 and len({id(s) for s in status}) == 5
    with ssffilter.open(many_texts) as sheet:
        status = [r[7] for r in sheet.rows()][1:]
    assert len(set(status)) == 5 and len({id(s) for s in status}) == 5
    raw = ssffilter.read_frame(many_texts, header=0, encoding="bytes")["Status"].tolist()
    assert len(set(raw)) == 5 and len({id(s) for s in raw}) == 5
