#!/usr/bin/python3
"""Checks the boundaries of the tree: what each folder may include, that no
target puts the repository root on the include path, and that nothing
shipped links the test library.

    check_layout.py SOURCE_DIR [BINARY_DIR]

Each source file's quoted includes must resolve beside the file or under
one of its folder's include roots (the table below, which the layout section of
docs/maintainers.md describes).  System includes (<...>) are not checked.
With BINARY_DIR, every program in its bin/ must hold exactly one source
of the host services: its own (exported for a loaded module) or
libssfservices, never both.  Prints one line per violation and exits 1 when there is any.
"""
import pathlib
import re
import sys

# The public and private include roots of each part.
ABI = "include"
MODULE = "module"
LAYOUT = "module/layout"
READER = "reader/include"
CONVERT = "convert/include"
WRITER = "writer/include"
TESTING = "testing/include"

# Folder (longest prefix wins) -> the roots its sources may include from.
ALLOWED = {
    "module": [MODULE, ABI],
    "reader": ["reader", READER, ABI, LAYOUT],
    "convert": ["convert", CONVERT, READER, ABI],
    "writer": [WRITER, LAYOUT],
    "testing": [TESTING, WRITER, READER, ABI],
    "cli/ssfcat": [CONVERT, READER, ABI],
    "cli/ssfdump": [READER, ABI],
    "cli/ssfgen": [WRITER],
    "viewer/src": [CONVERT, READER, ABI],
    "web": [CONVERT, "convert", READER, ABI, "viewer/src", "web/compat"],
    "viewer/tests": [WRITER],
    "python/src": [CONVERT, READER, ABI],
    "python/tests": [WRITER],
    "samples": [WRITER],
    "packaging": [CONVERT, READER, ABI],
    "tests": ["tests", MODULE, ABI, LAYOUT, READER, CONVERT, WRITER, TESTING],
    # The reader library's and the converter's own tests may see their
    # private headers.
    "tests/reader": ["tests", "reader", ABI, LAYOUT, READER, WRITER],
    "tests/convert": ["tests", "convert", ABI, LAYOUT, READER, CONVERT, WRITER],
    "bench": [MODULE, ABI, LAYOUT, READER, WRITER, TESTING],
    "fuzz": [MODULE, ABI, LAYOUT, READER, CONVERT, "convert", WRITER, TESTING],
}

# Folders whose CMake files build shipped targets: none may link ssftest.
SHIPPED = ["module", "reader", "convert", "writer", "cli", "viewer/CMakeLists.txt",
           "python/CMakeLists.txt", "packaging"]

SOURCE_SUFFIXES = {".c", ".cpp", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ROOT_ON_PATH = re.compile(
    r"(include_directories|target_include_directories)\([^)]*"
    r"\$\{(PROJECT|CMAKE)_SOURCE_DIR\}(\)|\s)", re.S)


def roots_for(rel):
    best = None
    for folder in ALLOWED:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return None if best is None else ALLOWED[best]


def check_includes(top, problems):
    for path in sorted(top.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(top).as_posix()
        if rel.startswith(("build", ".git")) or "/node_modules/" in rel:
            continue
        roots = roots_for(rel)
        if roots is None:
            if not rel.startswith("include/"):
                problems.append(f"{rel}: in no folder of the layout")
            continue
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            beside = path.parent / name
            if beside.is_file() and beside.resolve().is_relative_to(path.parent.resolve()):
                continue
            if not any((top / root / name).is_file() for root in roots):
                problems.append(f'{rel}: includes "{name}", outside {", ".join(roots)}')


def check_cmake(top, problems):
    for path in sorted(top.rglob("CMakeLists.txt")):
        rel = path.relative_to(top).as_posix()
        if rel.startswith("build"):
            continue
        text = path.read_text()
        if ROOT_ON_PATH.search(text):
            problems.append(f"{rel}: puts the repository root on an include path")
        shipped = any(rel == s or rel.startswith(s + "/") for s in SHIPPED)
        if shipped and re.search(r"\bssftest\b", text):
            problems.append(f"{rel}: a shipped target links the test library")


INSTALLED_HEADERS = re.compile(r"set\(SSF_INSTALLED_HEADERS\s([^)]*)\)")


def check_installed_headers(top, problems):
    """Every installed header is named in the docs, and includes only
    installed headers (a user's copy has no others)."""
    text = (top / "packaging/CMakeLists.txt").read_text()
    match = INSTALLED_HEADERS.search(text)
    if not match:
        problems.append("packaging/CMakeLists.txt: no SSF_INSTALLED_HEADERS list")
        return
    headers = {pathlib.PurePosixPath(h).name: h for h in match.group(1).split()}
    docs = "\n".join(p.read_text(encoding="utf-8")
                     for p in [top / "README.md", *sorted((top / "docs").glob("*.md"))]
                     if p.is_file())
    for name, rel in sorted(headers.items()):
        if f"ssf/{name}" not in docs:
            problems.append(f"{rel}: installed, but no doc names ssf/{name}")
        for included in INCLUDE.findall((top / rel).read_text(errors="replace")):
            if included != "ssffilter.h" and not (included.startswith("ssf/") and
                                                  included[4:] in headers):
                problems.append(f'{rel}: installed, and includes "{included}", which is not')


def check_services(bin_dir, problems):
    import subprocess
    for path in sorted(pathlib.Path(bin_dir).iterdir()):
        if not path.is_file() or not path.read_bytes()[:4] == b"\x7fELF":
            continue
        symbols = subprocess.run(["nm", "-D", "--defined-only", str(path)],
                                 capture_output=True, text=True).stdout
        needed = subprocess.run(["readelf", "-d", str(path)],
                                capture_output=True, text=True).stdout
        if re.search(r" SYSNativeAlloc$", symbols, re.M) and "libssfservices" in needed:
            problems.append(f"{path.name}: defines the host services and loads libssfservices")


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    check_includes(top, problems)
    check_cmake(top, problems)
    check_installed_headers(top, problems)
    if len(sys.argv) > 2:
        check_services(pathlib.Path(sys.argv[2]) / "bin", problems)
    for p in problems:
        print(f"check_layout: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
