#!/usr/bin/python3
"""Prints what a workbook holds as an independent reader sees it, one fact
a line, for the conversion tests to compare:

    formats 5                    cell formats in the workbook's style table
    sheet q1                     each worksheet, in order
    width A:C 12.71              each run of columns given a width (the
                                 stored width: characters plus padding)
    A1 text 'Region' | General | left | b i u
    B2 number -1234.5 | $#,##0.00 | right | -
    C2 date 1900-02-28T00:00:00 | yyyy-mm-dd | right | -
    E2 time 18:00:00 | hh:mm:ss | right | -

The value's kind is what the reader made of the cell: a string, a
number, a date (the reader turned a date-formatted serial into a
datetime) or a time of day.  Empty cells are not listed.

    xlsx_dump.py --hex BOOK      each number of the first worksheet as
                                 its exact bits (float.hex), one a line
    xlsx_dump.py --shape BOOK    each worksheet's name and extent, and its
                                 first and last rows' values
"""
import datetime
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.utils import get_column_letter

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def format_count(path):
    with zipfile.ZipFile(path) as archive:
        styles = ET.fromstring(archive.read("xl/styles.xml"))
    return len(styles.find(MAIN + "cellXfs"))


def value_text(value):
    if isinstance(value, str):
        return "text " + repr(value)
    if isinstance(value, datetime.datetime):
        return "date " + value.isoformat()
    if isinstance(value, datetime.time):
        return "time " + value.isoformat()
    if isinstance(value, bool):
        return "bool " + repr(value)
    return "number " + repr(float(value))


def font_text(font):
    parts = [name for name, on in (("b", font.b), ("i", font.i),
                                   ("u", font.u == "single")) if on]
    return " ".join(parts) or "-"


def column_span(dimension):
    first = get_column_letter(dimension.min)
    last = get_column_letter(dimension.max)
    return first if first == last else first + ":" + last


def cell_line(cell):
    return "%s %s | %s | %s | %s" % (
        cell.coordinate, value_text(cell.value), cell.number_format,
        cell.alignment.horizontal or "-", font_text(cell.font))


def main(path):
    print("formats", format_count(path))
    workbook = openpyxl.load_workbook(path)
    for sheet in workbook.worksheets:
        print("sheet", sheet.title)
        for dimension in sorted(sheet.column_dimensions.values(),
                                key=lambda d: d.min or 0):
            print("width", column_span(dimension), "hidden" if dimension.hidden
                  else "%.2f" % dimension.width)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print(cell_line(cell))


def hex_values(path):
    workbook = openpyxl.load_workbook(path, read_only=True)
    for row in workbook.worksheets[0].iter_rows(values_only=True):
        for value in row:
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                print(float(value).hex())


def shape(path):
    workbook = openpyxl.load_workbook(path, read_only=True)
    for sheet in workbook.worksheets:
        first = next(sheet.iter_rows(max_row=1, values_only=True), ())
        last = next(sheet.iter_rows(min_row=sheet.max_row, values_only=True), ())
        print(sheet.title, sheet.max_row, sheet.max_column, list(first), list(last))


if __name__ == "__main__":
    if sys.argv[1] == "--hex":
        hex_values(sys.argv[2])
    elif sys.argv[1] == "--shape":
        shape(sys.argv[2])
    else:
        main(sys.argv[1])
