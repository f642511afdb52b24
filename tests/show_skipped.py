#!/usr/bin/env python3
"""Prints why each test the run before skipped, from the skip log that the
tests wrote (tests/skip_log.py), and clears it for the next run.

  show_skipped.py LOG
"""

import os
import sys


def main():
    log = sys.argv[1]
    try:
        with open(log) as f:
            lines = sorted(set(f.read().splitlines()))
        os.remove(log)
    except FileNotFoundError:
        lines = []
    if not lines:
        print("No test was skipped.")
    for line in lines:
        print("Skipped " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
