"""The end-to-end cases as data, one module per behaviour, each a table of cases; the runner
(run_cases.py) is apart. A case says what its scratch directory holds, the arguments, and what
the run must write and leave behind."""

from . import (arguments, headers, apple_single, disk_tools, text, applesoft, checks, loads, times, placement, turns,
               faults, windows)
from .support import Case, Dir, Fifo, Hardlink, Large, Script, Skip, Symlink  # noqa: F401

BEHAVIOURS = (arguments, headers, apple_single, disk_tools, text, applesoft, checks, loads, times, placement, turns,
              faults, windows)
CASES = [case for behaviour in BEHAVIOURS for case in behaviour.CASES]
