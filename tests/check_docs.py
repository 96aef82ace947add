#!/usr/bin/python3
"""Checks the documentation a reader finds their way in: every relative
link of the README and the pages resolves (the file, and the heading an
anchor names), the README links every page of docs/, and each tool's page
names every option its --help lists.

    check_docs.py SOURCE_DIR [BINARY_DIR]

Without BINARY_DIR the options are not checked.  Prints one line per
problem and exits 1 when there is any.
"""
import pathlib
import re
import subprocess
import sys

# The tools with a page of their own, and the page.
TOOL_PAGES = {"ssfcat": "docs/ssfcat.md", "ssfview": "docs/viewer.md"}
# Options every tool has, which its page need not repeat.
COMMON_OPTIONS = {"--help", "--version"}

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
OPTION = re.compile(r"(?:^|[][ ,])(--[a-z0-9][-a-z0-9]*)", re.M)


def pages(top):
    yield top / "README.md"
    yield top / "bench" / "README.md"
    yield top / "samples" / "README.md"
    yield from sorted((top / "docs").glob("*.md"))


def prose(text):
    """The text outside fenced code blocks."""
    return re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)


def anchor(heading):
    """A heading's anchor as the usual Markdown renderers make it."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    return {anchor(h) for h in re.findall(r"^#+\s+(.*)$", prose(path.read_text()), re.M)}


def check_links(top, problems):
    for page in pages(top):
        if not page.is_file():
            problems.append(f"{page.relative_to(top)}: missing")
            continue
        for target in LINK.findall(prose(page.read_text())):
            if re.match(r"[a-z]+:", target):
                continue
            name, _, fragment = target.partition("#")
            dest = (page.parent / name).resolve() if name else page
            where = f"{page.relative_to(top)}: link {target}"
            if not dest.exists():
                problems.append(f"{where}: no such file")
            elif fragment and dest.suffix == ".md" and fragment not in anchors(dest):
                problems.append(f"{where}: no such heading")


def check_contents(top, problems):
    readme = prose((top / "README.md").read_text())
    linked = {pathlib.PurePosixPath(t.partition("#")[0]) for t in LINK.findall(readme)}
    for page in sorted((top / "docs").glob("*.md")):
        if pathlib.PurePosixPath("docs", page.name) not in linked:
            problems.append(f"README.md: does not link docs/{page.name}")


def check_options(top, binary, problems):
    for tool, page in TOOL_PAGES.items():
        program = binary / "bin" / tool
        if not program.is_file():
            continue
        run = subprocess.run([str(program), "--help"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=30)
        text = (top / page).read_text()
        for option in sorted(set(OPTION.findall(run.stdout)) - COMMON_OPTIONS):
            if not re.search(re.escape(option) + r"(?![-a-z0-9])", text):
                problems.append(f"{page}: does not name {option} of {tool} --help")


def main(args):
    if args in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    top = pathlib.Path(args[0] if args else ".").resolve()
    problems = []
    check_links(top, problems)
    check_contents(top, problems)
    if len(args) > 1:
        check_options(top, pathlib.Path(args[1]).resolve(), problems)
    print("".join(f"check_docs: {p}\n" for p in problems), end="")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
