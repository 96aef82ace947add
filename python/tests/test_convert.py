"""ssffilter.convert writes what ssfcat writes, atomically, with errors as
exceptions."""

import sqlite3
import subprocess
import sys
import warnings

import pytest

import ssffilter

CASES = [
    ("csv", {}, []),
    ("tsv", {}, []),
    ("jsonl", {"lossless": True}, ["--lossless"]),
    ("html", {}, []),
    ("table", {}, []),
    ("csv", {"letters": True, "crlf": True, "delimiter": ";"},
     ["--header", "--crlf", "--delimiter", ";"]),
    ("csv", {"values": "formatted", "trim": True, "columns": "B:D"},
     ["--values", "formatted", "--trim", "--columns", "B:D"]),
    ("csv", {"encoding": "latin1"}, ["--encoding", "latin1"]),
    ("csv", {"trim": False}, []),
]


@pytest.mark.parametrize("sheet", ["table.ssf", "rules.ssf", "texts.ssf"])
@pytest.mark.parametrize("format, options, flags", CASES)
def test_convert_writes_what_ssfcat_writes(sheets, tools, tmp_path, sheet, format, options,
                                           flags):
    out = tmp_path / f"out.{format}"
    done = ssffilter.convert(sheets / sheet, out, format=format, **options)
    if options.get("trim", True) and "--trim" not in flags:
        flags = [*flags, "--trim"]  # convert trims by default, as read_frame does
    expected = subprocess.run([str(tools / "ssfcat"), "--format", format, *flags,
                               str(sheets / sheet)], capture_output=True, check=True).stdout
    assert out.read_bytes() == expected
    assert (done.output, done.bytes) == (str(out), len(expected)) and done.cells > 0


@pytest.mark.parametrize("name, format", [
    ("out.ndjson", "jsonl"), ("out.TAB", "tsv"), ("out.htm", "html"), ("out.txt", "table"),
])
def test_the_format_follows_the_extension_as_ssfcat_reads_it(sheets, tools, tmp_path, name,
                                                             format):
    out = tmp_path / name
    ssffilter.convert(sheets / "table.ssf", out)
    expected = subprocess.run([str(tools / "ssfcat"), "--format", format, "--trim",
                               str(sheets / "table.ssf")], capture_output=True, check=True).stdout
    assert out.read_bytes() == expected


@pytest.mark.skipif("sqlite" not in ssffilter.formats(), reason="built without SQLite")
def test_convert_to_sqlite(sheets, tmp_path):
    out = tmp_path / "out.db"
    ssffilter.convert(sheets / "table.ssf", out, format="sqlite")
    with sqlite3.connect(out) as db:
        tables = [r[0] for r in db.execute("select name from sqlite_master where type='table'")]
    assert tables


@pytest.mark.skipif("xlsx" not in ssffilter.formats(), reason="built without xlsx")
def test_convert_to_xlsx(sheets, tmp_path):
    out = tmp_path / "out.xlsx"
    ssffilter.convert(sheets / "table.ssf", out, format="xlsx")
    assert out.read_bytes()[:2] == b"PK"


@pytest.mark.parametrize("name, error", [
    ("no-end.ssf", ssffilter.DamagedFileError),
    ("not-enable.ssf", ssffilter.NotEnableFileError),
    ("missing.ssf", FileNotFoundError),
])
def test_a_failed_conversion_raises_and_leaves_no_file(sheets, tmp_path, name, error):
    out = tmp_path / "out.csv"
    with pytest.raises(error, match=name):
        ssffilter.convert(sheets / name, out)
    assert list(tmp_path.iterdir()) == []


def test_unwritable_output_is_an_os_error(sheets, tmp_path):
    with pytest.raises(OSError):
        ssffilter.convert(sheets / "table.ssf", tmp_path / "no-such-dir" / "out.csv")


@pytest.mark.parametrize("options, error", [
    ({"format": "pdf"}, ValueError),
    ({"delimiter": ";;"}, ValueError),
    ({"values": "pretty"}, ValueError),
    ({"colour": True}, TypeError),
])
def test_bad_options(sheets, tmp_path, options, error):
    with pytest.raises(error):
        ssffilter.convert(sheets / "table.ssf", tmp_path / "out.csv", **options)


@pytest.mark.parametrize("name", ["out.unknown", "out", ".csv", "dir.csv/out"])
def test_an_output_whose_extension_names_no_format_is_refused_as_by_ssfcat(
        sheets, tools, tmp_path, name):
    out = tmp_path / name
    out.parent.mkdir(exist_ok=True)
    refused = subprocess.run([str(tools / "ssfcat"), "-o", str(out), str(sheets / "table.ssf")],
                             capture_output=True, text=True)
    assert refused.returncode == 2 and "names no format" in refused.stderr
    with pytest.raises(ValueError) as caught:
        ssffilter.convert(sheets / "table.ssf", out)
    message = str(caught.value)
    assert "\n" not in message and str(out) in message
    assert ".csv" in message and ".ndjson" in message and ".sqlite3" in message
    assert not out.exists()
    ssffilter.convert(sheets / "table.ssf", out, format="tsv")  # format= decides
    assert out.read_bytes() == subprocess.run(
        [str(tools / "ssfcat"), "--format", "tsv", "--trim", str(sheets / "table.ssf")],
        capture_output=True, check=True).stdout


def test_standard_output_is_csv_as_for_ssfcat(sheets, tools):
    code = ("import sys, ssffilter; ssffilter.convert(sys.argv[1], '-')")
    done = subprocess.run([sys.executable, "-c", code, str(sheets / "table.ssf")],
                          capture_output=True, check=True)
    assert done.stdout == subprocess.run(
        [str(tools / "ssfcat"), "--trim", str(sheets / "table.ssf")],
        capture_output=True, check=True).stdout


def test_a_format_that_the_extension_contradicts_warns_as_ssfcat_does(sheets, tools, tmp_path):
    out = tmp_path / "out.tsv"
    warned = subprocess.run([str(tools / "ssfcat"), "--format", "csv", "--trim", "-o", str(out),
                             str(sheets / "table.ssf")], capture_output=True, text=True)
    assert warned.returncode == 0 and "warning" in warned.stderr
    expected = out.read_bytes()
    out.unlink()
    with pytest.warns(UserWarning, match=r"format='csv' writes .*out\.tsv.* says tsv"):
        ssffilter.convert(sheets / "table.ssf", out, format="csv")
    assert out.read_bytes() == expected and b"," in expected
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ssffilter.convert(sheets / "table.ssf", tmp_path / "out.csv", format="csv")
        ssffilter.convert(sheets / "table.ssf", tmp_path / "plain", format="csv")


@pytest.mark.parametrize("wrap", [lambda path: path.read_bytes(),
                                  lambda path: __import__("io").BytesIO(path.read_bytes()),
                                  lambda path: open(path, "rb")],  # by its descriptor
                         ids=["bytes", "BytesIO", "file"])
def test_convert_takes_bytes_and_file_objects_and_the_format_from_the_extension(
        sheets, tools, tmp_path, wrap):
    out = tmp_path / "out.jsonl"
    done = ssffilter.convert(wrap(sheets / "table.ssf"), out)
    expected = subprocess.run([str(tools / "ssfcat"), "--format", "jsonl", "--trim",
                               str(sheets / "table.ssf")], capture_output=True, check=True).stdout
    assert out.read_bytes() == expected and done.cells > 0
    with pytest.raises(ssffilter.NotEnableFileError, match="<bytes>"):
        ssffilter.convert(b"\0" * 64, tmp_path / "bad.csv")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.jsonl"]
