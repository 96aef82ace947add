#!/usr/bin/python3
"""The Python package against pandas and csv, side by side in one run:
read_frame speed and peak memory, rows() speed, threads, and Dask.

    /usr/bin/python3 bench/python_bench.py [--build build] [--repeat 5]
        [--package DIR] [--sizes 1,20] [--dask-files 50]

Generates number and mixed sheets of 1 M and 20 M cells with ssfgen (100 x
10,000 and 1,000 x 20,000), converts each to CSV with ssfcat, and times
(best of --repeat, the contenders taking turns): read_frame of the sheet
against pandas.read_csv of its CSV (the mixed sheet's first row the header
of both); the peak memory of each in a fresh process, against the frame's
memory_usage(deep=True) (and its memory counting each shared object once)
and the interpreter's baseline; Sheet.rows()
against csv.reader over the CSV (2 of every 9 of the number sheets'
columns are dates or times); read_frame of four sheets on four
threads; and two reductions over --dask-files sheets of 200 k cells on a
4-worker distributed.LocalCluster (started before the clock, the
workers' imports done once; the clock runs over read_frames, its meta
and graph, and the compute) against a serial loop of read_frame and the
same reduction, one file a partition and five, with Dask's own share
beside them: the reads alone, and the reduction over the partitions
persisted in the workers' memory.  --package measures another build of
the package (its directory holds ssffilter/).
"""

import argparse
import csv
import json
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


SHAPES = {1: (10_000, 100), 20: (20_000, 1_000)}  # M cells: rows, columns


def generate(bin_dir, directory, mix, rows, columns, name=None):
    name = name or f"{mix}-{rows * columns // 1_000_000}M"
    sheet = directory / f"{name}.ssf"
    csv_path = directory / f"{name}.csv"
    subprocess.run([str(bin_dir / "ssfgen"), "--rows", str(rows), "--cols", str(columns),
                    "--mix", mix, "-o", str(sheet)], check=True)
    subprocess.run([str(bin_dir / "ssfcat"), "--format", "csv", "-o", str(csv_path),
                    str(sheet)], check=True)
    return sheet, csv_path


# Peak memory of one read in a fresh interpreter: the resident size once
# the imports are done (the baseline; the high-water mark is reset there)
# and the high-water mark after the read, and the frame's own
# memory_usage(deep=True), which counts an object once per cell holding
# it, and the frame's memory counting each object once (equal texts
# share one str).
MEMORY_CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import pandas as pd
import ssffilter
what, path, header = sys.argv[2], sys.argv[3], sys.argv[4] == "1"
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
with open("/proc/self/clear_refs", "w") as marks:
    marks.write("5")  # the high-water mark starts again from here
base = status("VmRSS")
if what == "read_frame":
    frame = ssffilter.read_frame(path, header=header)
else:
    frame = pd.read_csv(path, header=0 if header else None, low_memory=False)
peak = status("VmHWM")
seen = set()
distinct = int(frame.memory_usage(deep=False).sum())
for _, values in frame.items():
    if values.dtype == object:
        for value in values.to_numpy():
            if id(value) not in seen:
                seen.add(id(value))
                distinct += sys.getsizeof(value)
print(json.dumps({"base": base, "peak": peak, "distinct": distinct,
                  "frame": int(frame.memory_usage(deep=True).sum())}))
"""


def memory(package, what, path, header):
    out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(package), what, str(path),
                          "1" if header else "0"], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def rows_of_sheet(ssffilter, sheet):
    cells = 0
    with ssffilter.open(sheet) as s:
        for row in s.rows():
            cells += len(row)
    return cells


def rows_of_csv(path):
    cells = 0
    with open(path, newline="") as f:
        for row in csv.reader(f):
            cells += len(row)
    return cells


def on_threads(calls):
    threads = [threading.Thread(target=call) for call in calls]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def frames_table(ssffilter, pd, package, sheets, repeat):
    print("| sheet | MB | read_frame | read_csv of ssfcat's CSV | speed | "
          "peak over baseline: read_frame / read_csv | frame (deep) | peak / frame | "
          "frame, each object once | peak / that |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, (sheet, csv_path) in sheets.items():
        header = name.startswith("mixed")
        rounds = repeat if "1M" in name else max(1, repeat // 3)
        frame, read_csv = best_of(
            rounds, lambda: ssffilter.read_frame(sheet, header=header),
            lambda: pd.read_csv(csv_path, header=0 if header else None, low_memory=False))
        ours = memory(package, "read_frame", sheet, header)
        theirs = memory(package, "read_csv", csv_path, header)
        ours_peak = ours["peak"] - ours["base"]
        theirs_peak = theirs["peak"] - theirs["base"]
        size = sheet.stat().st_size / 1e6
        print(f"| {name} | {size:.0f} | {frame * 1e3:.0f} ms | {read_csv * 1e3:.0f} ms "
              f"| {read_csv / frame:.2f}x | {ours_peak / 1e6:.0f} / {theirs_peak / 1e6:.0f} MB "
              f"| {ours['frame'] / 1e6:.0f} MB | {ours_peak / ours['frame']:.2f} "
              f"| {ours['distinct'] / 1e6:.0f} MB | {ours_peak / ours['distinct']:.2f} |")


def rows_table(ssffilter, sheets, repeat):
    print("| sheet | rows() | csv.reader of the CSV | speed |")
    print("|---|---|---|---|")
    for name, (sheet, csv_path) in sheets.items():
        rounds = repeat if "1M" in name else max(1, repeat // 3)
        cells = rows_of_sheet(ssffilter, sheet)
        ours, theirs = best_of(rounds, lambda: rows_of_sheet(ssffilter, sheet),
                               lambda: rows_of_csv(csv_path))
        print(f"| {name} | {cells / ours / 1e6:.1f} M cells/s | {cells / theirs / 1e6:.1f} "
              f"M cells/s | {theirs / ours:.2f}x |")


def threads_table(ssffilter, directory, sheet, repeat):
    copies = []
    for i in range(4):
        copy = directory / f"copy{i}.ssf"
        copy.write_bytes(sheet.read_bytes())
        copies.append(copy)
    calls = [lambda c=c: ssffilter.read_frame(c) for c in copies]
    serial, threaded = best_of(repeat, lambda: [call() for call in calls],
                               lambda: on_threads(calls))
    print("| read_frame of 4 number sheets | time | speed-up |")
    print("|---|---|---|")
    print(f"| one after another | {serial * 1e3:.0f} ms | 1 |")
    print(f"| four threads | {threaded * 1e3:.0f} ms | {serial / threaded:.2f}x |")


# The Dask contender that reads a few files into each partition.
GROUPED = 5


def dask_table(ssffilter, bin_dir, directory, files, repeat):
    import distributed

    import ssffilter.dask

    first, _ = generate(bin_dir, directory, "numbers", 2_000, 100, name="dask-0")
    paths = [first]
    for i in range(1, files):
        copy = directory / f"dask-{i}.ssf"
        copy.write_bytes(first.read_bytes())
        paths.append(copy)
    names = [str(p) for p in paths]

    # The number columns (int64, float64); select_dtypes("number") also
    # takes the times' timedelta64 columns, whose sums are objects that
    # Dask's aggregation concatenates slowly, whatever made the partitions.
    reductions = {"sum(numeric_only=True)": lambda frame: frame.sum(numeric_only=True),
                  'select_dtypes("number").sum()':
                      lambda frame: frame.select_dtypes("number").sum()}

    def serial(reduce):
        total = None
        for path in paths:
            part = reduce(ssffilter.read_frame(path))
            total = part if total is None else total + part
        return total

    def clustered(reduce, per_partition=1):
        # What a user waits for: the paths, the meta from the first file,
        # the graph, and the reduction computed on the workers.
        frames = ssffilter.dask.read_frames(names, files_per_partition=per_partition)
        return reduce(frames).compute()

    # Dask's own share: the reads alone (each partition's length), and
    # the reduction over partitions already in the workers' memory, which
    # reads nothing: scheduling the tasks and gathering their results.
    def read_alone():
        return ssffilter.dask.read_frames(names).map_partitions(len).compute()

    def reduce_persisted(reduce, persisted):
        return reduce(persisted).compute()

    print(f"| reduction over {files} sheets of 200 k cells | serial read_frame loop "
          "| read_frames on 4 workers | speed-up "
          f"| files_per_partition={GROUPED} | speed-up | the reads alone "
          "| the reduction of persisted partitions |")
    print("|---|---|---|---|---|---|---|---|")
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster):
        persisted = ssffilter.dask.read_frames(names).persist()
        distributed.wait(persisted)
        for name, reduce in reductions.items():
            clustered(reduce)  # the workers import the package once
            alone, together, grouped, reads, floor = best_of(
                repeat, lambda: serial(reduce), lambda: clustered(reduce),
                lambda: clustered(reduce, GROUPED), read_alone,
                lambda: reduce_persisted(reduce, persisted))
            print(f"| `{name}` | {alone * 1e3:.0f} ms | {together * 1e3:.0f} ms "
                  f"| {alone / together:.2f}x | {grouped * 1e3:.0f} ms "
                  f"| {alone / grouped:.2f}x | {reads * 1e3:.0f} ms | {floor * 1e3:.0f} ms |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--package", help="directory holding the ssffilter package to "
                        "measure (default: BUILD/python)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per figure (default: 5)")
    parser.add_argument("--sizes", default="1,20", help="sheet sizes in M cells (1, 20)")
    parser.add_argument("--dask-files", type=int, default=50,
                        help="sheets in the Dask reduction; 0 skips it (default: 50)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    package = pathlib.Path(args.package).resolve() if args.package else build / "python"
    sys.path.insert(0, str(package))
    os.environ["PYTHONPATH"] = str(package)  # for the Dask workers
    import pandas as pd

    import ssffilter

    warnings.simplefilter("ignore", pd.errors.DtypeWarning)
    with tempfile.TemporaryDirectory(prefix="ssf-pybench-") as tmp:
        directory = pathlib.Path(tmp)
        print(f"cores: {os.cpu_count()}, load {os.getloadavg()[0]:.0f}, pandas "
              f"{pd.__version__}, package {ssffilter.__file__}, best of {args.repeat}")
        sheets = {}
        for size in (int(s) for s in args.sizes.split(",")):
            rows, columns = SHAPES[size]
            for mix in ("numbers", "mixed"):
                sheet, csv_path = generate(build / "bin", directory, mix, rows, columns)
                sheets[sheet.stem] = (sheet, csv_path)
        print()
        frames_table(ssffilter, pd, package, sheets, args.repeat)
        print()
        rows_table(ssffilter, sheets, args.repeat)
        print()
        numbers = next(s for name, (s, _) in sheets.items() if name == "numbers-1M")
        threads_table(ssffilter, directory, numbers, args.repeat)
        if args.dask_files:
            print()
            dask_table(ssffilter, build / "bin", directory, args.dask_files, args.repeat)


if __name__ == "__main__":
    main()
