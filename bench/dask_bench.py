#!/usr/bin/python3
"""ssffilter.dask.read_frames on a 4-worker cluster against a serial loop,
and against another build of the package, side by side in one run.

    /usr/bin/python3 bench/dask_bench.py [--build build] [--package DIR]
        [--baseline DIR] [--repeat 3] [--small 50] [--large 200]

Generates a number sheet of 200 k cells (100 x 2,000) and one of 1 M cells
(100 x 10,000) with ssfgen into a temporary directory and links each under
--small and --large names (one file's bytes, so the page cache holds them
all).  For each package (--package, default BUILD/python; then --baseline,
such as a build of an earlier commit), a child process starts a
distributed.LocalCluster of 4 worker processes, 1 thread each, before the
clock, computes each figure once to warm the workers, then times (best of
--repeat, the contenders taking turns):

- sum(numeric_only=True) over the --small files: a serial loop of
  read_frame and the same reduction, against read_frames with its default
  partitions (for the baseline also files_per_partition=5);
- the same over the --large files;
- a two-column sum over the --small files: frame[["A", "B"]].sum() against
  the same sum of read_frames(usecols="A,B"), which reads those two
  columns alone, and the serial loop of read_frame(usecols="A,B").

The clock runs over read_frames (the paths, the meta, the graph) and the
compute.  Beside each figure: partitions and the tasks of the optimized
graph.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def best_of(repeat, *calls):
    """The shortest wall time of each call over repeat rounds, in seconds.
    The calls take turns, so a change in the machine's load meets them all."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times):
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)
    return [min(spent) for spent in times]


def linked(source, directory, stem, count):
    """count names of source's file in directory (hard links)."""
    names = []
    for i in range(count):
        name = directory / f"{stem}-{i:03}.ssf"
        os.link(source, name)
        names.append(str(name))
    return names


def tasks(collection):
    """The tasks of the collection's optimized graph."""
    import dask

    (optimized,) = dask.optimize(collection)
    return len(optimized.__dask_graph__())


def measure(small, large, repeat):
    """One package's figures (run in a child whose path holds it)."""
    import distributed

    import ssffilter
    import ssffilter.dask

    def numbers(frame):
        return frame.sum(numeric_only=True)

    def serial(paths, **options):
        total = None
        for path in paths:
            part = numbers(ssffilter.read_frame(path, **options))
            total = part if total is None else total + part
        return total

    def clustered(paths, **options):
        return numbers(ssffilter.dask.read_frames(paths, **options)).compute()

    def two_columns(paths):
        return ssffilter.dask.read_frames(paths)[["A", "B"]].sum().compute()

    def two_alone(paths):
        return ssffilter.dask.read_frames(paths, usecols="A,B")[["A", "B"]].sum().compute()

    def shape(paths, **options):
        frames = ssffilter.dask.read_frames(paths, **options)
        return frames.npartitions, tasks(numbers(frames))

    figures = {}
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        for name, paths in (("small", small), ("large", large)):
            calls = [lambda: serial(paths), lambda: clustered(paths)]
            grouped = "bytes_per_partition" not in ssffilter.dask.read_frames.__kwdefaults__
            if grouped:
                calls.append(lambda: clustered(paths, files_per_partition=5))
            for call in calls[1:]:
                call()  # the workers import the package and read once
            spent = best_of(repeat, *calls)
            figures[name] = {"serial": spent[0], "defaults": spent[1],
                             "shape": shape(paths)}
            if grouped:
                figures[name]["five"] = spent[2]
                figures[name]["five_shape"] = shape(paths, files_per_partition=5)
        two_columns(small), two_alone(small)
        spent = best_of(repeat, lambda: serial(small, usecols="A,B"),
                        lambda: two_columns(small), lambda: two_alone(small))
        figures["two"] = dict(zip(("serial", "selected", "alone"), spent))
    return figures


def child(package, small, large, repeat):
    environment = dict(os.environ, PYTHONPATH=str(package))  # the workers' too
    out = subprocess.run([sys.executable, __file__, "--child"], input=json.dumps(
        [small, large, repeat]), env=environment, check=True, stdout=subprocess.PIPE, text=True)
    return json.loads(out.stdout.splitlines()[-1])


def ms(seconds):
    return f"{seconds * 1e3:.0f} ms"


def report(label, figures):
    for name, title in (("small", "sum over --small sheets of 200 k cells"),
                        ("large", "sum over --large sheets of 1 M cells")):
        f = figures[name]
        partitions, graph = f["shape"]
        line = (f"| {label} | {title} | {ms(f['serial'])} | {ms(f['defaults'])} "
                f"({partitions} partitions, {graph} tasks) | {f['serial'] / f['defaults']:.2f}x |")
        if "five" in f:
            partitions, graph = f["five_shape"]
            line += (f" files_per_partition=5: {ms(f['five'])} ({partitions} partitions, "
                     f"{graph} tasks), {f['serial'] / f['five']:.2f}x |")
        else:
            line += " |"
        print(line)
    f = figures["two"]
    print(f"| {label} | two columns: serial read_frame(usecols) {ms(f['serial'])} "
          f"| `frame[[\"A\", \"B\"]].sum()` {ms(f['selected'])} "
          f"| read_frames(usecols=\"A,B\")[[\"A\", \"B\"]].sum() {ms(f['alone'])} "
          f"| {f['alone'] / f['selected']:.2f}x of the reads alone |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--package", help="directory holding the ssffilter package "
                        "(default: BUILD/python)")
    parser.add_argument("--baseline", help="another package directory to measure beside it")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure (default: 3)")
    parser.add_argument("--small", type=int, default=50, help="sheets of 200 k cells")
    parser.add_argument("--large", type=int, default=200, help="sheets of 1 M cells")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(*json.load(sys.stdin))))
        return
    build = pathlib.Path(args.build).resolve()
    packages = [("this build", pathlib.Path(args.package).resolve() if args.package
                 else build / "python")]
    if args.baseline:
        packages.append(("baseline", pathlib.Path(args.baseline).resolve()))
    with tempfile.TemporaryDirectory(prefix="dask-bench-") as temporary:
        directory = pathlib.Path(temporary)
        sheets = {}
        for name, rows in (("small", 2_000), ("large", 10_000)):
            sheets[name] = directory / f"{name}.ssf"
            subprocess.run([str(build / "bin" / "ssfgen"), "--rows", str(rows), "--cols", "100",
                            "--mix", "numbers", "-o", str(sheets[name])], check=True)
        small = linked(sheets["small"], directory, "small", args.small)
        large = linked(sheets["large"], directory, "large", args.large)
        print(f"4 workers (processes, 1 thread each), best of {args.repeat}; "
              f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
        print("| package | figure | serial loop | read_frames, defaults | speed-up | |")
        print("|---|---|---|---|---|---|")
        for label, package in packages:
            report(label, child(package, small, large, args.repeat))


if __name__ == "__main__":
    main()
