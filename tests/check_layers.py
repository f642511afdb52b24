#!/usr/bin/env python3
"""Checks that each layer of src/ includes only the layers it may use, as the
build links them: the Apple II's rules stand alone, the formats on the
Apple II's facts, placement on the system layer, the front end on all of them; no
source outside the system layer sees its insides (internal.h), and none but
the front end and the system layer itself sees the system layer.

  check_layers.py SRC_DIR
"""

import os
import re
import sys

# Which layers each layer's sources may include, itself included.
MAY_USE = {
    "apple": {"apple"},
    "convert": {"convert", "apple"},
    "platform": {"platform"},
    "place": {"place", "platform"},
    "front": {"front", "apple", "convert", "place", "platform"},
}

# Any spelling: "layer/x.h", <layer/x.h>, and paths relative to the file
# ("../layer/x.h", "x.h" beside it).
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def layer_of(include, layer, folder, source):
    """The layer and header an include names, or None for one outside src/
    (the standard library's, the system's)."""
    for base in (folder, source):
        path = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(path) and os.path.commonpath([path, source]) == source:
            used = os.path.relpath(path, source).split(os.sep)
            if len(used) == 2:
                return used[0], used[1]
    return None


def main():
    source = os.path.abspath(sys.argv[1])
    problems = []
    for layer in sorted(os.listdir(source)):
        folder = os.path.join(source, layer)
        if not os.path.isdir(folder):
            continue
        if layer not in MAY_USE:
            problems.append(f"{layer}/: a layer this check does not know; say what it may use")
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    found = INCLUDE.match(line)
                    named = found and layer_of(found.group(1), layer, folder, os.path.abspath(source))
                    if not named:
                        continue
                    used, header = named
                    if used not in MAY_USE[layer]:
                        problems.append(f"{layer}/{name}:{number}: includes {used}/{header}, a layer {layer} may not use")
                    elif header == "internal.h" and layer != "platform":
                        problems.append(f"{layer}/{name}:{number}: includes the platform layer's insides")
    for problem in problems:
        print(problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
