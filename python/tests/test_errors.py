"""Every failure a document can raise, with the file's name, and the
salvage and limit options."""

import os
import warnings

import pytest

import ssffilter
from conftest import run_python

OPENERS = {
    "open": lambda path: list(ssffilter.open(path).rows()),
    "read_frame": ssffilter.read_frame,
}


@pytest.fixture(params=sorted(OPENERS))
def read(request):
    return OPENERS[request.param]


@pytest.mark.parametrize("name, error, result", [
    ("not-enable.ssf", ssffilter.NotEnableFileError, "not-enable"),
    ("empty.ssf", ssffilter.NotEnableFileError, "not-enable"),
    ("tiny.ssf", ssffilter.NotEnableFileError, "not-enable"),
    ("no-end.ssf", ssffilter.DamagedFileError, "damaged"),
    ("bad-header.ssf", ssffilter.DamagedFileError, "damaged"),
])
def test_file_errors_name_the_file(sheets, read, name, error, result):
    path = sheets / name
    with pytest.raises(error) as caught:
        read(path)
    assert isinstance(caught.value, ssffilter.Error)
    assert str(path) in str(caught.value)
    assert caught.value.path == str(path)
    assert caught.value.result == result and caught.value.code in (3, 4)


@pytest.mark.parametrize("name, error", [
    ("missing.ssf", FileNotFoundError),
    ("", IsADirectoryError),
])
def test_io_errors_are_os_errors(sheets, read, name, error):
    path = sheets / name if name else sheets
    with pytest.raises(error) as caught:
        read(path)
    assert caught.value.filename == str(path)


@pytest.mark.parametrize("after", ["0", "65536"], ids=["opening", "walking"])
def test_a_failing_read_is_an_os_error_not_damage(sheets, after):
    """EIO injected into the reads of a good file (a preloaded library
    fails them from byte `after` on) is the system's fault: OSError."""
    path = str(sheets / "numbers.ssf")
    env = dict(os.environ, LD_PRELOAD=os.environ["SSF_PY_FAULT_SHIM"],
               SSF_SHIM_EIO_PATH=path, SSF_SHIM_EIO_AFTER=after)
    code = f"""
import errno, ssffilter
for read in (lambda p: list(ssffilter.open(p).rows()),
             lambda p: ssffilter.read_frame(p, salvage=True)):
    try:
        read({path!r})
    except OSError as e:
        assert e.errno == errno.EIO and e.filename == {path!r}, repr(e)
    else:
        raise AssertionError("no error")
"""
    done = run_python(code, env=env)
    assert done.returncode == 0, done.stderr


def test_rows_before_a_damaged_header_are_delivered(sheets):
    rows = []
    with ssffilter.open(sheets / "bad-header.ssf") as sheet:
        with pytest.raises(ssffilter.DamagedFileError):
            for row in sheet.rows():
                rows.append(row)
    assert rows[:2] == [("a", "b"), ("c", "d")]


def test_salvage_reads_a_file_without_end_record(sheets):
    with ssffilter.open(sheets / "no-end.ssf", salvage=True) as sheet:
        rows = []
        with pytest.raises(ssffilter.DamagedFileError):
            for row in sheet.rows():
                rows.append(row)
    assert rows == [("a", "b"), ("c", None)]
    with pytest.warns(RuntimeWarning, match="no-end.ssf"):
        frame = ssffilter.read_frame(sheets / "no-end.ssf", salvage=True)
    assert frame.values.tolist() == [["a", "b"], ["c", None]]


@pytest.mark.parametrize("read_limited", [
    lambda path: list(ssffilter.open(path, max_cells=1000).rows()),
    lambda path: ssffilter.read_frame(path, max_cells=1000),
], ids=["open", "read_frame"])
def test_cell_limit_stops_the_amplifying_sheet(sheets, read_limited):
    with pytest.raises(ssffilter.LimitError, match="1000") as caught:
        read_limited(sheets / "amplifying.ssf")
    assert caught.value.code == 6


def test_time_limit_stops_a_long_walk(sheets):
    with pytest.raises(ssffilter.LimitError, match="time"):
        ssffilter.read_frame(sheets / "amplifying.ssf", trim=True, max_seconds=0.01)


def test_salvage_keeps_what_a_limited_read_delivered(sheets):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frame = ssffilter.read_frame(sheets / "numbers.ssf", max_cells=45, salvage=True)
    assert len(caught) == 1 and "45" in str(caught[0].message)
    assert frame.shape == (3, 20) and frame.iloc[2, 5:].isna().all()
    assert frame.iloc[2, 4] == 3005.0


@pytest.mark.parametrize("module", ["/nonexistent/libssffilter.so", "LIBSSFREADER"])
def test_missing_or_unusable_module(build_dir, sheets, module):
    if module == "LIBSSFREADER":  # a shared object without the module's entries
        module = str(next((build_dir / "lib").glob("libssfreader.so*")))
    code = f"""
import ssffilter
try:
    ssffilter.read_frame({str(sheets / "rules.ssf")!r})
except ssffilter.ModuleError as e:
    assert e.result == "module-error" and e.code == 5, e.result
    print("ModuleError:", e)
"""
    env = dict(os.environ, SSF_FILTER_MODULE=module)
    done = run_python(code, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("ModuleError:") and module in done.stdout


@pytest.mark.parametrize("call, error, words", [
    (lambda s: ssffilter.read_frame(s, nrows=-1), ValueError, "nrows must be 0 or more"),
    (lambda s: ssffilter.read_frame(s, nrows=2.5), TypeError, "nrows must be an int"),
    (lambda s: ssffilter.read_frame(s, columns=["A"]), TypeError, "columns must be a str"),
    (lambda s: ssffilter.read_frame(s, header="first"), ValueError, "header must be"),
    (lambda s: ssffilter.read_frame(s, header=-1), ValueError, "header must be 0 or more"),
    (lambda s: ssffilter.read_frame(s, skiprows="x"), TypeError, "skiprows must be"),
    (lambda s: ssffilter.read_frame(s, usecols=[1.5]), TypeError, "usecols must be"),
    (lambda s: ssffilter.read_frame(s, values="pretty"), ValueError, "values must be one of"),
    (lambda s: ssffilter.read_frame(s, chunksize=0), ValueError, "chunksize must be 1"),
    (lambda s: ssffilter.open(s, columns=3), TypeError, "columns must be a str"),
    (lambda s: ssffilter.convert(s, "out.csv", colour=True), TypeError, "unknown option 'colour'"),
    (lambda s: ssffilter.convert(s, "out.csv", trim="yes"), TypeError, "trim must be bool"),
    (lambda s: ssffilter.read_frame(open(s, "r")), TypeError, "binary mode"),
    (lambda s: ssffilter.read_frame(open(s, "r", encoding="cp437")), TypeError, "binary mode"),
])
def test_bad_arguments_raise_one_line_saying_what_is_allowed(sheets, tmp_path, monkeypatch,
                                                             call, error, words):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as raised:
        call(sheets / "table.ssf")
    message = str(raised.value)
    assert words in message and "\n" not in message and "incompatible" not in message
