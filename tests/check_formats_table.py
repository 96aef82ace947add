#!/usr/bin/python3
"""Checks the docs' formats table against the formats' descriptors: the
table under the marker comment below (in README.md or a page of docs/)
must list what `ssfcat --list-formats` prints, format by format, in order,
with the same extensions and description.

    check_formats_table.py SOURCE_DIR SSFCAT
"""
import pathlib
import subprocess
import sys

MARKER = "<!-- formats table: checked against ssfcat --list-formats -->"


def listed(ssfcat):
    """(name, extensions, description) per line of --list-formats."""
    out = subprocess.run([ssfcat, "--list-formats"], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        words = line.split()
        extensions = [w for w in words[1:] if w.startswith(".")]
        description = line.split(None, 1 + len(extensions))[-1]
        description = description.removesuffix(" (not in this build)")
        rows.append((words[0], extensions, description))
    return rows


def documented(source):
    """The pages holding the marker, and the rows of the table after it."""
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    found = []
    for page in pages:
        if not page.is_file():
            continue
        lines = page.read_text(encoding="utf-8").splitlines()
        for at, line in enumerate(lines):
            if line.strip() != MARKER:
                continue
            rows = []
            for row in lines[at + 1:]:
                if not row.startswith("|"):
                    if rows:
                        break
                    continue
                cells = [c.strip() for c in row.strip().strip("|").split("|")]
                if cells[0] in ("Format", "") or set(cells[0]) <= set("-:"):
                    continue
                rows.append((cells[0].strip("`"), cells[1].replace("`", "").split(),
                             cells[2]))
            found.append((page.relative_to(source), rows))
    return found


def main():
    if len(sys.argv) != 3 or sys.argv[1] == "--help":
        print(__doc__.strip())
        return 0 if sys.argv[1:2] == ["--help"] else 2
    source, ssfcat = pathlib.Path(sys.argv[1]), sys.argv[2]
    tables = documented(source)
    if len(tables) != 1:
        print(f"expected one formats table marked {MARKER!r}, found {len(tables)}")
        return 1
    page, rows = tables[0]
    expected = listed(ssfcat)
    problems = []
    for want, got in zip(expected, rows):
        if want != got:
            problems.append(f"{page}: {got} where the descriptor says {want}")
    if len(rows) != len(expected):
        names = [r[0] for r in rows]
        problems.append(f"{page}: the table lists {names}, the descriptors "
                        f"{[r[0] for r in expected]}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
