"""Many clients at once: each asks for random windows of big.ssf on its
own keep-alive connection, and every answer is checked cell by cell.
Prints the latency at the client and at the server (Server-Timing), and
requests per second; asserts that every answer is right.

Then the same clients again while 200 idle connections and 40 that
trickle a header line a second are held open (each reopened when the
server closes it): every answer must still come, right, and within
1 s at p99 (before, a few such sockets held every worker).

    /usr/bin/python3 load_test.py --server ssfview --fixtures viewer_fixtures \
        --bin BUILD/bin --work DIR [--clients 32] [--requests 200]

With --file SHEET the windows go to a sheet of your own (figures only,
no checking), for example a 65535 x 100 sheet made by ssfgen.
"""
import json
import os
import random
import selectors
import socket
import sys
import threading
import time

import viewer_harness as vh

MAX_WINDOW_ROWS = 100
IDLE_SOCKETS = 200
TRICKLING_SOCKETS = 40
TRICKLE_INTERVAL_S = 1.0
HOSTILE_P99_MS = 1000.0
HOSTILE_SECONDS = 7.0


def column_name(n):
    name = ""
    while n > 0:
        n, r = divmod(n - 1, 26)
        name = chr(ord("A") + r) + name
    return name


def random_window(rng, rows, columns):
    start = rng.randint(1, rows)
    count = rng.randint(1, MAX_WINDOW_ROWS)
    first = rng.randint(1, columns)
    last = rng.randint(first, min(columns, first + 25))
    return start, count, first, last


def client(server, seed, requests, rows, columns, check, results):
    rng = random.Random(seed)
    conn = server.connection()
    latencies, server_ms, faults = [], [], []
    try:
        for _ in range(requests):
            start, count, first, last = random_window(rng, rows, columns)
            path = "/api/files/0/rows?start=%d&count=%d&columns=%s:%s" % (
                start, count, column_name(first), column_name(last))
            began = time.perf_counter()
            status, headers, body = server.request(path, conn=conn)
            latencies.append((time.perf_counter() - began) * 1000)
            timing = vh.server_timing_ms(headers)
            if timing is not None:
                server_ms.append(timing)
            if status != 200:
                faults.append("%s: status %d" % (path, status))
                continue
            if check:
                problems = vh.check_big_window(json.loads(body), start, count,
                                               column_name(first), column_name(last))
                faults.extend("%s: %s" % (path, p) for p in problems[:3])
    except Exception as e:  # a dropped connection is a fault like any other
        faults.append("client %d: %r" % (seed, e))
    finally:
        conn.close()
    results.append((latencies, server_ms, faults))


class Hostile:
    """Idle and trickling connections held open from a thread of their
    own until stop(); one the server closes is opened again."""

    def __init__(self, port):
        self.port = port
        self.stopping = threading.Event()
        self.reopened = 0
        self.thread = threading.Thread(target=self.run)

    def open(self, trickle):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        s.setblocking(False)
        if trickle:
            s.send(b"GET /api/files HTTP/1.1\r\n")
        return s

    def run(self):
        sel = selectors.DefaultSelector()
        for i in range(IDLE_SOCKETS + TRICKLING_SOCKETS):
            trickle = i >= IDLE_SOCKETS
            sel.register(self.open(trickle), selectors.EVENT_READ, trickle)
        next_line = time.monotonic() + TRICKLE_INTERVAL_S
        while not self.stopping.is_set():
            for key, _ in sel.select(timeout=0.1):
                try:
                    closed = key.fileobj.recv(4096) == b""
                except (BlockingIOError, InterruptedError):
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    sel.register(self.open(key.data), selectors.EVENT_READ, key.data)
                    self.reopened += 1
            if time.monotonic() >= next_line:
                next_line += TRICKLE_INTERVAL_S
                for key in list(sel.get_map().values()):
                    if key.data:
                        try:
                            key.fileobj.send(b"X-Slow: 1\r\n")
                        except OSError:
                            pass
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        sel.close()

    def __enter__(self):
        self.thread.start()
        time.sleep(1.5)  # every socket open and a line or two trickled
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join(30)


def run_clients(server, clients, requests, rows, columns, check):
    results = []
    threads = [threading.Thread(target=client,
                                args=(server, seed, requests, rows, columns, check, results))
               for seed in range(clients)]
    began = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join(600)
    elapsed = time.perf_counter() - began
    latencies = [x for r in results for x in r[0]]
    server_ms = [x for r in results for x in r[1]]
    faults = [x for r in results for x in r[2]]
    return latencies, server_ms, faults, elapsed


def indexed_windows(server, rows, columns, requests=100):
    """Server times of 100-row windows of every column, one at a time."""
    rng = random.Random(0)
    conn = server.connection()
    times = []
    try:
        for _ in range(requests):
            start = rng.randint(1, rows - 99)
            path = "/api/files/0/rows?start=%d&count=100&columns=A:%s" % (start, column_name(columns))
            status, headers, body = server.request(path, conn=conn)
            timing = vh.server_timing_ms(headers)
            if status == 200 and timing is not None:
                times.append(timing)
    finally:
        conn.close()
    return times


def main():
    args, _ = vh.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.file:
        sheet, check = args.file, False
    else:
        sheet, check = vh.write_fixtures(args)["big"], True
    server = vh.Server(args.server, [sheet], log=os.path.join(args.work, "load-server.log"))
    try:
        status, files = server.json("/api/files")
        columns = len(files[0]["columns"])
        rows = vh.BIG_ROWS
        began = time.perf_counter()
        status, body = server.json("/api/files/0/rows?start=1&count=100")
        first_window_ms = server.startup_ms + (time.perf_counter() - began) * 1000
        began = time.perf_counter()
        status, body = server.json("/api/files/0/rows?start=%d&count=1" % rows)
        cold_jump_ms = (time.perf_counter() - began) * 1000
        indexed_ms = indexed_windows(server, rows, columns)

        latencies, server_ms, faults, elapsed = run_clients(
            server, args.clients, args.requests, rows, columns, check)
        # Rounds of clients until the held sockets have outlived the
        # server's head timeout, so that it has closed and met them again.
        hostile_requests = max(1, args.requests // 8)
        held, rounds = ([], [], [], 0.0), 0
        with Hostile(server.port) as hostile:
            began = time.monotonic()
            while rounds == 0 or time.monotonic() - began < HOSTILE_SECONDS:
                got = run_clients(server, args.clients, hostile_requests, rows, columns, check)
                held = tuple(a + b for a, b in zip(held, got))
                rounds += 1
        alive = server.alive()
    finally:
        code, errors = server.stop()

    print("sheet: %s (%d columns)" % (sheet, columns))
    print("start to the first window (100 rows): %.1f ms (listening after %.1f ms)" %
          (first_window_ms, server.startup_ms))
    print("cold jump to row %d: %.1f ms" % (rows, cold_jump_ms))
    print("100-row windows of every column once indexed, at the server: p50 %.2f ms, p99 %.2f ms" %
          (vh.percentile(indexed_ms, 50), vh.percentile(indexed_ms, 99)))
    print("%d clients x %d random windows: %d answers in %.2f s, %.0f requests/s" %
          (args.clients, args.requests, len(latencies), elapsed, len(latencies) / elapsed))
    print("latency at the client: p50 %.2f ms, p99 %.2f ms" %
          (vh.percentile(latencies, 50), vh.percentile(latencies, 99)))
    print("time at the server:    p50 %.2f ms, p99 %.2f ms" %
          (vh.percentile(server_ms, 50), vh.percentile(server_ms, 99)))
    held_latencies, _, held_faults, held_elapsed = held
    held_p99 = vh.percentile(held_latencies, 99)
    print("with %d idle and %d trickling connections held (%d reopened after the server "
          "closed them): %d answers in %.2f s, latency p50 %.2f ms, p99 %.2f ms" %
          (IDLE_SOCKETS, TRICKLING_SOCKETS, hostile.reopened, len(held_latencies), held_elapsed,
           vh.percentile(held_latencies, 50), held_p99))
    if held_p99 > HOSTILE_P99_MS:
        held_faults.append("p99 %.0f ms with the connections held, over %.0f ms" %
                           (held_p99, HOSTILE_P99_MS))
    if len(held_latencies) != rounds * args.clients * hostile_requests:
        held_faults.append("%d answers of %d with the connections held" %
                           (len(held_latencies), rounds * args.clients * hostile_requests))
    if hostile.reopened < IDLE_SOCKETS + TRICKLING_SOCKETS:
        held_faults.append("the server closed only %d held connections in %.0f s" %
                           (hostile.reopened, HOSTILE_SECONDS))
    faults += held_faults
    for fault in faults[:20]:
        print("FAULT", fault)
    if code != 0:
        print("FAULT ssfview ended with %d:\n%s" % (code, errors[-4000:]))
    ok = alive and code == 0 and not faults and len(latencies) == args.clients * args.requests
    print("every answer right" if ok else "FAILED: %d faults" % len(faults))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
