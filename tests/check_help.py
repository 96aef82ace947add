#!/usr/bin/python3
"""Checks that every program answers --help: each executable of a build's
bin/ and each script of the tree, run with --help in an empty folder, exits
0, prints on standard output, and leaves the folder empty.

    check_help.py SOURCE_DIR BINARY_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

SCRIPTS = ["bench/batch_bench.sh", "bench/cli_bench.sh", "bench/python_bench.py",
           "fuzz/run.sh", "scripts/slurm_convert.sh", "packaging/check_install.sh",
           "tests/check_layout.py", "tests/check_help.py", "tests/check_docs.py",
           "tests/check_configure.sh", "tests/check_formats_table.py"]


def programs(source, binary):
    for path in sorted((binary / "bin").iterdir()):
        if path.is_file() and path.read_bytes()[:4] == b"\x7fELF":
            yield [str(path)]
    for script in SCRIPTS:
        path = source / script
        yield (["/usr/bin/python3", str(path)] if path.suffix == ".py" else ["bash", str(path)])


def check(command, problems):
    name = pathlib.Path(command[-1]).name
    with tempfile.TemporaryDirectory() as cwd:
        try:
            run = subprocess.run(command + ["--help"], cwd=cwd, capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            problems.append(f"{name} --help: still running after 30 s")
            return
        left = sorted(p.name for p in pathlib.Path(cwd).iterdir())
    if run.returncode != 0:
        problems.append(f"{name} --help: exit code {run.returncode}")
    if not run.stdout.strip():
        problems.append(f"{name} --help: nothing on standard output")
    if left:
        problems.append(f"{name} --help: left {', '.join(left)} behind")


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    source, binary = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    problems = []
    for command in programs(source.resolve(), binary.resolve()):
        check(command, problems)
    for p in problems:
        print(f"check_help: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
