"""Ctrl-C: a real SIGINT in the middle of a long read or conversion stops
the walk there and raises KeyboardInterrupt, releases the
document (descriptors, the temporary output), and leaves the package
usable; a read of standard input from a pipe that has not ended is
interruptible too."""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import run_python

# The child interrupts itself with a real SIGINT at a chosen moment: once
# the walk is under way (a frame's reader reading, a conversion's temporary
# output made), sent by a thread that watches for it.  The handler then
# says whether it ran inside the walk (the extension looks at the signals
# while it walks) or only once the call had returned, and a conversion
# that ran to its end would have replaced the first output.
CHILD = r"""
import os, signal, sys, threading, time
import ssffilter
from ssffilter import _ssffilter

path, what, out = sys.argv[1], sys.argv[2], sys.argv[3]
main = threading.main_thread().ident

def reader_reading(frame):
    while frame is not None:
        for value in list(frame.f_locals.values()):
            if isinstance(value, _ssffilter.FrameReader):
                return value.reading
        frame = frame.f_back
    return None

def on_sigint(signum, frame):
    print("reading", reader_reading(frame), flush=True)
    raise KeyboardInterrupt
signal.signal(signal.SIGINT, on_sigint)

def interrupt_once_walking():
    folder = os.path.dirname(out)
    while True:
        if what == "convert":
            walking = len(os.listdir(folder)) > 1  # the temporary output beside out
        else:
            walking = reader_reading(sys._current_frames().get(main)) is True
        if walking:
            os.kill(os.getpid(), signal.SIGINT)
            return
        time.sleep(0.001)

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
first = os.stat(out) if what == "convert" else None
print("go", flush=True)
threading.Thread(target=interrupt_once_walking, daemon=True).start()
try:
    work()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print("fds", len(os.listdir("/proc/self/fd")) - fds, flush=True)
if first is not None:  # the interrupted conversion replaced nothing
    now = os.stat(out)
    print("kept", (now.st_ino, now.st_mtime_ns) == (first.st_ino, first.st_mtime_ns), flush=True)
work()  # and the package still works
print("again", flush=True)
"""


@pytest.fixture(scope="module")
def long_sheet(generated):
    """About 5 M mixed cells: a read of some tenths of a second."""
    return generated(65535, 80, "mixed")


def _line(child: subprocess.Popen, word: str) -> str:
    line = child.stdout.readline()
    assert line.startswith(word), (line, child.stderr.read() if child.poll() is not None else "")
    return line.split()[1] if len(line.split()) > 1 else ""


@pytest.mark.parametrize("what", ["frame", "chunks", "convert"])
def test_sigint_in_the_middle_of_a_walk_stops_the_walk(long_sheet, tmp_path, what):
    out = tmp_path / "out.html"
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(long_sheet), what, str(out)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        _line(child, "go")
        reading = _line(child, "reading")
        _line(child, "interrupted")
        assert _line(child, "fds") == "0"  # the document's descriptors are closed
        if what == "convert":
            assert _line(child, "kept") == "True"
        else:
            assert reading == "True"  # stopped inside the walk, not after it
        _line(child, "again")
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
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


# The child opens a long sheet whose every read is slowed, with a SIGINT
# raised at the open's first read of it (the preloaded fault library does
# both), and prints how many bytes the process read meanwhile: an open
# that stops at its next read reads a few buffers, one that finishes its
# pass over the file first reads all of it.
OPENING_CHILD = r"""
import sys, ssffilter
path, what, out = sys.argv[1], sys.argv[2], sys.argv[3]

def read_bytes():
    for line in open("/proc/self/io"):
        if line.startswith("rchar:"):
            return int(line.split()[1])

opens = {"frame": lambda: ssffilter.read_frame(path),
         "sheet": lambda: ssffilter.open(path),
         "convert": lambda: ssffilter.convert(path, out, format="csv")}
before = read_bytes()
try:
    opens[what]()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", read_bytes() - before, flush=True)
"""


@pytest.mark.parametrize("what", ["frame", "sheet", "convert"])
def test_sigint_during_the_open_stops_its_pass_over_the_file(long_sheet, tmp_path, what):
    size = long_sheet.stat().st_size
    env = dict(os.environ, LD_PRELOAD=os.environ["SSF_PY_FAULT_SHIM"],
               SSF_SHIM_SIGNAL_CALL="pread", SSF_SHIM_SIGNAL_PATH=long_sheet.name,
               SSF_SHIM_SLOW_PATH=long_sheet.name, SSF_SHIM_SLOW_USEC="2000")
    done = run_python(OPENING_CHILD, env=env,
                      args=(str(long_sheet), what, str(tmp_path / "out.csv")))
    assert done.returncode == 0, done.stderr
    word, read = done.stdout.split()
    assert word == "interrupted"
    assert int(read) < size // 2, (int(read), size)  # not the whole pass
    assert list(tmp_path.iterdir()) == []  # nor an output
