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
clock, warms the workers with one read_frames computation, then times each
contender once; the packages take turns for --repeat rounds, and each
figure is the best of its rounds:

- sum(numeric_only=True) over the --small files: a serial loop of
  read_frame and the same reduction, against read_frames with its default
  partitions (for the baseline also files_per_partition=5);
- the same over the --large files;
- a two-column sum over the --small files, without a header and with the
  first row as the header: frame[[A, B]].sum() (A and B: the first two
  columns' labels) against the same sum of read_frames(usecols="A,B"),
  which reads those two columns alone, and the serial loop of
  read_frame(usecols="A,B").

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


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def best(rounds):
    """Each figure's shortest time over the rounds (shapes from the first)."""
    merged = {}
    for name, figures in rounds[0].items():
        merged[name] = {key: (min(r[name][key] for r in rounds) if isinstance(value, float)
                              else value) for key, value in figures.items()}
    return merged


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


def measure(small, large):
    """One round of one package's figures (in a child whose path holds it)."""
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

    def two_columns(paths, **options):
        frames = ssffilter.dask.read_frames(paths, **options)
        return frames[list(frames.columns[2:4])].sum().compute()

    def two_alone(paths, **options):
        frames = ssffilter.dask.read_frames(paths, usecols="A,B", **options)
        return frames[list(frames.columns[2:4])].sum().compute()

    def shape(paths, **options):
        frames = ssffilter.dask.read_frames(paths, **options)
        return frames.npartitions, tasks(numbers(frames))

    figures = {}
    grouped = "bytes_per_partition" not in ssffilter.dask.read_frames.__kwdefaults__
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        clustered(small)  # the workers import the package and read once
        for name, paths in (("small", small), ("large", large)):
            figures[name] = {"serial": seconds(lambda: serial(paths)),
                             "defaults": seconds(lambda: clustered(paths)),
                             "shape": shape(paths)}
            if grouped:
                figures[name]["five"] = seconds(lambda: clustered(paths, files_per_partition=5))
                figures[name]["five_shape"] = shape(paths, files_per_partition=5)
        for name, options in (("two", {}), ("two_header", {"header": True})):
            figures[name] = {"serial": seconds(lambda: serial(small, usecols="A,B", **options)),
                             "selected": seconds(lambda: two_columns(small, **options)),
                             "alone": seconds(lambda: two_alone(small, **options))}
    return figures


def child(package, small, large):
    environment = dict(os.environ, PYTHONPATH=str(package))  # the workers' too
    out = subprocess.run([sys.executable, __file__, "--child"], input=json.dumps(
        [small, large]), env=environment, check=True, stdout=subprocess.PIPE, text=True)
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
    for name, title in (("two", "two columns"), ("two_header", "two columns, header=True")):
        f = figures[name]
        print(f"| {label} | {title}: serial read_frame(usecols=\"A,B\") {ms(f['serial'])} "
              f"| `frame[[A, B]].sum()` {ms(f['selected'])} "
              f"| read_frames(usecols=\"A,B\"), the same sum {ms(f['alone'])} "
              f"| {f['alone'] / f['selected']:.2f}x of the reads alone |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--package", help="directory holding the ssffilter package "
                        "(default: BUILD/python)")
    parser.add_argument("--baseline", help="another package directory to measure beside it")
    parser.add_argument("--repeat", type=int, default=3, help="rounds (default: 3)")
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
        print(f"4 workers (processes, 1 thread each), best of {args.repeat} rounds; "
              f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
        print("| package | figure | serial loop | read_frames, defaults | speed-up | |")
        print("|---|---|---|---|---|---|")
        # The packages take turns, a round each, so that a change in the
        # machine's load meets them both.
        rounds = {label: [] for label, _ in packages}
        for _ in range(args.repeat):
            for label, package in packages:
                rounds[label].append(child(package, small, large))
        for label, _ in packages:
            report(label, best(rounds[label]))


if __name__ == "__main__":
    main()
