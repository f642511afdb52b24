#!/usr/bin/env python3
"""Measures brimwell side by side with cp on this machine.

Builds the optimised tool (the `default` preset), makes the inputs in a
scratch directory under build/, then times brimwell and cp in alternation, so
that both see the same machine state, and prints the medians, their ratios
and the targets:

  project      300 headered binaries of 1 to 64 KiB, one run each, as a
               Makefile runs it (the time of all 300 runs)
  text +d      DOS 3.3 text conversion of a 16 MiB CR LF text
  bulk strip   stripping the header of a 256 MiB binary
  applesoft    tokenizing a 1 MiB Applesoft listing (--applesoft), against
               cat of it into a file
  peak memory  the tool's largest resident set on any of the first three
               (GNU time), and on --applesoft over a 100 MiB listing

Every run writes a new file: the outputs are removed before each run,
outside the timing. The page cache is flushed (sync) before each timed run
on the large files, so that neither tool pays for the other's write-back.

The inputs (some 390 MiB in build/bench) are removed when the run ends,
unless --keep-inputs keeps them for the next run, which then skips making
them.

  python3 bench/compare_with_cp.py [--rounds 7] [--bulk-runs 15] [--no-build] [--tool EXE] [--keep-inputs]
"""

import argparse
import contextlib
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KIB = 1024
MIB = 1024 * KIB
TARGETS = {"project": 0.55, "text +d": 2.0, "bulk strip": 1.3, "applesoft": 3.0}
MEMORY_TARGET_MIB = 1.5
LISTING_MEMORY_TARGET_MIB = 4.0
PROJECT_FILES = 300


def build():
    subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "default", "--target", "brimwell"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "default", "brimwell")


def write_once(path, make):
    if not os.path.exists(path):
        with open(path + ".new", "wb") as f:
            make(f)
        os.replace(path + ".new", path)
    return path


def make_inputs(directory):
    project = os.path.join(directory, "project")
    os.makedirs(project, exist_ok=True)
    generator = random.Random(1)
    binaries = []
    for index in range(PROJECT_FILES):
        size = generator.randint(1 * KIB, 64 * KIB - 4)
        address = generator.choice([0x0803, 0x2000, 0x4000, 0x6000])
        header = bytes([address & 0xFF, address >> 8, size & 0xFF, size >> 8])
        code = generator.randbytes(size)
        binaries.append(write_once(os.path.join(project, f"P{index:03}.BIN"), lambda f: f.write(header + code)))

    def text(f):
        words = [b"LDA", b"#$C1", b"JSR", b"COUT", b"the", b"quick", b"brown", b"fox", b"HELLO", b"; note"]
        lines = random.Random(3)
        written = 0
        while written < 16 * MIB:
            line = b" ".join(lines.choice(words) for _ in range(lines.randint(1, 12))) + b"\r\n"
            f.write(line)
            written += len(line)
        f.truncate(16 * MIB)

    def big(f):
        f.write(bytes([0x00, 0x20, 0xFF, 0xFF]))
        content = random.Random(2)
        for _ in range(256):
            f.write(content.randbytes(MIB))

    def listing(size):
        """An Applesoft listing of `size` bytes: statements of every kind on
        lines numbered 1 to 600 again and again, as a program rewritten, every
        jump to a line it holds."""
        def make(f):
            statements = [b'PRINT "HELLO, WORLD";A$', b"FOR I = 1 TO 40: HPLOT I,I: NEXT I", b"IF X > 3 THEN 200",
                          b"GOSUB 500: REM draw the board", b"DATA 1,2,3,ABC,\"D:E\"", b"A(I) = INT(RND(1) * 6) + 1",
                          b"HOME: VTAB 12: HTAB 10: INVERSE: ?\"SCORE\";S: NORMAL"]
            lines = random.Random(4)
            written, number = 0, 0
            while written < size:
                number = number % 600 + 1
                line = f"{number} ".encode() + b":".join(lines.choice(statements)
                                                         for _ in range(lines.randint(1, 3))) + b"\r\n"
                f.write(line)
                written += len(line)
            f.truncate(size)
        return make

    return (binaries, write_once(os.path.join(directory, "TEXT.TXT"), text),
            write_once(os.path.join(directory, "BIG.BIN"), big),
            write_once(os.path.join(directory, "LISTING.BAS"), listing(1 * MIB)),
            write_once(os.path.join(directory, "LONG.BAS"), listing(100 * MIB)))


def clear_outputs(directory):
    for path in glob.glob(os.path.join(directory, "*#*")) + glob.glob(os.path.join(directory, "*.copy")):
        os.remove(path)


def timed(commands, directory, flush):
    """Seconds from the first spawn to the last exit of `commands`, run one
    after the other."""
    clear_outputs(directory)
    if flush:
        os.sync()
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        for command in commands:
            # A command given with a file name writes its standard output there.
            command, output = command if isinstance(command, tuple) else (command, None)
            with open(os.path.join(directory, output), "wb") if output else contextlib.nullcontext(null) as stdout:
                status = subprocess.call(command, cwd=directory, stdout=stdout, stderr=subprocess.STDOUT)
            if status != 0:
                sys.exit(f"{' '.join(command)} failed with exit status {status}")
        return time.perf_counter() - start


def alternate(tool_commands, cp_commands, directory, runs, flush):
    tool_times, cp_times = [], []
    for _ in range(runs):
        tool_times.append(timed(tool_commands, directory, flush))
        cp_times.append(timed(cp_commands, directory, flush))
    return statistics.median(tool_times), statistics.median(cp_times)


def peak_memory_kib(command, directory):
    """The tool's peak resident set, measured by GNU time in a run of its own:
    a child forked from this Python process would report Python's size."""
    clear_outputs(directory)
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=directory, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=7, help="rounds of the 300-file project for each")
    parser.add_argument("--bulk-runs", type=int, default=15, help="runs of each on the large files")
    parser.add_argument("--no-build", action="store_true", help="use the tool already built")
    parser.add_argument("--tool", help="measure this executable instead of building one")
    parser.add_argument("--keep-inputs", action="store_true", help="keep the inputs in build/bench for the next run")
    options = parser.parse_args()

    if options.tool:
        tool = os.path.abspath(options.tool)
    else:
        tool = os.path.join(ROOT, "build", "default", "brimwell") if options.no_build else build()
    cp = subprocess.run(["sh", "-c", "command -v cp"], capture_output=True, text=True, check=True).stdout.strip()
    directory = os.path.join(ROOT, "build", "bench")
    os.makedirs(directory, exist_ok=True)
    try:
        return measure(tool, cp, directory, options)
    finally:
        if options.keep_inputs:
            size = sum(os.path.getsize(os.path.join(where, name))
                       for where, _, names in os.walk(directory) for name in names)
            print(f"inputs kept in {directory}: {size / MIB:.0f} MiB")
        else:
            shutil.rmtree(directory, ignore_errors=True)


def measure(tool, cp, directory, options):
    """Times both tools on the inputs in `directory` and prints the table;
    0 when every target is met."""
    binaries, text, big, listing, long_listing = make_inputs(directory)
    results = {}
    results["project"] = alternate([[tool, b] for b in binaries],
                                   [[cp, b, os.path.basename(b) + ".copy"] for b in binaries],
                                   directory, options.rounds, False)
    results["text +d"] = alternate([[tool, "+d", text]], [[cp, text, "TEXT.copy"]], directory, options.bulk_runs,
                                   True)
    results["bulk strip"] = alternate([[tool, big]], [[cp, big, "BIG.copy"]], directory, options.bulk_runs, True)
    results["applesoft"] = alternate([[tool, "--applesoft", listing]], [(["cat", listing], "LISTING.copy")], directory,
                                     options.bulk_runs, False)
    peak_mib = max(peak_memory_kib(command, directory)
                   for command in ([tool, binaries[0]], [tool, "+d", text], [tool, big])) / 1024
    listing_peak_mib = peak_memory_kib([tool, "--applesoft", long_listing], directory) / 1024
    clear_outputs(directory)

    print(f"{'case':<12} {'brimwell':>12} {'cp':>12} {'ratio':>7} {'target':>7}")
    met = True
    for name, (tool_median, cp_median) in results.items():
        ratio = tool_median / cp_median
        met &= ratio <= TARGETS[name]
        print(f"{name:<12} {tool_median * 1000:>9.2f} ms {cp_median * 1000:>9.2f} ms {ratio:>7.2f} {TARGETS[name]:>7.2f}")
    met &= peak_mib <= MEMORY_TARGET_MIB and listing_peak_mib <= LISTING_MEMORY_TARGET_MIB
    print(f"{'peak memory':<12} {peak_mib:>9.2f} MiB {'':>12} {'':>7} {MEMORY_TARGET_MIB:>7.2f}")
    print(f"{'  listing':<12} {listing_peak_mib:>9.2f} MiB {'':>12} {'':>7} {LISTING_MEMORY_TARGET_MIB:>7.2f}"
          "  (--applesoft over 100 MiB)")
    print("all targets met" if met else "some targets missed")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
