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
