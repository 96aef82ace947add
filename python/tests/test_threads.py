"""The module walks without the GIL: two threads inside read_frame (or
convert) at once.  The walks are stamped inside the extension, in the part
that runs without the GIL; with the GIL held two such spans could never
overlap, so one overlap proves the release."""

import threading

import pandas as pd

import ssffilter
from ssffilter import _ssffilter

ATTEMPTS = 20


def spans_on_two_threads(call):
    """(start, end) of call's walk on each of two threads started together."""
    barrier = threading.Barrier(2)
    spans = [None, None]

    def work(i):
        barrier.wait()
        spans[i] = call(i)["walk"]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return spans


def overlap_seen(call) -> bool:
    for _ in range(ATTEMPTS):
        (a0, a1), (b0, b1) = spans_on_two_threads(call)
        if a0 < b1 and b0 < a1:
            return True
    return False


def test_read_frame_walks_overlap(sheets):
    path = str(sheets / "big.ssf")
    assert overlap_seen(lambda i: _ssffilter.FrameReader(path).read())


def test_convert_walks_overlap(sheets, tmp_path):
    path = str(sheets / "big.ssf")
    assert overlap_seen(lambda i: _ssffilter.convert_file(path, str(tmp_path / f"{i}.csv")))


def test_four_threads_read_what_one_reads(sheets):
    names = ["big.ssf", "numbers.ssf", "table.ssf", "rules.ssf"]
    serial = [ssffilter.read_frame(sheets / n) for n in names]
    results = [None] * len(names)

    def work(i):
        results[i] = ssffilter.read_frame(sheets / names[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(names))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, expected in zip(results, serial):
        pd.testing.assert_frame_equal(got, expected)
