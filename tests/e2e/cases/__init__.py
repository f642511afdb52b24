"""The end-to-end cases as data, one module per behaviour, each a table of cases; the runner
(run_cases.py) is apart. A case says what its scratch directory holds, the arguments, and what
the run must write and leave behind."""

from . import arguments, headers, apple_single, text, applesoft, checks, times, placement, windows
from .support import Case, Dir, Fifo, Hardlink, Large, Script, Skip, Symlink  # noqa: F401

CASES = [case for behaviour in (arguments, headers, apple_single, text, applesoft, checks, times, placement, windows)
         for case in behaviour.CASES]
