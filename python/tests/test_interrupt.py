"""Ctrl-C: a real SIGINT sent to a process in the middle of a long read or
conversion raises KeyboardInterrupt within milliseconds, releases the
document (descriptors, the temporary output), and leaves the package
usable; a read of standard input from a pipe that has not ended is
interruptible too."""

import signal
import subprocess
import sys
import time

import pytest

CHILD = r"""
import os, sys, time
import ssffilter

path, what, out = sys.argv[1], sys.argv[2], sys.argv[3]
def work():
    if what == "frame":
        ssffilter.read_frame(path, values="formatted")
    elif what == "chunks":
        for chunk in ssffilter.read_frame(path, chunksize=20000, values="formatted"):
            pass
    else:
        ssffilter.convert(path, out, format="html")

start = time.monotonic()
work()
print("full", time.monotonic() - start, flush=True)
fds = len(os.listdir("/proc/self/fd"))
start = time.monotonic()
try:
    work()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start, flush=True)
print("fds", len(os.listdir("/proc/self/fd")) - fds, flush=True)
"""


@pytest.fixture(scope="module")
def long_sheet(tools, tmp_path_factory):
    """About 5 M mixed cells: a read of some tenths of a second."""
    path = tmp_path_factory.mktemp("long") / "long.ssf"
    subprocess.run([str(tools / "ssfgen"), "--rows", "65535", "--cols", "80", "--mix", "mixed",
                    "-o", str(path)], check=True)
    return path


def _line(child: subprocess.Popen, word: str) -> str:
    line = child.stdout.readline()
    assert line.startswith(word), (line, child.stderr.read() if child.poll() is not None else "")
    return line.split()[1] if len(line.split()) > 1 else ""


@pytest.mark.parametrize("what", ["frame", "chunks", "convert"])
def test_sigint_in_the_middle_raises_keyboard_interrupt_promptly(long_sheet, tmp_path, what):
    out = tmp_path / "out.html"
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(long_sheet), what, str(out)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        full = float(_line(child, "full"))
        time.sleep(full * 0.3)
        child.send_signal(signal.SIGINT)
        took = float(_line(child, "interrupted"))
        assert _line(child, "fds") == "0"  # the document's descriptors are closed
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
    # Noticed within a few milliseconds of the signal, long before the end.
    assert took < full * 0.3 + 0.1 and took < full * 0.7, (took, full)
    if what == "convert":  # the first output stands; no temporary file is left
        assert [p.name for p in tmp_path.iterdir()] == ["out.html"]


def test_sigint_while_reading_a_pipe_that_has_not_ended(long_sheet):
    code = ("import ssffilter\ntry:\n    ssffilter.read_frame('-')\n"
            "except KeyboardInterrupt:\n    print('interrupted', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=False)
    try:
        child.stdin.write(long_sheet.read_bytes()[:100_000])
        child.stdin.flush()
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        assert child.wait(timeout=10) == 0
        assert child.stdout.read() == b"interrupted\n"
    finally:
        child.kill()
        child.wait()
