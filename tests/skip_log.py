"""Where a test that skips says why, for the test command's own output:
ctest shows a skipped test's name alone, so each reason is also added to
the file that BRIMWELL_SKIP_LOG names, and the summary step of the
workflow (tests/show_skipped.py) prints them."""

import os


def note_skip(test, reason):
    """Prints `reason` and adds "test: reason" to the skip log, if any."""
    print(f"skipped: {reason}")
    log = os.environ.get("BRIMWELL_SKIP_LOG")
    if log:
        with open(log, "a") as f:
            f.write(f"{test}: {reason}\n")


SKIPPED = 77


def missing_tools(test, reason):
    """The exit status for a test whose tools are missing: under CI (CI set)
    a failure, with the reason; elsewhere a skip, noted as note_skip does."""
    if os.environ.get("CI"):
        print(reason)
        return 1
    note_skip(test, reason)
    return SKIPPED
