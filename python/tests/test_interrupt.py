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

work()  # the output of a whole conversion stands
fds = len(os.listdir("/proc/self/fd"))
print("go", flush=True)
try:
    work()
    print("finished", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print("fds", len(os.listdir("/proc/self/fd")) - fds, flush=True)
work()  # and the package still works
print("again", flush=True)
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
        _line(child, "go")
        time.sleep(0.05)  # into a call of some tenths of a second
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        caught = float(_line(child, "interrupted"))
        assert _line(child, "fds") == "0"  # the document's descriptors are closed
        _line(child, "again")
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
    # Noticed within milliseconds (5 ms when the machine is quiet; the
    # bound leaves room for a loaded one), not at the end of the call.
    assert caught - sent < 0.2, caught - sent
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
