"""The package's face as pandas users know it: numpydoc pages whose
Parameters name every parameter, keywords after the source, one name per
meaning (old names kept as aliases), and one mapping of options through
the extension."""

import inspect
import re

import pytest

import ssffilter
import ssffilter.dask
from ssffilter import _ssffilter

PUBLIC = [ssffilter.open, ssffilter.read_frame, ssffilter.convert, ssffilter.dask.read_frames,
          ssffilter.dask.convert_many]


def documented_parameters(doc: str):
    """The names the Parameters section gives ("a, b : type" lines)."""
    section = re.search(r"^Parameters\n-+\n(.*?)\n\nReturns", doc, re.S | re.M)
    assert section, "no Parameters section"
    names = []
    for line in section.group(1).splitlines():
        if line and not line.startswith(" "):
            names += [n.strip() for n in line.split(" : ")[0].split(",")]
    return names


@pytest.mark.parametrize("function", PUBLIC, ids=lambda f: f.__qualname__)
def test_every_public_call_has_a_numpydoc_page_naming_each_parameter(function):
    doc = inspect.getdoc(function)
    for section in ("Parameters", "Returns", "Raises", "Examples"):
        assert re.search(rf"^{section}\n-+\n", doc, re.M), section
    parameters = [("**" if p.kind is p.VAR_KEYWORD else "") + p.name
                  for p in inspect.signature(function).parameters.values()]
    assert documented_parameters(doc) == parameters


@pytest.mark.parametrize("function", PUBLIC, ids=lambda f: f.__qualname__)
def test_every_parameter_after_the_first_two_is_keyword_only(function):
    parameters = list(inspect.signature(function).parameters.values())
    # The source (and for conversions the output) are positional.
    positional = 2 if function in (ssffilter.convert, ssffilter.dask.convert_many) else 1
    assert all(p.kind in (p.KEYWORD_ONLY, p.VAR_KEYWORD) for p in parameters[positional:])


def test_read_frame_refuses_options_by_position(sheets):
    with pytest.raises(TypeError):
        ssffilter.read_frame(sheets / "report.ssf", "B:C")


def test_not_a_spreadsheet_under_both_names(sheets):
    assert ssffilter.NotEnableFileError is ssffilter.NotSpreadsheetError
    with pytest.raises(ssffilter.NotSpreadsheetError) as caught:
        ssffilter.read_frame(sheets / "not-enable.ssf")
    assert isinstance(caught.value, ssffilter.NotEnableFileError)
    assert caught.value.result == "not-enable"


@pytest.mark.parametrize("make", [
    lambda path: _ssffilter.Reader(path, {"colums": "A:B"}),
    lambda path: _ssffilter.FrameReader(path, {"header_row": [0]}),
    lambda path: _ssffilter.convert_file(path, "-", "csv", {"letter": True}),
])
def test_an_option_the_extension_does_not_take_is_refused_by_name(sheets, make):
    with pytest.raises(TypeError, match="takes no option '(colums|header_row|letter)'"):
        make(str(sheets / "report.ssf"))


def test_read_frames_has_one_dtype_spelling(sheets):
    with pytest.raises(TypeError):
        ssffilter.read_frame(sheets / "report.ssf", dtypes={"Qty": "float64"})
    with pytest.raises(TypeError):
        ssffilter.dask.read_frames(str(sheets / "batch-a.ssf"), dtypes={"id": "float64"})
