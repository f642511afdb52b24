#!/usr/bin/env python3
"""Checks the list of warnings in the man page against the warnings the
end-to-end cases see the tool write (the error streams the runner compares
with the tool's, and the warnings a script compares itself): each listed
one is seen in some case, and every warning seen is listed.

  check_warnings_list.py man/brimwell.1.in
"""

import os
import re
import sys

# No __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import cases  # noqa: E402


def man_list(text):
    """The tags of the .TP entries under .SH WARNINGS, as rendered."""
    section = text[text.index(".SH WARNINGS\n"):]
    section = section[:section.index("\n.SH", 1)]
    return [tag.replace("\\-", "-") for tag in re.findall(r'^\.TP\n\.B "([^"]+)"$', section, re.MULTILINE)]


def warnings_in(err):
    """The whole warnings of an expected error stream, each from its
    ": warning: " to the next (names and quoted names may hold a newline);
    the last is left out where the case expects only its start."""
    starts = [match.start() for match in re.finditer(": warning: ", err)]
    ends = starts[1:] + [len(err)]
    return [err[start:end] for start, end in zip(starts, ends) if end < len(err) or err.endswith("\n")]


def seen_warnings(case):
    """The warnings a case sees the tool write, each from its ": warning: "."""
    if isinstance(case, cases.Script):
        return [": warning: " + warning for warning in case.warnings]
    err = case.err("/scratch") if callable(case.err) else case.err
    if isinstance(err, list):
        # Patterns stand for a system's own wording, never for a warning.
        err = "".join(line for line in err if isinstance(line, str))
    return warnings_in(err or "")


def main():
    man_path = sys.argv[1]
    with open(man_path) as f:
        listed = man_list(f.read())
    seen = {case.name: seen_warnings(case) for case in cases.CASES}
    problems = []
    for fragment in listed:
        if not any(fragment in warning for warnings in seen.values() for warning in warnings):
            problems.append(f"no end-to-end case sees the warning {fragment!r}")
    for name, warnings in seen.items():
        for warning in warnings:
            if not any(fragment in warning for fragment in listed):
                problems.append(f"{name}: a warning the list does not hold: {warning}")
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print(f"ok: {len(listed)} warnings listed, each seen in a case")
    return 0


if __name__ == "__main__":
    sys.exit(main())
