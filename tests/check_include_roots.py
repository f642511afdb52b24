#!/usr/bin/env python3
"""Checks that the build keeps the layers apart: in the include root each
layer's target compiles with, every header of a layer it may use is found,
and no header of a layer above it (nor the system layer's insides, outside
that layer) is, in either spelling ("layer/x.h" and <layer/x.h>).

  check_include_roots.py SRC_DIR ROOTS_DIR COMPILER [FLAG ...]
"""

import os
import subprocess
import sys
import tempfile

# Which layers each target's sources may include, as the build links them.
MAY_USE = {
    "brimwell_apple": {"apple"},
    "brimwell_convert": {"convert", "apple"},
    "brimwell_platform": {"platform"},
    "brimwell_place": {"place", "platform"},
    "brimwell_front": {"front", "apple", "convert", "place", "platform"},
}


def compiles(compiler, flags, root, include, scratch):
    probe = os.path.join(scratch, "probe.cpp")
    with open(probe, "w") as f:
        f.write(f"#include {include}\n")
    # Preprocessing is enough to find or miss a header, and quick.
    run = subprocess.run([compiler, *flags, "-E", "-I", root, probe, "-o", os.devnull], capture_output=True)
    return run.returncode == 0


def main():
    source, roots, compiler, *flags = sys.argv[1:]
    layers = sorted(name for name in os.listdir(source) if os.path.isdir(os.path.join(source, name)))
    problems = []
    checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        for target, allowed in MAY_USE.items():
            root = os.path.join(roots, target)
            for layer in layers:
                for header in sorted(os.listdir(os.path.join(source, layer))):
                    if not header.endswith(".h"):
                        continue
                    # The system layer's insides are its own.
                    may = layer in allowed and (header != "internal.h" or target == "brimwell_platform")
                    for include in (f'"{layer}/{header}"', f"<{layer}/{header}>"):
                        checked += 1
                        if compiles(compiler, flags, root, include, scratch) != may:
                            problems.append(f"{target}: {include} is {'not ' if may else ''}found")
    for problem in problems:
        print(problem)
    if checked == 0:
        problems.append("no header checked")
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
