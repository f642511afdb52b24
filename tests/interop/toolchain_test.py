#!/usr/bin/env python3
"""The tool between a real assembler and a real archiver, as its users run it.

ACME assembles two programs of this project's own (the example at $0803 and
a small system program at $2000) in its `apple` format, which writes the
4-byte header; brimwell tags them (default and +s) and a PC text (+t);
nulib2 -ae adds the three to a ShrinkIt archive, reading the types from the
tags. The listing must show the types and aux types the tags carry, and the
content must come back out unchanged. Last, examples/Makefile runs as a user
would run it.

Exits 77 (skipped) when acme or nulib2 is not installed.
  toolchain_test.py --tool build/default/brimwell --scratch DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIPPED = 77

SYSTEM_PROGRAM = """\
; START.SYS: clears the screen through the monitor and returns.
        !to "START.SYS", apple
        * = $2000
        jsr $FC58
        rts
"""
PC_TEXT = b"10 PRINT \"HELLO\"\n20 GOTO 10\n"


def run(command, directory):
    result = subprocess.run(command, cwd=directory, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout.decode()}{result.stderr.decode()}")
    return result.stdout.decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    missing = [name for name in ("acme", "nulib2") if shutil.which(name) is None]
    if missing:
        print(f"skipped: {' and '.join(missing)} not installed (Debian packages acme, nulib2)")
        return SKIPPED
    tool = os.path.abspath(options.tool)
    work = os.path.abspath(options.scratch)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    shutil.copy(os.path.join(ROOT, "examples", "hello.s"), work)
    with open(os.path.join(work, "start.s"), "w") as f:
        f.write(SYSTEM_PROGRAM)
    with open(os.path.join(work, "LISTING.TXT"), "wb") as f:
        f.write(PC_TEXT)
    run(["acme", "hello.s"], work)
    run(["acme", "start.s"], work)

    failures = []
    if read(os.path.join(work, "HELLO.BIN")) != read(os.path.join(ROOT, "examples", "HELLO.BIN")):
        failures.append("examples/HELLO.BIN is not what ACME makes of examples/hello.s")
    hello, start = read(os.path.join(work, "HELLO.BIN")), read(os.path.join(work, "START.SYS"))
    if hello[:2] != b"\x03\x08" or start[:2] != b"\x00\x20":
        failures.append(f"ACME's headers are not the expected load addresses: {hello[:4].hex()} {start[:4].hex()}")

    run([tool, "HELLO.BIN"], work)
    run([tool, "+s", "START.SYS"], work)
    run([tool, "+t", "LISTING.TXT"], work)
    tagged = {"HELLO.BIN#060803": hello[4:], "START.SYS#ff2000": start[4:],
              "LISTING.TXT#040000": PC_TEXT.replace(b"\n", b"\r")}
    run(["nulib2", "-ae", "programs.shk", *tagged], work)
    listing = run(["nulib2", "-v", "programs.shk"], work)
    for name, kind, aux in (("HELLO.BIN", "BIN", "$0803"), ("START.SYS", "SYS", "$2000"),
                            ("LISTING.TXT", "TXT", "$0000")):
        if not re.search(rf"^\s*{re.escape(name)}\s+{kind}\s+{re.escape(aux)}\s", listing, re.MULTILINE):
            failures.append(f"nulib2 does not list {name} as {kind} {aux}:\n{listing}")

    extracted = os.path.join(work, "extracted")
    os.makedirs(extracted)
    run(["nulib2", "-x", "../programs.shk"], extracted)
    for name, content in tagged.items():
        plain = name.split("#")[0]
        got = read(os.path.join(extracted, plain))
        if got != content:
            failures.append(f"{plain} came out of the archive as {got.hex()}, expected {content.hex()}")

    # The example Makefile, as a user runs it.
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(ROOT, "examples"), examples,
                    ignore=shutil.ignore_patterns("*#*", "*.shk", "*.tagged"))
    if shutil.which("make") is None:
        failures.append("make is not installed")
    else:
        run(["make", "-C", examples, f"BRIMWELL={tool}"], work)
        listing = run(["nulib2", "-v", "hello.shk"], examples)
        if not re.search(r"^\s*HELLO\.BIN\s+BIN\s+\$0803\s", listing, re.MULTILINE):
            failures.append(f"make -C examples did not archive HELLO.BIN as BIN $0803:\n{listing}")

    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print("ok: nulib2 read every tag, and every content came back unchanged")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
