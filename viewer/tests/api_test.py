"""The JSON API of a running ssfview, end to end.

    /usr/bin/python3 api_test.py --server ssfview --fixtures viewer_fixtures \
        --bin BUILD/bin --work DIR
"""
import hashlib
import http.client
import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import unittest
import urllib.parse

import viewer_harness as vh

ARGS = None
FILES = None
SERVER = None
SANITIZED = False

BIG, SMALL, BLOCKS, DAMAGED, NOTENABLE, MISSING, FORMULAS = range(7)


def setUpModule():
    global FILES, SERVER, SANITIZED
    with open(ARGS.server, "rb") as binary:
        SANITIZED = b"__asan_init" in binary.read()
    FILES = vh.write_fixtures(ARGS)
    names = [FILES[n] for n in ("big", "small", "blocks", "damaged", "notenable")]
    names.append(os.path.join(ARGS.work, "missing.ssf"))
    names.append(FILES["formulas"])
    SERVER = vh.Server(ARGS.server, names, log=os.path.join(ARGS.work, "server.log"))


def tearDownModule():
    code, errors = SERVER.stop()
    if code != 0:
        raise AssertionError("ssfview ended with %d:\n%s" % (code, errors[-4000:]))


def rows(file_id, query):
    return SERVER.json("/api/files/%d/rows?%s" % (file_id, query))


def cpu_seconds(pid):
    """The user and system time a process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        kb = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return kb / 1024


def texts(body, column="A"):
    return [next(c.get("text") for c in r["cells"] if c["column"] == column) for r in body["rows"]]


class Files(unittest.TestCase):
    def test_info_names_the_exports_this_build_carries(self):
        status, info = SERVER.json("/api/info")
        self.assertEqual(status, 200)
        self.assertIn("csv", info["exports"])
        self.assertEqual(info["maxRows"], 1000)

    def test_every_file_is_listed_with_its_state(self):
        status, files = SERVER.json("/api/files")
        self.assertEqual(status, 200)
        self.assertEqual([f["id"] for f in files], list(range(7)))
        self.assertEqual([f["name"] for f in files],
                         ["big.ssf", "small.ssf", "blocks.ssf", "damaged.ssf", "notenable.ssf",
                          "missing.ssf", "formulas.ssf"])
        self.assertEqual([f["served"] for f in files], [True, True, True, True, False, False, True])
        self.assertEqual([f["error"] and f["error"]["status"] for f in files],
                         [None, None, None, "damaged", "not-enable", "io-error", None])
        small = files[SMALL]
        self.assertEqual(small["version"], 50)
        self.assertEqual(small["size"], os.path.getsize(FILES["small"]))
        self.assertEqual(small["columns"], [{"name": n, "width": w} for n, w in
                                            zip("ABCDE", (30, 12, 10, 12, 10))])
        # The blocks sheet's widths are 0, shown 9 wide as in every output.
        self.assertEqual(files[BLOCKS]["columns"], [{"name": n, "width": 9} for n in "ABC"])
        self.assertEqual(files[NOTENABLE]["size"], 64)
        self.assertIn("rowCount", small)
        self.assertNotIn("rows", small)


class Rows(unittest.TestCase):
    def test_first_window(self):
        status, body = rows(BIG, "start=1&count=100")
        self.assertEqual(status, 200)
        self.assertEqual(vh.check_big_window(body, 1, 100, "A", "F"), [])
        self.assertFalse(body["ended"])
        status, files = SERVER.json("/api/files")
        self.assertEqual(body["columns"], files[BIG]["columns"])
        status, body = rows(BIG, "start=1&count=1&columns=C:D")
        self.assertEqual(body["columns"], files[BIG]["columns"][2:4])

    def test_jump_to_the_last_row_and_back(self):
        for start, count in ((65535, 1), (65500, 100), (40000, 3), (65535, 1), (1, 2)):
            status, body = rows(BIG, "start=%d&count=%d" % (start, count))
            self.assertEqual(status, 200)
            self.assertEqual(vh.check_big_window(body, start, count, "A", "F"), [], (start, count))
        status, body = rows(BIG, "start=65530&count=100")
        self.assertTrue(body["ended"])
        self.assertEqual(body["rowCount"], 65535)

    def test_a_column_range_delivers_only_its_columns(self):
        for query, start, count, first, last in (
                ("start=1000&count=5&columns=C:D", 1000, 5, "C", "D"),
                ("start=20001&count=40&columns=E", 20001, 40, "E", "E"),
                ("start=7&count=3&columns=2:3", 7, 3, "B", "C"),
                ("start=300&count=2&columns=D:", 300, 2, "D", "F"),
                ("start=300&count=2&columns=:B", 300, 2, "A", "B")):
            status, body = rows(BIG, query)
            self.assertEqual(status, 200, query)
            self.assertEqual(vh.check_big_window(body, start, count, first, last), [], query)

    def test_windows_anywhere_once_indexed(self):
        rows(BIG, "start=65535&count=1&columns=A")
        for start in (2, 31, 32, 33, 64, 65, 4097, 33333, 65436):
            status, body = rows(BIG, "start=%d&count=100&columns=B:F" % start)
            self.assertEqual(vh.check_big_window(body, start, 100, "B", "F"), [], start)
            self.assertLessEqual(body["rowsWalked"], 100 + 32 * 2, start)

    def test_cells_of_every_kind(self):
        status, body = rows(SMALL, "start=1&count=5")
        self.assertEqual(status, 200)
        cells = {(r["row"], c["column"]): c for r in body["rows"] for c in r["cells"]}
        for ref, kind, text, value, alignment, attributes in (
                ((1, "A"), "text", "Name", "Name", 1, 1),
                ((1, "B"), "text", "Value", "Value", 1, 2),
                ((1, "C"), "text", "Note", "Note", 1, 4),
                ((1, "D"), "text", "Centre", "Centre", 2, 0),
                ((1, "E"), "text", "Right", "Right", 3, 0),
                ((2, "A"), "text", "<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>", 1, 0),
                ((2, "B"), "number", "$1,234.50", 1234.5, 3, 0),
                ((2, "C"), "number", "12.5%", 0.125, 3, 0),
                ((2, "D"), "number", "2023-03-16", "2023-03-16", 3, 0),
                ((2, "E"), "number", "18:00:00", "18:00:00", 3, 0),
                ((3, "A"), "text", "L" * 150 + " end", "L" * 150 + " end", 1, 0),
                ((3, "B"), "number", "42.5", 42.5, 3, 0),
                ((3, "C"), "text", "total", "total", 1, 0),
                ((5, "A"), "text", "caf\u00e9", "caf\u00e9", 1, 0),
                ((5, "E"), "number", "-0.5", -0.5, 3, 0)):
            c = cells[ref]
            self.assertEqual((c["kind"], c["text"], c["value"], c["alignment"], c["attributes"]),
                             (kind, text, value, alignment, attributes), ref)
        self.assertEqual([c["kind"] for c in body["rows"][3]["cells"]], ["empty"] * 5)

    def test_markup_stays_inert_in_the_json(self):
        status, headers, raw = SERVER.request("/api/files/%d/rows?start=2&count=1&columns=A" % SMALL)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertNotIn(b"<img", raw)
        self.assertIn(b"\\u003cimg src=x onerror=alert(1)\\u003e", raw)

    def test_a_damaged_file_serves_what_it_holds(self):
        status, body = rows(DAMAGED, "start=170&count=50&columns=A:B")
        self.assertEqual(status, 200)
        self.assertEqual(texts(body), ["R%d" % r for r in range(170, 181)])
        self.assertTrue(body["ended"])
        self.assertEqual(body["damage"]["status"], "damaged")
        self.assertIn("no end record", body["damage"]["message"])


class Blocks(unittest.TestCase):
    """Rows of later blocks follow the earlier ones, through bookmarks
    (a server of its own, so that this test makes the bookmarks)."""

    @classmethod
    def setUpClass(cls):
        cls.server = vh.Server(ARGS.server, [FILES["blocks"]])

    @classmethod
    def tearDownClass(cls):
        code, errors = cls.server.stop()
        if code != 0:
            raise AssertionError("ssfview ended with %d:\n%s" % (code, errors[-4000:]))

    def test_blocks_follow_one_another(self):
        wanted = [(b, r) for b, n in enumerate((32, 50, 38)) for r in range(1, n + 1)]

        def check(start, count, columns):
            status, body = self.server.json("/api/files/0/rows?start=%d&count=%d&columns=%s" %
                                            (start, count, columns))
            self.assertEqual(status, 200)
            got = [(r["row"], r.get("block", 0), r.get("blockRow", r["row"]), texts(body)[i])
                   for i, r in enumerate(body["rows"])]
            self.assertEqual(got, [(start + i, b, r, "b%dr%d" % (b, r))
                                   for i, (b, r) in enumerate(wanted[start - 1:start - 1 + count])],
                             (start, count, columns))
            return body

        # The first walk, over every column, leaves the bookmarks; the
        # first block's last row holds only column A, so the module has
        # met the next block's marker when that row ends.
        check(1, 120, "A:C")
        # Windows taken up from those bookmarks, across the block changes,
        # under other column ranges.
        for start, columns in ((33, "A:C"), (33, "A"), (32, "A:B"), (95, "A:C"), (64, "A"),
                               (82, "A:C"), (83, "A"), (1, "A"), (118, "A:C")):
            check(start, 3, columns)
        body = check(121, 5, "A:C")
        self.assertEqual((body["ended"], body["rowCount"]), (True, 120))


def full_as_arrays(body):
    """The compact shape's rows, made from a full-shape answer."""
    names = [c["name"] for c in body["columns"]]
    out = []
    for r in body["rows"]:
        by_column = {c["column"]: c for c in r["cells"]}
        cells = []
        for name in names:
            c = by_column.get(name)
            cells.append(None if c is None or c["kind"] == "empty" else
                         [c["text"], c["value"], c["alignment"], c["attributes"], c["kind"]])
        row = {k: r[k] for k in ("row", "block", "blockRow") if k in r}
        row["cells"] = cells
        out.append(row)
    return out


class Shapes(unittest.TestCase):
    def test_the_compact_shape_holds_what_the_full_one_does(self):
        for file_id, query in ((BIG, "start=1&count=30"), (BIG, "start=40000&count=20&columns=D:F"),
                               (SMALL, "start=1&count=5"), (BLOCKS, "start=30&count=5"),
                               (DAMAGED, "start=175&count=10")):
            status, full = rows(file_id, query)
            status, compact = rows(file_id, query + "&shape=arrays")
            self.assertEqual(status, 200, query)
            self.assertEqual(compact["rows"], full_as_arrays(full), query)
            self.assertEqual({k: v for k, v in compact.items() if k not in ("rows", "rowsWalked")},
                             {k: v for k, v in full.items() if k not in ("rows", "rowsWalked")},
                             query)

    def test_empty_positions_are_null_and_every_column_has_an_entry(self):
        status, body = rows(SMALL, "start=3&count=2&shape=arrays")
        self.assertEqual([r["cells"][3:] for r in body["rows"]], [[None, None], [None, None]])
        self.assertEqual(body["rows"][0]["cells"][1], ["42.5", 42.5, 3, 0, "number"])
        self.assertEqual(len(body["rows"][1]["cells"]), 5)

    def test_the_first_row_as_names(self):
        status, body = rows(SMALL, "header=1&count=2&columns=A:C&shape=arrays")
        self.assertEqual(status, 200)
        self.assertEqual(body["names"], ["Name", "Value", "Note"])
        self.assertEqual([r["row"] for r in body["rows"]], [2, 3])
        status, body = rows(BIG, "header=1&start=50&count=1&columns=E:F")
        self.assertEqual((body["names"], [r["row"] for r in body["rows"]]), (["", "2023-03-17"], [50]))
        status, body = rows(SMALL, "start=1&count=1")
        self.assertNotIn("names", body)

    def test_bad_shapes_and_flags(self):
        for query in ("shape=rows", "shape=", "header=yes", "header=1&header=0", "shape=arrays&shape=objects"):
            status, body = rows(SMALL, query)
            self.assertEqual(status, 400, query)


class Find(unittest.TestCase):
    def find(self, file_id, query, server=None):
        status, body = (server or SERVER).json("/api/files/%d/find?%s" % (file_id, query))
        self.assertEqual(status, 200, query)
        self.assertEqual(set(body), {"query", "match", "count", "wrapped", "resume", "error"}, query)
        return body

    def test_next_previous_wrapping_and_the_count(self):
        # "bold 6" is in E623 E630 E637 ... (every 7th row's E holds its row).
        matches = [r for r in range(1, vh.BIG_ROWS + 1) if r % 7 == 0 and ("bold %d" % r).find("bold 6") == 0]
        for query, ref, wrapped in (
                ("q=BOLD%206", "E63", False),
                ("q=bold%206&from=E63", "E602", False),
                ("q=bold%206&from=E63&direction=next", "E602", False),
                ("q=bold%206&from=E602&direction=previous", "E63", False),
                ("q=bold%206&from=E63&direction=previous", "E" + str(matches[-1]), True),
                ("q=bold%%206&from=E%d" % matches[-1], "E63", True),
                ("q=bold%206&direction=previous", "E" + str(matches[-1]), False),
                ("q=bold%206&from=F62", "E63", False),
                ("q=bold%206&from=D63", "E63", False),
                ("q=r1301&from=A1301", "A13010", False),
                ("q=2023-03-17&from=A1", "F1", False),
                ("q=1%2C301%2C000", "D1301", False)):
            body = self.find(BIG, query)
            self.assertEqual((body["match"] and body["match"]["ref"], body["wrapped"]), (ref, wrapped), query)
            self.assertIsNone(body["error"])
        body = self.find(BIG, "q=bold%206&from=B9")
        self.assertEqual(body["count"], len(matches))
        self.assertEqual((body["query"], body["match"]), ("bold 6", {"ref": "E63", "row": 63, "column": "E"}))

    def test_nothing_found_and_one_match_only(self):
        body = self.find(BIG, "q=nowhere")
        self.assertEqual((body["match"], body["count"], body["wrapped"]), (None, 0, False))
        body = self.find(SMALL, "q=CAF%C3%A9&from=A5")
        self.assertEqual((body["match"]["ref"], body["count"], body["wrapped"]), ("A5", 1, True))
        body = self.find(SMALL, "q=%3Cimg")
        self.assertEqual(body["match"]["ref"], "A2")

    def test_across_blocks(self):
        body = self.find(BLOCKS, "q=b2r1&from=A1")
        self.assertEqual((body["match"]["ref"], body["count"]), ("A83", 11))
        server = vh.Server(ARGS.server, [FILES["tall"]])
        try:
            body = self.find(0, "q=b3r3395", server)
            self.assertEqual((body["match"]["ref"], body["count"]), ("A200000", 11))
            body = self.find(0, "q=B6R6553&direction=previous", server)
            self.assertEqual((body["match"]["ref"], body["count"]), ("A458745", 7))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_a_limit_leaves_the_count_unknown(self):
        server = vh.Server(ARGS.server, [FILES["big"]], ["--max-cells", "5000"])
        try:
            body = self.find(0, "q=R5", server)
            self.assertEqual((body["match"]["ref"], body["count"]), ("A5", None))
            self.assertEqual(body["error"]["status"], "limit-reached")
            body = self.find(0, "q=R60000", server)
            self.assertEqual((body["match"], body["count"], body["error"]["status"]),
                             (None, None, "limit-reached"))
            body = self.find(0, "q=R5&from=A5&direction=previous", server)
            self.assertEqual((body["match"], body["count"]), (None, None))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_a_limited_find_walks_on_where_it_stopped_when_given_its_progress(self):
        # Each walk goes at most 50,000 cells; the sheet has 393,210.
        server = vh.Server(ARGS.server, [FILES["big"]], ["--max-cells", "50000"])
        try:
            # The walk that finds R60000 also reaches the end: the count is known.
            for query, ref, count in (("q=R60000", "A60000", 1),
                                      ("q=R6553&direction=previous", "A65535", 7),
                                      ("q=nowhere", None, 0)):
                body = self.find(0, query, server)
                walks = 1
                while body["resume"] is not None and walks < 30:
                    self.assertEqual((body["match"], body["error"]["status"]), (None, "limit-reached"), query)
                    body = self.find(0, query + "&resume=" + urllib.parse.quote(body["resume"]), server)
                    walks += 1
                self.assertGreater(walks, 3, query)
                self.assertIsNone(body["resume"], query)
                self.assertEqual((body["match"] and body["match"]["ref"], body["count"]), (ref, count), query)
            # Progress no find answered is refused.
            for bad in ("", "1", "1-1-0-0-0-0-0-0-0-0", "1-7-0-0-0-0-0-0-0", "0-1-0-0-0-0-0-0-0",
                        "a-1-0-0-0-0-0-0-0", "1--1-0-0-0-0-0-0", "4294967296-1-0-0-0-0-0-0-0"):
                status, body = server.json("/api/files/0/find?q=x&resume=" + bad)
                self.assertEqual((status, body["error"]["status"]), (400, "bad-request"), bad)
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_bad_finds(self):
        for query in ("", "q=", "q=x&direction=up", "q=x&from=A0", "q=x&from=G1", "q=x&q=y",
                      "q=x&columns=A", "q=" + "x" * 300):
            status, body = SERVER.json("/api/files/%d/find?%s" % (BIG, query))
            self.assertEqual(status, 400, query)
            self.assertEqual(body["error"]["status"], "bad-request", query)


def replace_file(path, source):
    """Writes source's bytes to a temporary name and moves it over path,
    as an editor or a download does."""
    with open(source, "rb") as src, open(path + ".tmp", "wb") as dst:
        dst.write(src.read())
    os.replace(path + ".tmp", path)


def rewrite_file(path, source):
    """Writes source's bytes over path in place (the same inode)."""
    with open(source, "rb") as src, open(path, "r+b") as dst:
        dst.write(src.read())
        dst.truncate()


# Run as a second process: swaps two sheets over a path until killed.
SWAPPER = """
import os, sys, time
path, sources = sys.argv[1], sys.argv[2:]
datas = [open(s, "rb").read() for s in sources]
i = 0
while True:
    with open(path + ".tmp", "wb") as f:
        f.write(datas[i % len(datas)])
    os.replace(path + ".tmp", path)
    i += 1
    time.sleep(0.01)
"""


class ReplacedFiles(unittest.TestCase):
    """A file changed on disk while it is served is read afresh: never the
    old bookmarks, description or row count on the new contents."""

    def setUp(self):
        self.path = os.path.join(ARGS.work, "served-%s.ssf" % self._testMethodName)
        replace_file(self.path, FILES["big"])
        self.server = vh.Server(ARGS.server, [self.path])

    def tearDown(self):
        self.assertEqual(self.server.stop()[0], 0)

    def check_served_as_blocks(self):
        status, body = self.server.json("/api/files/0/rows?start=30&count=5&columns=A")
        self.assertEqual((status, texts(body), body["damage"], body["error"]),
                         (200, ["b0r30", "b0r31", "b0r32", "b1r1", "b1r2"], None, None))
        self.assertEqual(body["revision"], 2)
        status, files = self.server.json("/api/files")
        self.assertEqual((files[0]["columns"], files[0]["error"], files[0]["revision"]),
                         ([{"name": n, "width": 9} for n in "ABC"], None, 2))
        status, body = self.server.json("/api/files/0/rows?start=100&count=50")
        self.assertEqual((len(body["rows"]), body["ended"], body["rowCount"]), (21, True, 120))
        status, c = self.server.json("/api/files/0/cell?ref=A60000")
        self.assertEqual((c["kind"], c["pastEnd"]), ("empty", True))
        status, body = self.server.json("/api/files/0/find?q=b2r38")
        self.assertEqual((body["match"]["ref"], body["count"]), ("A120", 1))
        status, headers, csv = self.server.request("/api/files/0/export?format=csv")
        expected = ssfcat_output(FILES["blocks"])
        self.assertEqual(csv, expected if expected is not None else csv)

    def walk_the_old_contents(self):
        status, body = self.server.json("/api/files/0/rows?start=65530&count=10")
        self.assertEqual(body["rowCount"], 65535)
        status, body = self.server.json("/api/files/0/rows?start=40000&count=3&columns=A")
        self.assertEqual(texts(body), ["R40000", "R40001", "R40002"])

    def test_a_file_moved_over_the_served_one(self):
        self.walk_the_old_contents()
        replace_file(self.path, FILES["blocks"])
        self.check_served_as_blocks()

    def test_a_file_rewritten_in_place(self):
        self.walk_the_old_contents()
        rewrite_file(self.path, FILES["blocks"])
        self.check_served_as_blocks()

    def test_a_file_removed_and_put_back(self):
        self.walk_the_old_contents()
        os.rename(self.path, self.path + ".away")
        status, body = self.server.json("/api/files/0/rows?start=1")
        self.assertEqual((status, body["error"]["status"]), (409, "io-error"))
        os.rename(self.path + ".away", self.path)
        status, body = self.server.json("/api/files/0/rows?start=40000&count=1&columns=A")
        self.assertEqual(texts(body), ["R40000"])

    def test_answers_while_another_process_keeps_replacing_it(self):
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, self.path, FILES["big"],
                                    FILES["blocks"]])
        try:
            deadline = vh.time.monotonic() + 3
            seen = set()
            while vh.time.monotonic() < deadline:
                status, body = self.server.json("/api/files/0/rows?start=20&count=20&columns=A")
                if status == 409:
                    self.assertEqual(body["error"]["status"], "file-changed")
                    seen.add("changed")
                    continue
                self.assertEqual(status, 200)
                got = texts(body)
                self.assertIsNone(body["damage"])
                if got[0] == "R20":
                    self.assertEqual(got, ["R%d" % r for r in range(20, 40)])
                    seen.add("big")
                else:
                    self.assertEqual(got, ["b0r%d" % r for r in range(20, 33)] +
                                     ["b1r%d" % r for r in range(1, 8)])
                    seen.add("blocks")
            self.assertTrue({"big", "blocks"} <= seen, seen)
        finally:
            swapper.kill()
            swapper.wait()


class OwnServer(unittest.TestCase):
    """Servers of their own, for what a fresh server does."""

    def serve(self, files, extra=()):
        server = vh.Server(ARGS.server, files, extra)
        self.addCleanup(lambda: self.assertEqual(server.stop()[0], 0))
        return server

    def test_opening_reads_only_the_first_window(self):
        server = self.serve([FILES["big"]])
        status, files = server.json("/api/files")
        self.assertEqual((files[0]["rowCount"], files[0]["rowsSeen"]), (None, 0))
        status, body = server.json("/api/files/0/rows?start=1&count=100")
        self.assertEqual((body["rowsWalked"], body["rowsSeen"]), (100, 100))
        status, files = server.json("/api/files")
        self.assertEqual(files[0]["rowsSeen"], 100)

    def test_a_work_limit_stops_a_request_and_not_the_server(self):
        server = self.serve([FILES["big"]], ["--max-cells", "5000"])
        status, body = server.json("/api/files/0/rows?start=65535&count=1")
        self.assertEqual((status, body["rows"]), (200, []))
        self.assertEqual(body["error"]["status"], "limit-reached")
        status, body = server.json("/api/files/0/rows?start=1&count=10")
        self.assertEqual(vh.check_big_window(body, 1, 10, "A", "F"), [])
        self.assertIsNone(body["error"])
        # A cell the limit kept from reach is not said to be empty.
        status, body = server.json("/api/files/0/cell?ref=A60000")
        self.assertEqual((status, body["error"]["status"]), (200, "limit-reached"))
        self.assertNotIn("kind", body)
        self.assertNotIn("pastEnd", body)

    def test_asking_again_after_a_limit_goes_on_until_the_window_comes(self):
        # Each walk a limit stops leaves its bookmarks, so each retry
        # starts further on: 393,210 cells at 5,000 a request.
        server = self.serve([FILES["big"]], ["--max-cells", "5000"])
        seen = 0
        for attempt in range(120):
            status, body = server.json("/api/files/0/rows?start=65000&count=10")
            self.assertEqual(status, 200)
            if body["error"] is None:
                break
            self.assertEqual(body["error"]["status"], "limit-reached")
            self.assertGreater(body["rowsSeen"], seen, attempt)
            seen = body["rowsSeen"]
        self.assertEqual(vh.check_big_window(body, 65000, 10, "A", "F"), [])
        self.assertGreater(attempt, 50)

    def test_a_failing_read_is_an_io_error(self):
        """EIO injected into the reads of a good file (a preloaded library
        fails them from a byte on) is the system's fault, not damage."""
        def serve_failing(after):
            faults = {"LD_PRELOAD": os.environ["SSF_FAULT_SHIM"],
                      "SSF_SHIM_EIO_PATH": FILES["big"], "SSF_SHIM_EIO_AFTER": str(after),
                      # a sanitized server accepts a library preloaded before its runtime
                      "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") +
                                      ":verify_asan_link_order=0"}
            saved = dict(os.environ)
            os.environ.update(faults)
            try:
                return self.serve([FILES["big"]])
            finally:
                os.environ.clear()
                os.environ.update(saved)
        reason = FILES["big"] + ": Input/output error"
        # The first read, or one partway through the open's scan.
        for after in (0, 1 << 20):
            status, files = serve_failing(after).json("/api/files")
            self.assertEqual(files[0]["error"], {"status": "io-error", "message": reason})
            self.assertFalse(files[0]["served"])

    def test_more_files_than_descriptors(self):
        """Under a descriptor limit of 64, 150 files are each served, right,
        and idle connections past the server's share do not stop it
        (before, it held a descriptor per file and could not listen)."""
        folder = os.path.join(ARGS.work, "many")
        os.makedirs(folder, exist_ok=True)
        with open(FILES["small"], "rb") as src:
            data = src.read()
        names = []
        for i in range(150):
            names.append(os.path.join(folder, "f%03d.ssf" % i))
            with open(names[-1], "wb") as dst:
                dst.write(data)
        server = vh.Server(ARGS.server, names, max_files=64)
        self.addCleanup(lambda: self.assertEqual(server.stop()[0], 0))
        status, first = server.json("/api/files/1/rows?start=1&count=3")
        for round_ in range(2):
            for i in range(len(names)):
                status, body = server.json("/api/files/%d/rows?start=1&count=3" % i)
                self.assertEqual(status, 200, (round_, i, body))
                self.assertEqual(body["rows"], first["rows"], i)
        idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(80)]
        try:
            status, body = server.json("/api/files/149/rows?start=1&count=3")
            self.assertEqual((status, body["rows"]), (200, first["rows"]))
            self.assertLessEqual(len(os.listdir("/proc/%d/fd" % server.proc.pid)), 64)
            usage = cpu_seconds(server.proc.pid)
            # Every idle socket stays open a while: the loop must not spin
            # on the ones it cannot take yet.
            vh.wait_until(lambda: False, 1.0)
            self.assertLess(cpu_seconds(server.proc.pid) - usage, 0.5)
        finally:
            for s in idle:
                s.close()

    def test_a_port_in_use_is_named(self):
        server = self.serve([FILES["small"]])
        run = subprocess.run([ARGS.server, "--host", "127.0.0.1", "--port", str(server.port),
                              FILES["small"]], capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode(),
                         "ssfview: cannot listen on 127.0.0.1 port %d: Address already in use\n"
                         % server.port)

    def wide_sheet(self):
        path = os.path.join(ARGS.work, "large_windows.ssf")
        if not os.path.exists(path):
            subprocess.run([os.path.join(ARGS.bin, "ssfgen"), "--rows", "1000", "--cols", "100",
                            "--mix", "mixed", "-o", path], check=True, timeout=60)
        return path

    def slow_readers(self, server, count, query):
        """count sockets that ask for query and never read the answer."""
        readers = []
        for _ in range(count):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", server.port))
            s.sendall(("GET /api/files/0/rows?%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                       % (query, server.port)).encode())
            readers.append(s)
        self.addCleanup(lambda: [s.close() for s in readers])
        return readers

    def test_readers_that_do_not_read_hold_no_worker_and_little_memory(self):
        """64 clients that ask for 8 MB answers and never read them (more
        than the 32 workers): every other request is answered at once, and
        what the server keeps for them is bounded.  Before, each held a
        worker for 10 s a write, and every answer stayed in memory."""
        server = self.serve([self.wide_sheet()], ["--max-cells", "10000000"])
        status, headers, body = server.request("/api/files/0/rows?start=1&count=1000")
        self.assertGreater(len(body), 6 << 20)
        readers = self.slow_readers(server, 64, "start=1&count=1000")
        for s in readers:  # each was served: its answer has begun
            s.settimeout(vh.REQUEST_TIMEOUT_S)
            self.assertEqual(s.recv(9, socket.MSG_PEEK), b"HTTP/1.1 ")
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=8)
        for start in range(1, 200, 20):
            status, body = server.json("/api/files/0/rows?start=%d&count=5" % start, conn=conn)
            self.assertEqual((status, body["rows"][0]["row"]), (200, start))
        conn.close()
        if not SANITIZED:  # a sanitizer keeps freed memory in quarantine
            self.assertLess(resident_mb(server.proc.pid), 400)

    def test_an_answer_not_read_in_time_is_cut_off(self):
        """The bound on writing one whole answer (shortened here to 0.3 s):
        a client that has not read it all by then loses the connection."""
        os.environ["SSFVIEW_TEST_ANSWER_MS"] = "300"
        try:
            server = self.serve([self.wide_sheet()], ["--max-cells", "10000000"])
        finally:
            del os.environ["SSFVIEW_TEST_ANSWER_MS"]
        reader, = self.slow_readers(server, 1, "start=1&count=1000")
        vh.wait_until(lambda: False, 2.0)
        reader.settimeout(vh.REQUEST_TIMEOUT_S)
        received = b""
        try:
            while chunk := reader.recv(1 << 16):
                received += chunk
        except ConnectionResetError:
            pass
        head, _, body = received.partition(b"\r\n\r\n")
        length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        self.assertLess(len(body), length)
        status, body = server.json("/api/files/0/rows?start=1&count=1")
        self.assertEqual(status, 200)

    def test_bytes_that_are_not_utf8_read_as_replacement_characters(self):
        """Under --encoding bytes a cp437 text, and a file name, that are not
        UTF-8: the JSON holds U+FFFD, never a lone surrogate, so that a
        strict parser takes it."""
        named = os.path.join(ARGS.work, "bad\udcff.ssf")
        with open(FILES["small"], "rb") as src, open(os.fsencode(named), "wb") as dst:
            dst.write(src.read())
        server = self.serve([FILES["small"], named], ["--encoding", "bytes"])
        for path in ("/api/files/0/rows?start=5&count=1", "/api/files/0/rows?start=5&count=1&shape=arrays",
                     "/api/files/0/cell?ref=A5", "/api/files/0/find?q=caf", "/api/files"):
            status, headers, body = server.request(path)
            self.assertEqual(status, 200, path)
            self.assertNotIn(b"\\udc", body, path)
            strict = json.loads(body.decode("utf-8"))
            json.dumps(strict, ensure_ascii=False).encode("utf-8")  # no lone surrogate
        status, body = server.json("/api/files/0/rows?start=5&count=1")
        self.assertEqual(body["rows"][0]["cells"][0]["text"], "caf\ufffd")
        status, files = server.json("/api/files")
        self.assertEqual(files[1]["name"], "bad\ufffd.ssf")

    def test_full_blocks_follow_one_another(self):
        server = self.serve([FILES["tall"]])
        for start, count, wanted in ((65535, 2, ["b0r65535", "b1r1"]),
                                     (200000, 2, ["b3r3395", "b3r3396"]),
                                     (131070, 1, ["b1r65535"]),
                                     (458745, 5, ["b6r65535"]),
                                     (65536, 1, ["b1r1"]),
                                     (3, 1, ["b0r3"])):
            status, body = server.json("/api/files/0/rows?start=%d&count=%d" % (start, count))
            self.assertEqual(texts(body), wanted, start)
        self.assertEqual(body["rowCount"], 7 * 65535)
        status, c = server.json("/api/files/0/cell?ref=A393211")
        self.assertEqual((c["text"], c["block"], c["blockRow"]), ("b6r1", 6, 1))

    def test_download_names_keep_their_letters(self):
        named = os.path.join(ARGS.work, "M\u00e4rz 2024.ssf")
        with open(FILES["small"], "rb") as src, open(named, "wb") as dst:
            dst.write(src.read())
        server = self.serve([named])
        status, headers, body = server.request("/api/files/0/export?format=csv")
        self.assertEqual(headers["Content-Disposition"],
                         "attachment; filename=\"M_rz_2024.csv\"; "
                         "filename*=UTF-8''M%C3%A4rz%202024.csv")

    def test_usage_errors_and_help(self):
        for args, code in (([], 2), (["-"], 2), (["--port", "70000", FILES["small"]], 2),
                           (["--encoding", "ebcdic", FILES["small"]], 2),
                           (["--max-cells", "0", FILES["small"]], 2),
                           (["--page", ARGS.work, FILES["small"]], 2),
                           (["--help"], 0)):
            run = subprocess.run([ARGS.server, *args], capture_output=True, timeout=30)
            self.assertEqual(run.returncode, code, args)
        run = subprocess.run([ARGS.server, "--version"], capture_output=True, timeout=30)
        status, info = SERVER.json("/api/info")
        self.assertEqual(run.stdout.decode().strip(), info["version"])


class Cell(unittest.TestCase):
    def cell(self, file_id, ref):
        return SERVER.json("/api/files/%d/cell?ref=%s" % (file_id, ref))

    def test_a_number_with_everything_the_module_delivered(self):
        status, c = self.cell(BIG, "B1200")
        self.assertEqual(status, 200)
        self.assertEqual((c["ref"], c["row"], c["column"], c["kind"], c["text"], c["value"]),
                         ("B1200", 1200, "B", "number", "1200", 1200))
        n = c["number"]
        self.assertEqual((n["display"], n["flags"], n["percent"], n["meaning"]), (0, 0, False, "number"))
        self.assertEqual(n["stored"], struct.pack("<d", 1200).hex())

    def test_dates_percentages_and_texts(self):
        status, c = self.cell(SMALL, "d2")
        self.assertEqual((c["ref"], c["value"], c["number"]["meaning"], c["number"]["display"]),
                         ("D2", "2023-03-16", "date", 6))
        status, c = self.cell(SMALL, "C2")
        self.assertEqual((c["number"]["percent"], c["number"]["precision"]), (True, 1))
        status, c = self.cell(SMALL, "A5")
        self.assertEqual(c["stored"], {"length": 4, "hex": "636166" + "82"})
        self.assertEqual(c["text"], "caf\u00e9")

    def test_past_the_end_and_in_other_blocks(self):
        status, c = self.cell(BIG, "A70000")
        self.assertEqual((status, c["kind"], c["pastEnd"]), (200, "empty", True))
        status, c = self.cell(BLOCKS, "A95")
        self.assertEqual((c["text"], c["block"], c["blockRow"]), ("b2r13", 2, 13))


class BadRequests(unittest.TestCase):
    def test_bad_parameters_get_400_with_a_reason(self):
        for path in (
                "/api/files/0/rows?start=0", "/api/files/0/rows?start=-1", "/api/files/0/rows?start=abc",
                "/api/files/0/rows?start=1e3", "/api/files/0/rows?start=%2B5",
                "/api/files/0/rows?start=99999999999999999999999", "/api/files/0/rows?start=4294967296",
                "/api/files/0/rows?count=0", "/api/files/0/rows?count=1001", "/api/files/0/rows?count=5x",
                "/api/files/0/rows?count=", "/api/files/0/rows?columns=F:A", "/api/files/0/rows?columns=G",
                "/api/files/0/rows?columns=A:ZZZZ", "/api/files/0/rows?columns=",
                "/api/files/0/rows?columns=A:G", "/api/files/0/rows?start=1&start=2",
                "/api/files/0/cell", "/api/files/0/cell?ref=1A", "/api/files/0/cell?ref=A0",
                "/api/files/0/cell?ref=G1", "/api/files/0/cell?ref=A1B", "/api/files/0/cell?ref=A%201",
                "/api/files/0/export", "/api/files/0/export?format=pdf", "/api/files/0/export?format=tsv"):
            status, body = SERVER.json(path)
            self.assertEqual(status, 400, path)
            self.assertEqual(body["error"]["status"], "bad-request", path)
            self.assertTrue(body["error"]["message"], path)

    def test_unknown_parameters_get_400(self):
        for path in ("/api/info?x=1", "/api/files?verbose=1", "/api/files/0/rows?start=1&rows=5",
                     "/api/files/0/cell?ref=A1&x=", "/api/files/0/export?format=csv&as=zip",
                     "/api/files/0/find?q=a&case=1"):
            status, body = SERVER.json(path)
            self.assertEqual(status, 400, path)
            self.assertIn("unknown parameter", body["error"]["message"], path)

    def test_every_error_answer_has_the_one_error_object(self):
        for path, method, headers, status, name in (
                ("/api/files/99/rows", "GET", {}, 404, "not-found"),
                ("/api/nothing", "GET", {}, 404, "not-found"),
                ("/api/files/%d/rows" % NOTENABLE, "GET", {}, 409, "not-enable"),
                ("/api/files/%d/cell?ref=A1" % MISSING, "GET", {}, 409, "io-error"),
                ("/api/files", "POST", {}, 405, "method-not-allowed"),
                ("/api/files", "GET", {"Host": "elsewhere.example"}, 421, "wrong-host")):
            got, headers, raw = SERVER.request(path, method=method, headers=headers)
            body = json.loads(raw)
            self.assertEqual((got, set(body), set(body["error"]), body["error"]["status"]),
                             (status, {"error"}, {"status", "message"}, name), path)

    def test_unknown_ids_and_paths_get_404(self):
        for path in ("/api/files/7/rows", "/api/files/99/cell?ref=A1", "/api/files/abc/rows",
                     "/api/files/-1/rows", "/api/files/0/nothing", "/api/nothing",
                     "/api/files/0/../../../etc/passwd", "/etc/passwd", "/..%2f..%2fetc%2fpasswd",
                     "/api/files/1234567890/rows", "/app.js/../x", "/index.html"):
            status, headers, body = SERVER.request(path)
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"root:", body)

    def test_files_that_are_not_sheets_get_409(self):
        for file_id in (NOTENABLE, MISSING):
            status, body = rows(file_id, "start=1")
            self.assertEqual(status, 409)
            self.assertTrue(body["error"]["message"])

    def test_only_get_and_head_and_only_this_host(self):
        status, _, _ = SERVER.request("/api/files", method="POST")
        self.assertEqual(status, 405)
        status, _, _ = SERVER.request("/api/files", method="DELETE")
        self.assertEqual(status, 405)
        status, _, _ = SERVER.request("/api/files", headers={"Host": "attacker.example:%d" % SERVER.port})
        self.assertEqual(status, 421)
        status, _, _ = SERVER.request("/api/files", headers={"Host": "localhost:%d" % SERVER.port})
        self.assertEqual(status, 200)

    def test_other_sites_cannot_start_work(self):
        port = SERVER.port
        for path in ("/api/files", "/api/files/0/rows?start=1&count=1", "/api/files/0/cell?ref=A1",
                     "/api/files/0/find?q=x", "/api/files/1/export?format=csv"):
            for headers, status in (({"Sec-Fetch-Site": "cross-site"}, 403),
                                    ({"Sec-Fetch-Site": "same-site"}, 403),
                                    ({"Origin": "http://attacker.example"}, 403),
                                    ({"Origin": "null"}, 403),
                                    ({"Origin": "http://127.0.0.1:%d" % (port + 1)}, 403),
                                    ({"Sec-Fetch-Site": "same-origin"}, 200),
                                    ({"Sec-Fetch-Site": "none"}, 200),
                                    ({"Origin": "http://127.0.0.1:%d" % port}, 200)):
                got, answer, raw = SERVER.request(path, headers=headers)
                self.assertEqual(got, status, (path, headers))
                if status == 403:
                    self.assertEqual(json.loads(raw)["error"]["status"], "cross-site")
        # A link from elsewhere still opens the page.
        status, _, _ = SERVER.request("/", headers={"Sec-Fetch-Site": "cross-site"})
        self.assertEqual(status, 200)

    def test_allowed_host_names(self):
        server = vh.Server(ARGS.server, [FILES["small"]], ["--allow-host", "viewer.test"])
        try:
            port = server.port
            for host, status in (("viewer.test:%d" % port, 200), ("VIEWER.test:%d" % port, 200),
                                 ("127.0.0.1:%d" % port, 200), ("localhost:%d" % port, 200),
                                 ("viewer.test:%d" % (port + 1), 421), ("viewer.test", 421),
                                 ("other.test:%d" % port, 421), ("", 421)):
                got, _, _ = server.request("/api/files", headers={"Host": host})
                self.assertEqual(got, status, host)
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_oversized_requests_and_other_methods_are_refused_with_their_status(self):
        for path, method, headers, status, name, allow in (
                ("/api/files?" + "x" * 10000, "GET", {}, 414, "uri-too-long", None),
                ("/api/files", "GET", {"X-Big": "y" * 10000}, 431, "headers-too-large", None),
                ("/api/files", "GET", {"X-%d" % i: "y" * 100 for i in range(200)}, 431,
                 "headers-too-large", None),
                ("/api/files", "PROPFIND", {}, 405, "method-not-allowed", "GET, HEAD"),
                ("/", "BREW", {}, 405, "method-not-allowed", "GET, HEAD"),
                # A body would hold a worker at the client's pace.
                ("/api/files", "GET", {"Content-Length": "5"}, 400, "bad-request", None),
                ("/api/files", "GET", {"Transfer-Encoding": "chunked"}, 400, "bad-request", None)):
            got, answer, raw = SERVER.request(path, method=method, headers=headers)
            self.assertEqual((got, json.loads(raw)["error"]["status"], answer["Allow"]),
                             (status, name, allow), (method, path[:40]))
            self.assertEqual(answer["X-Content-Type-Options"], "nosniff")
        self.assertTrue(SERVER.alive())

    def test_a_head_of_bare_line_feeds_is_refused_once(self):
        with socket.create_connection(("127.0.0.1", SERVER.port), timeout=30) as s:
            s.sendall(b"GET /api/info HTTP/1.1\nHost: 127.0.0.1:%d\n\n" % SERVER.port)
            received = b""
            while chunk := s.recv(65536):
                received += chunk
        self.assertEqual(received.count(b"HTTP/1.1 "), 1, received[:300])
        self.assertTrue(received.startswith(b"HTTP/1.1 400 "), received[:300])
        self.assertIn(b"CR LF", received)

    def test_idle_and_slow_connections_are_closed(self):
        # A head that never completes is cut off after the head timeout
        # (5 s), and a keep-alive connection left idle the same.
        began = vh.time.monotonic()
        with socket.create_connection(("127.0.0.1", SERVER.port), timeout=30) as slow, \
                socket.create_connection(("127.0.0.1", SERVER.port), timeout=30) as idle:
            slow.sendall(b"GET /api/files HTTP/1.1\r\n")
            idle.sendall(b"GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % SERVER.port)
            self.assertIn(b"200 OK", idle.recv(65536))
            for s in (slow, idle):
                while s.recv(65536):
                    pass
        self.assertLess(vh.time.monotonic() - began, 15)


class Page(unittest.TestCase):
    def test_every_response_carries_the_security_headers(self):
        for path in ("/", "/app.js", "/app.css", "/api/files", "/api/nothing",
                     "/api/files/0/rows?start=0"):
            status, headers, body = SERVER.request(path)
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff", path)
            self.assertIn("default-src 'self'", headers["Content-Security-Policy"], path)
            self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"], path)

    def test_the_page_and_its_files_are_served_with_their_types(self):
        for path, kind in (("/", "text/html"), ("/app.js", "text/javascript"),
                           ("/app.css", "text/css"), ("/favicon.svg", "image/svg+xml")):
            status, headers, body = SERVER.request(path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["Content-Type"].startswith(kind), path)
            self.assertGreater(len(body), 0)

    def test_every_file_of_the_page_is_served_under_its_name(self):
        web = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web")
        names = sorted(n for n in os.listdir(web) if n != "index.html")
        self.assertIn("deep-links.js", names)  # a name with a hyphen
        for name in names:
            status, headers, body = SERVER.request("/" + name)
            self.assertEqual(status, 200, name)
            with open(os.path.join(web, name), "rb") as f:
                self.assertEqual(body, f.read(), name)
        for path in ("/nothing.js", "/app.js/", "/../app.js", "/api/nothing"):
            self.assertEqual(SERVER.request(path)[0], 404, path)

    def test_nothing_is_compressed(self):
        # On the loopback, compressing costs more than sending.
        for path in ("/app.js", "/api/files/0/rows?start=1&count=50", "/api/files/1/export?format=csv"):
            status, headers, body = SERVER.request(path, headers={"Accept-Encoding": "gzip, deflate, br"})
            self.assertEqual(status, 200, path)
            self.assertIsNone(headers["Content-Encoding"], path)

    def test_the_page_has_no_inline_script_or_style(self):
        status, headers, page = SERVER.request("/")
        page = page.decode()
        self.assertEqual(re.findall(r"<script(?![^>]*\bsrc=)[^>]*>", page), [])
        self.assertNotIn("<style", page)
        self.assertIsNone(re.search(r"\son[a-z]+=", page))
        self.assertNotRegex(page, r"https?://")


def ssfcat_output(path, *options):
    ssfcat = os.path.join(ARGS.bin, "ssfcat")
    if not os.access(ssfcat, os.X_OK):
        return None
    return subprocess.run([ssfcat, "--format", "csv", *options, path], capture_output=True,
                          timeout=120).stdout


class Export(unittest.TestCase):
    def test_csv_matches_ssfcat(self):
        for file_id, name in ((SMALL, "small"), (BIG, "big"), (BLOCKS, "blocks")):
            status, headers, body = SERVER.request("/api/files/%d/export?format=csv" % file_id)
            self.assertEqual(status, 200)
            self.assertTrue(headers["Content-Type"].startswith("text/csv"))
            self.assertEqual(headers["Content-Disposition"], 'attachment; filename="%s.csv"' % name)
            expected = ssfcat_output(FILES[name])
            if expected is None:
                self.assertGreater(len(body), 0)
                continue
            self.assertEqual(hashlib.sha256(body).hexdigest(), hashlib.sha256(expected).hexdigest(),
                             name)

    def test_xlsx_when_built(self):
        status, info = SERVER.json("/api/info")
        status, headers, body = SERVER.request("/api/files/%d/export?format=xlsx" % SMALL)
        if "xlsx" not in info["exports"]:
            self.assertEqual(status, 501)
            return
        self.assertEqual(status, 200)
        self.assertEqual(body[:2], b"PK")

    def test_a_whole_export_says_so_and_gives_its_length(self):
        status, headers, body = SERVER.request("/api/files/%d/export?format=csv" % SMALL)
        self.assertEqual((status, headers["X-SSF-Result"]), (200, "ok"))
        self.assertEqual(int(headers["Content-Length"]), len(body))

    def test_a_damaged_file_is_refused_unless_the_salvage_is_asked_for(self):
        status, info = SERVER.json("/api/info")
        for fmt in info["exports"]:
            path = "/api/files/%d/export?format=%s" % (DAMAGED, fmt)
            status, headers, raw = SERVER.request(path)
            self.assertEqual((status, headers["Content-Type"]), (422, "application/json"), fmt)
            self.assertIsNone(headers["Content-Disposition"], fmt)
            self.assertEqual(json.loads(raw)["error"]["status"], "damaged", fmt)
            status, headers, body = SERVER.request(path + "&salvage=1")
            self.assertEqual((status, headers["X-SSF-Result"]), (200, "damaged"), fmt)
            self.assertTrue(headers["Content-Disposition"].startswith("attachment"), fmt)
            if fmt == "csv":
                expected = ssfcat_output(FILES["damaged"], "--salvage")
                self.assertEqual(body, expected if expected is not None else body)
                self.assertTrue(body.endswith(b"R180,180,45\n"))

    def test_a_limited_export_is_refused_unless_the_salvage_is_asked_for(self):
        server = vh.Server(ARGS.server, [FILES["big"]], ["--max-cells", "5000"])
        try:
            status, headers, raw = server.request("/api/files/0/export?format=csv")
            self.assertEqual((status, json.loads(raw)["error"]["status"]), (422, "limit-reached"))
            status, headers, body = server.request("/api/files/0/export?format=csv&salvage=1")
            self.assertEqual((status, headers["X-SSF-Result"]), (200, "limit-reached"))
            self.assertTrue(body.startswith(b"R1,1,0.25,1000,"))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_the_formula_guard_is_on_for_csv_unless_turned_off(self):
        status, headers, guarded = SERVER.request("/api/files/%d/export?format=csv" % FORMULAS)
        self.assertEqual(guarded.split(b"\n")[:6],
                         [b"\"'=HYPERLINK(\"\"http://example.invalid\"\",\"\"x\"\")\",-5", b"'+1,",
                          b"'-2,", b"'@SUM(A1),", b"'\tlead,", b"plain,"])
        status, headers, plain = SERVER.request("/api/files/%d/export?format=csv&guard=0" % FORMULAS)
        self.assertTrue(plain.startswith(b"\"=HYPERLINK("))
        for body, options in ((guarded, ["--formula-guard"]), (plain, [])):
            expected = ssfcat_output(FILES["formulas"], *options)
            if expected is not None:
                self.assertEqual(body, expected, options)
        status, headers, raw = SERVER.request("/api/files/%d/export?format=xlsx&guard=0" % FORMULAS)
        self.assertEqual(status, 400)

    def test_head_converts_nothing(self):
        # Each HEAD used to start a conversion that kept an export slot
        # while its connection stayed open.
        status, info = SERVER.json("/api/info")
        fmt = "xlsx" if "xlsx" in info["exports"] else "csv"
        held = [SERVER.connection() for _ in range(8)]
        try:
            for conn in held:
                status, headers, body = SERVER.request("/api/files/%d/export?format=%s" % (BIG, fmt),
                                                       method="HEAD", conn=conn)
                self.assertEqual((status, body), (200, b""))
                self.assertEqual(headers["Content-Disposition"], 'attachment; filename="big.%s"' % fmt)
                # Its length is not known before converting: none is said.
                self.assertIsNone(headers["Content-Length"])
                self.assertIsNone(headers["Transfer-Encoding"])
            status, headers, body = SERVER.request("/api/files/%d/export?format=csv" % SMALL)
            self.assertEqual(status, 200)
        finally:
            for conn in held:
                conn.close()

    def test_a_range_is_ignored_and_the_whole_answer_sent(self):
        for path in ("/api/files/%d/rows?start=1&count=5" % SMALL,
                     "/api/files/%d/export?format=csv" % SMALL, "/api/files"):
            status, headers, whole = SERVER.request(path)
            for value in ("bytes=0-10", "bytes=5-", "bytes=-3", "bytes=0-1,4-5"):
                status, headers, body = SERVER.request(path, headers={"Range": value})
                self.assertEqual((status, headers["Content-Range"], body), (200, None, whole),
                                 (path, value))

    def test_the_server_survives_clients_leaving_mid_export(self):
        def leave_early():
            with socket.create_connection(("127.0.0.1", SERVER.port), timeout=30) as s:
                s.sendall(b"GET /api/files/0/export?format=csv HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % SERVER.port)
                s.recv(4096)
        threads = [threading.Thread(target=leave_early) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        status, body = SERVER.json("/api/info")
        self.assertEqual(status, 200)
        # Every export slot comes back once the workers see the closed pipes.
        self.assertTrue(vh.wait_until(
            lambda: SERVER.request("/api/files/1/export?format=csv")[0] == 200, 20))
        self.assertTrue(SERVER.alive())


if __name__ == "__main__":
    ARGS, rest = vh.parse_args()
    sys.path.insert(0, os.path.dirname(__file__))
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
