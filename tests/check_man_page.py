#!/usr/bin/env python3
"""Checks the man page as groff renders it: no warning with every warning
on, and at any terminal width from 60 to 120 columns, as man shows it (one
long page), no warning either (a table wider than the line), no line wider
than the terminal, and every table whole: each row on the line after the
one before, with no blank line between.

  check_man_page.py PAGE

Prints "skipped: ..." and exits 0 when groff is not installed.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skip_log import note_skip  # noqa: E402

WIDTHS = range(60, 121)


def plain(cell):
    """A table cell's text as rendered: font changes and hyphenation marks
    dropped, escaped minus signs and spaces as themselves."""
    cell = re.sub(r"\\f[BIRP]|\\%", "", cell)
    return cell.replace("\\-", "-").replace("\\ ", " ").strip()


def tables(source):
    """For each table of the page: the first cell of its first row, and how
    many lines it renders as (one a row, one a rule)."""
    found = []
    for body in re.findall(r"^\.TS\n(.*?)^\.TE\n", source, re.S | re.M):
        lines = body.splitlines()
        # The format lines end with a dot; the rows follow.
        while lines and not lines[0].endswith("."):
            lines.pop(0)
        rows = lines[1:]
        first_row = next(row for row in rows if row != "_")
        found.append((plain(first_row.split("\t")[0]), len(rows) - rows.index(first_row)))
    return found


def main():
    page = sys.argv[1]
    groff = shutil.which("groff")
    if groff is None:
        note_skip("man.renders_clean", "groff is not installed")
        return 0
    checked = subprocess.run([groff, "-ww", "-z", "-t", "-man", page], capture_output=True, text=True)
    problems = []
    if checked.returncode != 0 or checked.stderr:
        problems.append(f"groff reports:\n{checked.stderr}")
    with open(page) as f:
        source = f.read()
    for width in WIDTHS:
        result = subprocess.run([groff, "-t", "-man", "-Tascii", "-P-cbou", "-rcR=1", f"-rLL={width}n", page],
                                capture_output=True, text=True, check=True)
        if result.stderr:
            problems.append(f"{width} columns: groff reports:\n{result.stderr}")
        rendered = result.stdout.splitlines()
        wide = [line for line in rendered if len(line) > width]
        if wide:
            problems.append(f"{width} columns: {len(wide)} lines are wider, as:\n{wide[0]}")
        for first_cell, height in tables(source):
            starts = [number for number, line in enumerate(rendered) if line.strip().startswith(first_cell + " ")]
            if not starts:
                problems.append(f"{width} columns: no table row starting with {first_cell!r}")
                continue
            block = rendered[starts[0]:starts[0] + height]
            if any(not line.strip() for line in block):
                problems.append(f"{width} columns: a blank line inside the table starting with {first_cell!r}:\n"
                                + "\n".join(block))
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print(f"ok: {page} renders without warnings, its lines and tables whole at {WIDTHS.start} to "
          f"{WIDTHS.stop - 1} columns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
