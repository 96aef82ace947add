"""Sheets through ssffilter.open: rows and cells against the rendering rules,
encodings, column ranges, bookmarks and the inputs a sheet is read from."""

import datetime
import io
import math
import struct

import pytest

import ssffilter
from conftest import run_python

# rules.ssf: label, then how the number reads under plain, formatted and
# raw values.
RULES = [
    ("general", 1234.5, "1234.5", 1234.5),
    ("fixed", 3.14159, "3.14", 3.14159),
    ("currency", -1234.5, "-$1,234.50", -1234.5),
    ("grouped", 1234567.891, "1,234,567.89", 1234567.891),
    ("scientific%", 0.124, "1.2E+01%", 0.124),
    ("grouped%", 0.125, "12.5%", 0.125),
    ("date", datetime.date(2023, 3, 16), "2023-03-16", 45000.0),
    ("time", datetime.time(18, 0, 0), "18:00:00", 0.75),
    ("far date", 1e7, "10000000", 1e7),
    ("nan", math.nan, "NaN", math.nan),
    ("infinity", math.inf, "Infinity", math.inf),
    ("-infinity", -math.inf, "-Infinity", -math.inf),
    ("default", 0.1, "0.1", 0.1),
    ("formula", 42.0, "42", 42.0),
    ("formula text", "Closed", "Closed", "Closed"),
]


def same(a, b) -> bool:
    """Equal, NaN included, and of the same type."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a):
        return math.isnan(b)
    return type(a) is type(b) and a == b


@pytest.mark.parametrize("values, column", [("plain", 1), ("formatted", 2), ("raw", 3)])
def test_rows_follow_the_rendering_rules(sheets, values, column):
    with ssffilter.open(sheets / "rules.ssf") as sheet:
        rows = list(sheet.rows(values=values))
    assert [row[0] for row in rows] == [case[0] for case in RULES]
    for row, case in zip(rows, RULES):
        assert same(row[1], case[column]), (case[0], row[1], case[column])


def test_dates_keep_their_time_and_times_their_day(sheets):
    with ssffilter.open(sheets / "datetimes.ssf") as sheet:
        rows = list(sheet.rows())
    expected = [(datetime.date(2023, 3, 16), datetime.time(18)),
                (datetime.datetime(2010, 4, 17, 14, 32, 40), datetime.datetime(2010, 4, 17, 18))]
    assert len(rows) == len(expected)
    for row, want in zip(rows, expected):
        assert all(same(a, b) for a, b in zip(row, want)), (row, want)


def test_sheet_describes_version_and_columns(sheets):
    with ssffilter.open(sheets / "rules.ssf") as sheet:
        assert sheet.version == 50
        assert sheet.columns == [("A", 12), ("B", 14)]
        assert sheet.columns[0].name == "A" and sheet.columns[1].width == 14
        assert sheet.name == str(sheets / "rules.ssf")
    with ssffilter.open(sheets / "early.ssf") as sheet:
        assert sheet.version == 48
        assert list(sheet.rows()) == [("early", 48.0)]


def test_cells_carry_the_module_metadata(sheets):
    with ssffilter.open(sheets / "rules.ssf") as sheet:
        cells = {c.row: c for c in sheet.cells() if c.column == 2}
    general, currency, percent, date, time = cells[1], cells[3], cells[5], cells[7], cells[8]
    assert (general.kind, general.display, general.flags, general.alignment) == ("number", 0, 0, 3)
    assert general.stored == struct.pack("<d", 1234.5)
    assert (currency.display, currency.precision, currency.text) == (3, 2, "-$1,234.50")
    assert (percent.display, percent.flags & 0x8, percent.text) == (1, 0x8, "1.2E+01%")
    assert (date.display, date.value, date.text) == (6, datetime.date(2023, 3, 16), "2023-03-16")
    assert (time.display, time.value) == (7, datetime.time(18))
    label = next(iter(ssffilter.open(sheets / "rules.ssf").cells()))
    assert (label.row, label.column, label.block, label.kind) == (1, 1, 0, "text")
    assert (label.text, label.value, label.stored, label.display) == ("general", "general",
                                                                     b"general", None)


def test_texts_decoded_with_attributes_and_alignment(sheets):
    with ssffilter.open(sheets / "texts.ssf") as sheet:
        cells = list(sheet.cells())
    by_place = {(c.row, c.column): c for c in cells}
    assert by_place[1, 2].value == "caf\u00e9"
    bold = by_place[1, 3]
    assert (bold.value, bold.attributes, bold.alignment) == ("Bold", 0x1 | 0x4, 2)
    padded = by_place[2, 3]
    assert (padded.value, padded.attributes, padded.alignment) == ("  padded  ", 0x2, 3)
    assert by_place[2, 1].value == "x" * 200 + "END"
    assert by_place[2, 2].value == 'a,b"c\nd'
    assert by_place[1, 1].alignment == 1


@pytest.mark.parametrize("encoding, expected", [
    ("cp437", "caf\u00e9"),
    ("latin1", "caf\u0082"),
    ("utf-8", "caf\ufffd"),
    ("bytes", b"caf\x82"),
])
def test_encodings(sheets, encoding, expected):
    with ssffilter.open(sheets / "texts.ssf", encoding=encoding) as sheet:
        assert next(sheet.rows())[1] == expected


@pytest.mark.parametrize("columns, names, first_row", [
    ("B", ["B"], ("caf\u00e9",)),
    ("B:C", ["B", "C"], ("caf\u00e9", "Bold")),
    ("2:", ["B", "C"], ("caf\u00e9", "Bold")),
    (":A", ["A"], ("plain",)),
])
def test_column_ranges(sheets, columns, names, first_row):
    with ssffilter.open(sheets / "texts.ssf", columns=columns) as sheet:
        assert [c.name for c in sheet.columns] == names
        rows = list(sheet.rows())
    assert rows[0] == first_row and len(rows) == 2


def test_blocks_follow_one_another(sheets):
    with ssffilter.open(sheets / "blocks.ssf") as sheet:
        assert list(sheet.rows()) == [("first", 1.0), ("second", 2.0)]
    with ssffilter.open(sheets / "blocks.ssf") as sheet:
        assert [(c.row, c.block) for c in sheet.cells()] == [(1, 0), (1, 0), (1, 1), (1, 1)]


def expected_number_rows(start_row=1):
    return [tuple(r * 1000.0 + c for c in range(1, 21)) for r in range(start_row, 301)]


def test_bookmark_returns_to_the_next_row(sheets):
    with ssffilter.open(sheets / "numbers.ssf") as sheet:
        rows = sheet.rows()
        head = [next(rows) for _ in range(7)]
        mark = sheet.bookmark()
        rest = list(rows)
        assert head + rest == expected_number_rows()
        sheet.seek(mark)
        assert list(sheet.rows()) == expected_number_rows(8)
        sheet.seek(mark)
        assert next(sheet.cells()).value == 8001.0


def test_bookmark_inside_a_row_from_cells(sheets):
    with ssffilter.open(sheets / "numbers.ssf") as sheet:
        cells = sheet.cells()
        for _ in range(45):  # two rows and five cells
            next(cells)
        mark = sheet.bookmark()
        sheet.seek(sheet.bookmark())  # seeking to the current place changes nothing
        after = next(sheet.cells())
        assert (after.row, after.column, after.value) == (3, 6, 3006.0)
        with pytest.raises(ValueError, match="inside a row"):
            sheet.rows()  # rows never start mid-row: that would be a short tuple
        sheet.seek(mark)
        assert next(sheet.cells()).value == 3006.0


def test_rows_and_cells_share_the_position(sheets):
    with ssffilter.open(sheets / "numbers.ssf") as sheet:
        first = next(sheet.rows())
        cells = sheet.cells()
        row_two = [next(cells) for _ in range(20)]
        second = next(sheet.rows())
    assert first == expected_number_rows()[0]
    assert [(c.row, c.column) for c in row_two] == [(2, c) for c in range(1, 21)]
    assert second == expected_number_rows(3)[0]


def test_bookmark_of_another_sheet_is_refused(sheets):
    with ssffilter.open(sheets / "numbers.ssf") as a, ssffilter.open(sheets / "numbers.ssf") as b:
        with pytest.raises(ValueError, match="another sheet"):
            b.seek(a.bookmark())


@pytest.mark.parametrize("wrap", [
    lambda data: data,
    bytearray,
    memoryview,
    io.BytesIO,
])
def test_inputs_other_than_paths(sheets, wrap):
    data = (sheets / "rules.ssf").read_bytes()
    with ssffilter.open(wrap(data)) as sheet:
        assert [row[0] for row in sheet.rows()] == [case[0] for case in RULES]
        assert sheet.name in ("<bytes>", "<file>")


def test_binary_file_object_keeps_its_name(sheets):
    with open(sheets / "rules.ssf", "rb") as f, ssffilter.open(f) as sheet:
        assert sheet.name == str(sheets / "rules.ssf")
        assert len(list(sheet.rows())) == len(RULES)


def test_bytearray_stays_in_place_while_open(sheets):
    data = bytearray((sheets / "rules.ssf").read_bytes())
    sheet = ssffilter.open(data)
    with pytest.raises(BufferError):
        data.extend(b"more")
    sheet.close()
    data.extend(b"more")  # released with the sheet


def test_closed_sheet(sheets):
    sheet = ssffilter.open(sheets / "rules.ssf")
    sheet.close()
    assert sheet.closed
    with pytest.raises(ValueError, match="closed"):
        next(sheet.rows())
    assert "closed" in repr(sheet)


@pytest.mark.parametrize("kwargs, error", [
    ({"columns": "B:A"}, ValueError),
    ({"columns": "??"}, ValueError),
    ({"encoding": "ebcdic"}, ValueError),
    ({"max_cells": 0}, ValueError),
])
def test_bad_arguments(sheets, kwargs, error):
    with pytest.raises(error):
        ssffilter.open(sheets / "rules.ssf", **kwargs)


def test_bad_values_and_sources(sheets):
    with ssffilter.open(sheets / "rules.ssf") as sheet:
        with pytest.raises(ValueError, match="values"):
            next(sheet.rows(values="pretty"))
    with pytest.raises(TypeError):
        ssffilter.open(42)
    with pytest.raises(TypeError, match="binary mode"):
        ssffilter.open(io.StringIO("text"))


@pytest.mark.parametrize("move", [
    lambda sheet, mark: sheet.seek(mark),
    lambda sheet, mark: sheet.close(),
    lambda sheet, mark: next(sheet.rows("formatted")),
    lambda sheet, mark: next(sheet.cells()),
])
def test_a_generator_whose_sheet_moved_raises_instead_of_yielding_rows_from_elsewhere(
        sheets, move):
    with ssffilter.open(sheets / "big.ssf") as sheet:
        mark = sheet.bookmark()
        rows = sheet.rows()
        for _ in range(4000 - 1):
            next(rows)
        move(sheet, mark)
        with pytest.raises(ssffilter.SheetMovedError, match="big.ssf"):
            next(rows)


def test_zip_of_two_generators_never_yields_a_row_twice(sheets):
    with ssffilter.open(sheets / "table.ssf") as sheet:
        with pytest.raises(ssffilter.SheetMovedError):
            list(zip(sheet.rows(), sheet.rows("formatted")))


# A walk without the GIL while the sheet is closed under it: by a signal
# handler on the walking thread (Python runs it while the walk goes on) or
# by another thread, which a handler lets go once the walk has begun.  The
# bytearray is the sheet's only reference to its bytes.
CLOSE_DURING_WALK = r"""
import signal, sys, threading
import ssffilter
from ssffilter import _ssffilter

data = open(sys.argv[1], "rb").read()
walk, closer = sys.argv[2], sys.argv[3]
expected = ssffilter.open(data).count_rows()
for attempt in range(3):
    if walk == "count_rows":
        sheet = ssffilter.open(bytearray(data))
        run = lambda: sheet.count_rows()
    else:
        sheet = _ssffilter.FrameReader(bytearray(data))
        run = lambda: sheet.read()["rows"]
    closed = threading.Event()
    def close():
        if not closed.is_set():
            sheet.close()
            closed.set()
    walking = threading.Event()
    thread = threading.Thread(target=lambda: (walking.wait(), close()))
    if closer == "thread":
        thread.start()
    signal.signal(signal.SIGALRM, lambda *_: walking.set() if closer == "thread" else close())
    signal.setitimer(signal.ITIMER_REAL, 0.02)  # well inside a walk of tenths of a second
    rows = run()
    walking.set()
    if closer == "thread":
        thread.join()
    assert closed.is_set() and rows == expected, (closed.is_set(), rows, expected)
    if walk == "count_rows":
        assert sheet.closed
print("ok")
"""


@pytest.fixture(scope="module")
def walked_sheet(generated):
    """A sheet whose walk takes some tenths of a second."""
    return generated(65535, 60, "mixed")


@pytest.mark.parametrize("walk", ["count_rows", "frame_reader"])
@pytest.mark.parametrize("closer", ["signal", "thread"])
def test_close_during_a_walk_without_the_gil_never_frees_what_it_walks(walked_sheet, walk,
                                                                        closer):
    done = run_python(CLOSE_DURING_WALK, args=[str(walked_sheet), walk, closer])
    assert done.returncode == 0 and done.stdout == "ok\n", (done.returncode, done.stderr)


@pytest.mark.parametrize("name", ["no-end.ssf", "bad-header.ssf"])
def test_rows_of_a_damaged_file_have_a_value_per_column_as_frames_do(sheets, name):
    rows = []
    with ssffilter.open(sheets / name, salvage=True) as sheet:
        with pytest.raises(ssffilter.DamagedFileError):
            for row in sheet.rows():
                rows.append(row)
    assert rows and all(len(row) == 2 for row in rows), rows
    with pytest.warns(RuntimeWarning):
        frame = ssffilter.read_frame(sheets / name, salvage=True, trim=False)
    assert [tuple(None if v != v else v for v in r) for r in frame.itertuples(index=False)] \
        == rows
