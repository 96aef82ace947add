#!/usr/bin/python3
"""The Python package against pandas.read_csv, rows() throughput, and
read_frame on four threads.

    /usr/bin/python3 bench/python_bench.py [--build build] [--repeat 5]

Generates a 1 M cell number sheet and a 1 M cell mixed sheet with ssfgen
(100 columns x 10,000 rows), converts each to CSV with ssfcat, and in this
one process times (best of --repeat): read_frame of the sheet against
pandas.read_csv of its CSV (the mixed sheet's first row as the header of
both); iterating rows(); and read_frame of four copies of the number
sheet, one after another and then on four threads at once.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import warnings


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def best_of(repeat, *calls):
    """The shortest wall time of each call over repeat rounds, in seconds.
    The calls take turns, so a change in the machine's load meets them all."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times):
            spent.append(seconds(call))
    return [min(spent) for spent in times]


def generate(bin_dir, directory, mix):
    sheet = directory / f"{mix}.ssf"
    csv = directory / f"{mix}.csv"
    subprocess.run([str(bin_dir / "ssfgen"), "--rows", "10000", "--cols", "100", "--mix", mix,
                    "-o", str(sheet)], check=True)
    subprocess.run([str(bin_dir / "ssfcat"), "--format", "csv", "-o", str(csv), str(sheet)],
                   check=True)
    return sheet, csv


def count_cells(sheet):
    import ssffilter

    cells = 0
    with ssffilter.open(sheet) as s:
        for row in s.rows():
            cells += len(row)
    return cells


def on_threads(calls):
    threads = [threading.Thread(target=call) for call in calls]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per figure (default: 5)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import pandas as pd

    import ssffilter

    warnings.simplefilter("ignore", pd.errors.DtypeWarning)
    with tempfile.TemporaryDirectory(prefix="ssf-pybench-") as tmp:
        directory = pathlib.Path(tmp)
        print(f"cores: {os.cpu_count()}, pandas {pd.__version__}, best of {args.repeat}")
        print()
        print("| sheet (1 M cells) | MB | read_frame | read_csv of ssfcat's CSV | ratio "
              "| rows() |")
        print("|---|---|---|---|---|---|")
        sheets = {}
        for mix in ("numbers", "mixed"):
            sheet, csv = generate(build / "bin", directory, mix)
            sheets[mix] = sheet
            cells = count_cells(sheet)
            # The mixed sheet opens with a row of titles: the header of both.
            header = mix == "mixed"
            frame, read_csv = best_of(args.repeat,
                                      lambda: ssffilter.read_frame(sheet, header=header),
                                      lambda: pd.read_csv(csv, header=0 if header else None))
            rows, = best_of(args.repeat, lambda: count_cells(sheet))
            size = sheet.stat().st_size / 1e6
            print(f"| {mix} | {size:.1f} | {frame * 1e3:.0f} ms | {read_csv * 1e3:.0f} ms "
                  f"| {read_csv / frame:.2f} | {cells / rows / 1e6:.2f} M cells/s |")

        copies = []
        for i in range(4):
            copy = directory / f"copy{i}.ssf"
            copy.write_bytes(sheets["numbers"].read_bytes())
            copies.append(copy)
        calls = [lambda c=c: ssffilter.read_frame(c) for c in copies]
        serial, threaded = best_of(args.repeat, lambda: [call() for call in calls],
                                   lambda: on_threads(calls))
        print()
        print("| read_frame of 4 number sheets | time | speed-up |")
        print("|---|---|---|")
        print(f"| one after another | {serial * 1e3:.0f} ms | 1 |")
        print(f"| four threads | {threaded * 1e3:.0f} ms | {serial / threaded:.2f} |")


if __name__ == "__main__":
    main()
