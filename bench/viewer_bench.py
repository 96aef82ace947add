"""ssfview under load, two builds side by side in one run: windows per
second and the latency at the client (p50, p99) of 32 clients asking
for random windows of a 65,535 x 100 sheet, once indexed; the same with
200 idle and 40 trickling connections held; and the bytes of one
100 x 100 window in the full and the compact (?shape=arrays) shapes.

    /usr/bin/python3 bench/viewer_bench.py --before OLD/ssfview \\
        --after build/bin/ssfview --ssfgen build/bin/ssfgen --work /tmp/vbench

The builds are measured in alternating rounds on the same sheet (the
medians are shown); a build without the compact shape shows "-" for it.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "viewer", "tests"))

import load_test  # noqa: E402
import viewer_harness as vh  # noqa: E402

ROWS, COLUMNS = 65535, 100


def window_bytes(server, shape):
    """The answer's size; nothing from a build that gives only the full shape."""
    path = "/api/files/0/rows?start=30000&count=100&columns=A:CV"
    status, headers, body = server.request(path + ("&shape=arrays" if shape else ""))
    if status != 200 or (shape and not isinstance(json.loads(body)["rows"][0]["cells"][0], list)):
        return None
    return len(body)


def clients(server, count, requests):
    """(windows/s, p50, p99, faults) of count clients."""
    latencies, _, faults, elapsed = load_test.run_clients(server, count, requests, ROWS, COLUMNS,
                                                          False)
    return (len(latencies) / elapsed, vh.percentile(latencies, 50), vh.percentile(latencies, 99),
            faults)


def measure(binary, sheet, args, held):
    server = vh.Server(binary, [sheet])
    try:
        server.json("/api/files/0/rows?start=65530&count=10")  # index the whole sheet
        figures = {"full": window_bytes(server, False), "arrays": window_bytes(server, True)}
        figures["plain"] = clients(server, args.clients, args.requests)
        if held:
            with load_test.Hostile(server.port):
                figures["held"] = clients(server, args.clients, max(1, args.requests // 4))
    finally:
        server.stop()
    return figures


def median_rate(runs):
    """The medians of rounds of (rate, p50, p99, faults)."""
    return tuple(statistics.median(r[i] for r in runs) for i in range(3)) + (
        [f for r in runs for f in r[3]],)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--before", required=True)
    p.add_argument("--after", required=True)
    p.add_argument("--ssfgen", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--clients", type=int, default=32)
    p.add_argument("--requests", type=int, default=200)
    p.add_argument("--rounds", type=int, default=3)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    sheet = os.path.join(args.work, "wide.ssf")
    subprocess.run([args.ssfgen, "--rows", str(ROWS), "--cols", str(COLUMNS), "--mix", "mixed",
                    "-o", sheet], check=True)
    # Rounds alternate between the builds, so that a busy moment of the
    # machine falls on both; the held connections are measured once.
    builds = (("before", args.before), ("after", args.after))
    rounds = {name: [] for name, _ in builds}
    for i in range(args.rounds):
        for name, binary in builds:
            rounds[name].append(measure(binary, sheet, args, held=i == 0))
    results = []
    for name, _ in builds:
        f = dict(rounds[name][0])
        f["plain"] = median_rate([r["plain"] for r in rounds[name]])
        results.append((name, f))

    def rate(f):
        return "%.0f windows/s, p50 %.1f ms, p99 %.1f ms%s" % (
            f[0], f[1], f[2], " (%d faults)" % len(f[3]) if f[3] else "")

    print("%d clients x %d random windows (1-100 rows, 1-26 columns) of a %d x %d sheet, "
          "median of %d rounds" % (args.clients, args.requests, ROWS, COLUMNS, args.rounds))
    for name, f in results:
        print("  %-6s  %s" % (name, rate(f["plain"])))
    print("the same, %d windows each, with %d idle and %d trickling connections held"
          % (max(1, args.requests // 4), load_test.IDLE_SOCKETS, load_test.TRICKLING_SOCKETS))
    for name, f in results:
        print("  %-6s  %s" % (name, rate(f["held"])))
    print("one 100 x 100 window (rows 30000-30099, A:CV), bytes")
    for name, f in results:
        compact = f["arrays"]
        print("  %-6s  full %d, compact %s" % (name, f["full"],
              "%d (%.0f%% of full)" % (compact, 100.0 * compact / f["full"]) if compact else "-"))


if __name__ == "__main__":
    main()
