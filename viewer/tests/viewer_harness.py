"""Starts ssfview over the test sheets and talks to it, for the API and
load tests.  Standard library only; run with /usr/bin/python3.

The sheets come from viewer_fixtures; big.ssf's cells follow from their
row (see fixtures.cpp), and expected_big_cell() says what each shows.
"""
import argparse
import datetime
import http.client
import json
import os
import resource
import select
import subprocess
import time

START_TIMEOUT_S = 20
REQUEST_TIMEOUT_S = 30

BIG_ROWS = 65535
BIG_COLUMNS = "ABCDEF"


def parse_args(argv=None):
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True, help="the ssfview binary")
    p.add_argument("--fixtures", required=True, help="the viewer_fixtures binary")
    p.add_argument("--bin", required=True, help="the build's bin directory (ssfcat)")
    p.add_argument("--work", required=True, help="a scratch directory")
    p.add_argument("--clients", type=int, default=32)
    p.add_argument("--requests", type=int, default=200)
    p.add_argument("--file", help="load test: a sheet of your own (figures only)")
    args, rest = p.parse_known_args(argv)
    return args, rest


def write_fixtures(args):
    os.makedirs(args.work, exist_ok=True)
    subprocess.run([args.fixtures, args.work], check=True, timeout=120)
    return {name: os.path.join(args.work, name + ".ssf")
            for name in ("big", "small", "blocks", "tall", "damaged", "notenable", "formulas")}


class Server:
    """ssfview on 127.0.0.1, a free port; stopped by stop(), which says
    how the server ended (a sanitizer's report ends it badly)."""

    def __init__(self, binary, files, extra=(), log=None, max_files=None):
        """max_files: the server's descriptor limit (soft and hard)."""
        self.log = open(log or os.devnull, "w+b")
        began = time.monotonic()
        limit = None
        if max_files is not None:
            def limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, (max_files, max_files))
        self.proc = subprocess.Popen(
            [binary, "--host", "127.0.0.1", "--port", "0", *extra, *files],
            stdout=subprocess.PIPE, stderr=self.log, preexec_fn=limit)
        ready, _, _ = select.select([self.proc.stdout], [], [], START_TIMEOUT_S)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on http://127.0.0.1:"):
            code, errors = self.stop()
            raise RuntimeError("ssfview did not start: %r, exit %s, %s" % (line, code, errors))
        self.startup_ms = (time.monotonic() - began) * 1000
        self.url = line.split()[2]
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_TIMEOUT_S)

    def request(self, path, method="GET", headers=None, conn=None):
        """(status, headers, body bytes) of one request."""
        own = conn is None
        conn = conn or self.connection()
        try:
            conn.request(method, path, headers=headers or {})
            response = conn.getresponse()
            body = response.read()
            return response.status, response.headers, body
        finally:
            if own:
                conn.close()

    def json(self, path, conn=None):
        status, headers, body = self.request(path, conn=conn)
        return status, json.loads(body) if body else None

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """(exit code, what it wrote on stderr)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.seek(0)
        errors = self.log.read().decode(errors="replace")
        self.log.close()
        return self.proc.returncode, errors


# ---- What big.ssf holds --------------------------------------------------

def iso_date(days):
    # Day 1 is 1900-01-01, with no 29 February 1900.
    return (datetime.date(1899, 12, 31) + datetime.timedelta(days=days)).isoformat()


def expected_big_cell(row, column):
    """(kind, text, value, alignment, attributes) of big.ssf's cell."""
    if column == "A":
        return ("text", "R%d" % row, "R%d" % row, 1, 0)
    if column == "B":
        return ("number", str(row), row, 3, 0)
    if column == "C":
        return ("number", "%.2f" % (row / 4), row / 4, 3, 0)
    if column == "D":
        return ("number", "{:,}".format(row * 1000), row * 1000, 3, 0)
    if column == "E":
        if row % 7:
            return ("empty", None, None, None, None)
        return ("text", "bold %d" % row, "bold %d" % row, 1, 1)
    day = iso_date(45000 + row % 3000)
    return ("number", day, day, 3, 0)


def check_big_window(body, start, count, first, last):
    """The reasons a rows answer of big.ssf is wrong; empty when right."""
    faults = []
    columns = BIG_COLUMNS[BIG_COLUMNS.index(first):BIG_COLUMNS.index(last) + 1]
    end = min(start + count - 1, BIG_ROWS)
    rows = body.get("rows", [])
    if [r["row"] for r in rows] != list(range(start, end + 1)):
        return ["rows %s, wanted %d..%d" % ([r["row"] for r in rows][:5], start, end)]
    for r in rows:
        cells = r["cells"]
        if [c["column"] for c in cells] != list(columns):
            faults.append("row %d columns %s" % (r["row"], [c["column"] for c in cells]))
            continue
        for c in cells:
            kind, text, value, alignment, attributes = expected_big_cell(r["row"], c["column"])
            got = (c["kind"], c.get("text"), c.get("value"), c.get("alignment"), c.get("attributes"))
            if got != (kind, text, value, alignment, attributes):
                faults.append("%s%d: %r, wanted %r" % (c["column"], r["row"], got,
                                                      (kind, text, value, alignment, attributes)))
    return faults


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return 0.0
    k = min(len(ordered) - 1, max(0, int(round(p / 100.0 * (len(ordered) - 1)))))
    return ordered[k]


def server_timing_ms(headers):
    value = headers.get("Server-Timing", "")
    for part in value.split(";"):
        if part.startswith("dur="):
            return float(part[4:])
    return None


def wait_until(predicate, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()
