#!/usr/bin/python3
"""Reads an OpenDocument spreadsheet (or an xlsx workbook) back with a real
client and holds it against the CSV that ssfcat writes of the same file,
cell by cell:

    ods_check.py READER BOOK.ods|BOOK.xlsx EXPECTED.csv [--table NAME] [--first-column N]

READER is pandas (read_excel(engine="odf")), gnumeric (ssconvert's raw
values) or libreoffice (headless, its own flat XML of what it read).  The
first table is checked, or the one named; the CSV's first column stands
for the table's column N (1 unless a range of columns was read).  Numbers must be the same
doubles; dates and times the same instants (to the second); texts the same
strings.  Prints each difference and exits 1 when there is any.

What the spreadsheet holds otherwise than the CSV: a non-finite number
(NaN, Infinity) is an empty cell, and a character XML cannot hold (a
control, U+FFFE, U+FFFF) is U+FFFD.  Where a client cannot tell, the
check says what it takes:
  - a line end (CR, LF or both) is a paragraph's end;
  - pandas joins a cell's paragraphs with nothing and drops tabs, and
    LibreOffice drops tabs too;
  - gnumeric holds dates as serials of its own, from 1900-03-01 on (an
    earlier date is not compared);
  - gnumeric holds numbers as long doubles, and its file may give one
    near half-way between two doubles as the neighbouring double;
  - LibreOffice writes numbers with 15 significant digits, and holds a
    date-time on its epoch's day (1899-12-30) as a time;
  - a workbook's date-time is a serial, which the CSV gives to the
    second and LibreOffice's file cuts to it, and which gnumeric holds
    as a number when its format is a time; LibreOffice reads a workbook's
    serial before 1900-03-01 as the day before (it has no 29 February
    1900), and holds a time before 1900-01-01 as its time of day only.
"""
import argparse
import csv
import datetime
import gzip
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
ISO = re.compile(r"^(-?\d{4})-(\d\d)-(\d\d)(?:T(\d\d):(\d\d):(\d\d))?$")
CLOCK = re.compile(r"^(\d\d):(\d\d):(\d\d)$")
EPOCH = datetime.datetime(1899, 12, 30)


def padded(rows):
    width = max((len(r) for r in rows), default=0)
    return [r + [""] * (width - len(r)) for r in rows]


def instant(text):
    """A CSV cell's date or time as (datetime or None, time or None)."""
    m = ISO.match(text)
    if m:
        parts = [int(p) if p else 0 for p in m.groups()]
        return datetime.datetime(*parts), None
    m = CLOCK.match(text)
    if m:
        return None, datetime.time(*map(int, m.groups()))
    return None, None


NON_FINITE = ("NaN", "Infinity", "-Infinity")
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")
GNUMERIC_FIRST_DAY = datetime.datetime(1900, 3, 1)
SECOND = 1 / 86400
WORKBOOK = False  # the book is an xlsx workbook
FIRST_SERIAL_DAY = datetime.datetime(1900, 1, 1)


def same(expected, got, reader):
    """Whether a reader's value stands for the CSV's text."""
    expected = NOT_XML.sub("\ufffd", expected)
    if got is None or (isinstance(got, float) and got != got):
        return expected == "" or expected in NON_FINITE
    when, clock = instant(expected)
    if reader == "gnumeric" and when is not None and when < GNUMERIC_FIRST_DAY:
        return True
    if isinstance(got, datetime.datetime):
        if when is None:
            return False
        if not WORKBOOK:
            return got.replace(microsecond=0) == when
        if reader == "libreoffice" and when < GNUMERIC_FIRST_DAY:
            got += datetime.timedelta(days=1)
        return abs((got - when).total_seconds()) <= 1
    if isinstance(got, datetime.time):
        # LibreOffice holds a date-time of its epoch's day as a time.
        if reader == "libreoffice" and when is not None and when.date() == EPOCH.date():
            clock = when.time()
        # A workbook holds a time before its first day as the time of day.
        if WORKBOOK and when is not None and when < FIRST_SERIAL_DAY:
            clock = when.time()
        return clock is not None and got.replace(microsecond=0) == clock
    if isinstance(got, float):
        if reader == "gnumeric" and (when or clock):
            serial = (when - EPOCH).total_seconds() / 86400 if when else (
                clock.hour * 3600 + clock.minute * 60 + clock.second) / 86400
            return abs(got - serial) < (SECOND if WORKBOOK else 1e-6)
        try:
            want = float(expected)
        except ValueError:
            return False
        # LibreOffice writes 15 significant digits of what it holds;
        # gnumeric holds a long double, which its file may give as the
        # neighbouring double of a number near half-way between two.
        if reader == "libreoffice":
            return abs(want - got) <= 1e-14 * abs(want)
        if reader == "gnumeric":
            return abs(want - got) <= math.ulp(want)
        return want == got
    expected = expected.replace("\r\n", "\n").replace("\r", "\n")
    if reader in ("pandas", "libreoffice"):
        expected = expected.replace("\t", "")
    if reader == "pandas":
        expected = expected.replace("\n", "")
    return got == expected


def pandas_grid(book, table):
    import pandas as pd
    frame = pd.read_excel(book, engine="odf", header=None, sheet_name=table or 0,
                          keep_default_na=False, na_values=[])
    rows = []
    for record in frame.itertuples(index=False):
        row = []
        for value in record:
            if value is pd.NaT:
                value = None
            elif isinstance(value, pd.Timestamp):
                value = value.to_pydatetime()
            elif isinstance(value, (int, float)) and not isinstance(value, bool):
                value = float(value)
            elif value == "":
                value = None
            row.append(value)
        rows.append(row)
    return rows


def gnumeric_grid(book, table, scratch):
    """The cells as gnumeric holds them, from its own file format."""
    out = os.path.join(scratch, "book.gnumeric")
    subprocess.run(["/usr/bin/ssconvert", "--export-type=Gnumeric_XmlIO:sax", book, out],
                   check=True, capture_output=True)
    gnm = "{http://www.gnumeric.org/v10.dtd}"
    root = ET.fromstring(gzip.open(out).read())
    sheets = root.find(gnm + "Sheets")
    sheet = sheets[0] if not table else next(
        s for s in sheets if s.find(gnm + "Name").text == table)
    grid = {}
    for cell in sheet.iter(gnm + "Cell"):
        row, col = int(cell.get("Row")), int(cell.get("Col"))
        text = cell.text or ""
        value = float(text) if cell.get("ValueType") == "40" else text
        grid.setdefault(row, {})[col] = value
    rows = max(grid, default=-1) + 1
    return [[grid.get(r, {}).get(c) for c in range(max(grid.get(r, {0: 0}), default=0) + 1)]
            for r in range(rows)]


def paragraph_text(element):
    parts = [element.text or ""]
    for child in element:
        if child.tag == TEXT + "s":
            parts.append(" " * int(child.get(TEXT + "c", "1")))
        elif child.tag == TEXT + "tab":
            parts.append("\t")
        elif child.tag == TEXT + "line-break":
            parts.append("\n")
        else:
            parts.append(paragraph_text(child))
        parts.append(child.tail or "")
    return "".join(parts)


def flat_cell(cell):
    kind = cell.get(OFFICE + "value-type")
    if kind is None:
        return None
    if kind in ("float", "percentage", "currency"):
        return float(cell.get(OFFICE + "value"))
    if kind == "date":
        value = cell.get(OFFICE + "date-value")
        return datetime.datetime.fromisoformat(value.split(".")[0])
    if kind == "time":
        # A duration from the epoch: past a day, it holds a date too.
        m = re.match(r"^(-?)PT(\d+)H(\d+)M(\d+(?:\.\d+)?)S$", cell.get(OFFICE + "time-value"))
        seconds = round(int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4)))
        seconds = -seconds if m.group(1) else seconds
        if not 0 <= seconds < 86400:
            return EPOCH + datetime.timedelta(seconds=seconds)
        return datetime.time(seconds // 3600, seconds // 60 % 60, seconds % 60)
    return "\n".join(paragraph_text(p) for p in cell.findall(TEXT + "p"))


def libreoffice_grid(book, table, scratch):
    profile = "file://" + os.path.join(scratch, "profile")
    subprocess.run(["/usr/bin/soffice", "--headless", "--norestore",
                    "-env:UserInstallation=" + profile, "--convert-to", "fods",
                    "--outdir", scratch, book], check=True, capture_output=True)
    flat = os.path.join(scratch, os.path.splitext(os.path.basename(book))[0] + ".fods")
    tables = list(ET.parse(flat).getroot().iter(TABLE + "table"))
    chosen = tables[0] if not table else next(t for t in tables if t.get(TABLE + "name") == table)
    grid = []
    for row in chosen.iter(TABLE + "table-row"):
        cells = []
        for cell in row:
            if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                continue
            cells += [flat_cell(cell)] * int(cell.get(TABLE + "number-columns-repeated", "1"))
        grid += [cells] * int(row.get(TABLE + "number-rows-repeated", "1"))
    return grid


def trimmed(grid):
    """Without the empty cells and rows a reader pads the table with."""
    rows = [list(r) for r in grid]
    for r in rows:
        while r and (r[-1] is None or r[-1] == ""):
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reader", choices=("pandas", "gnumeric", "libreoffice"))
    parser.add_argument("book")
    parser.add_argument("expected_csv")
    parser.add_argument("--table")
    parser.add_argument("--first-column", type=int, default=1)
    args = parser.parse_args()
    reader, book, table = args.reader, args.book, args.table
    global WORKBOOK
    WORKBOOK = book.endswith(".xlsx")
    with open(args.expected_csv, encoding="utf-8", newline="") as f:
        expected = [[""] * (args.first_column - 1) + list(r) for r in csv.reader(f)]
    with tempfile.TemporaryDirectory() as scratch:
        if reader == "pandas":
            got = pandas_grid(book, table)
        elif reader == "gnumeric":
            got = gnumeric_grid(book, table, scratch)
        else:
            got = libreoffice_grid(book, table, scratch)
    got = trimmed(got)
    expected = trimmed([[c if c != "" else None for c in r] for r in expected])
    rows = max(len(got), len(expected))
    got += [[]] * (rows - len(got))
    expected += [[]] * (rows - len(expected))
    wrong = 0
    for r in range(rows):
        width = max(len(got[r]), len(expected[r]))
        for c in range(width):
            want = expected[r][c] if c < len(expected[r]) else None
            have = got[r][c] if c < len(got[r]) else None
            if not same(want or "", have, reader):
                wrong += 1
                if wrong <= 20:
                    print("row %d column %d: CSV %r, %s %r" % (r + 1, c + 1, want, reader, have))
    if wrong:
        print("%d cells differ" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
