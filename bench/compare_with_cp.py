#!/usr/bin/env python3
"""Measures brimwell side by side with cp on this machine.

Builds the optimised tool (the `default` preset), makes the input files in a
scratch directory under build/, then times brimwell and cp in alternation, so
that both see the same machine state, and prints the medians and their
ratios:

  per run      a 516-byte headered file, hundreds of runs each
  bulk strip   stripping the header of a 256 MiB file
  text +d      DOS 3.3 text conversion of a 256 MiB CR LF text
  peak memory  the tool's peak resident set on the large files (GNU time)

The page cache is flushed (sync) before each timed run, outside the timing,
so that neither tool pays for the other's write-back. Usage:

  python3 bench/compare_with_cp.py [--runs 300] [--bulk-runs 15] [--no-build] [--tool EXE]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024
TARGETS = {"per run": 0.8, "bulk strip": 1.2, "text +d": 1.6}
MEMORY_TARGET_MIB = 4.0


def build():
    subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "default", "--target", "brimwell"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "default", "brimwell")


def make_inputs(directory):
    small = os.path.join(directory, "SMALL.BIN")
    with open(small, "wb") as f:
        f.write(bytes([0x03, 0x08, 0x00, 0x02]) + random.Random(1).randbytes(512))
    big = os.path.join(directory, "BIG.BIN")
    if not os.path.exists(big):
        with open(big, "wb") as f:
            f.write(bytes([0x00, 0x20, 0xFF, 0xFF]))
            generator = random.Random(2)
            for _ in range(256):
                f.write(generator.randbytes(MIB))
    text = os.path.join(directory, "TEXT.TXT")
    if not os.path.exists(text):
        words = [b"LDA", b"#$C1", b"JSR", b"COUT", b"the", b"quick", b"brown", b"fox", b"HELLO", b"; note"]
        generator = random.Random(3)
        with open(text, "wb") as f:
            written = 0
            while written < 256 * MIB:
                line = b" ".join(generator.choice(words) for _ in range(generator.randint(1, 12))) + b"\r\n"
                chunk = line * 64
                f.write(chunk)
                written += len(chunk)
            f.truncate(256 * MIB)
    return small, big, text


def peak_memory_kib(command, directory):
    """The tool's peak resident set, measured by GNU time in a run of its own:
    a child forked from this Python process would report Python's size."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=directory, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def timed_run(command, directory, flush):
    """Seconds from spawn to exit."""
    if flush:
        os.sync()
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=directory, stdout=null, stderr=subprocess.STDOUT)
        _, status = os.waitpid(process.pid, 0)
        elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with exit status {process.returncode}")
    return elapsed


def alternate(tool_command, cp_command, directory, runs, flush):
    tool_times, cp_times = [], []
    for _ in range(runs):
        tool_times.append(timed_run(tool_command, directory, flush))
        cp_times.append(timed_run(cp_command, directory, flush))
    return statistics.median(tool_times), statistics.median(cp_times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=300, help="runs of each on the small file")
    parser.add_argument("--bulk-runs", type=int, default=15, help="runs of each on the large files")
    parser.add_argument("--no-build", action="store_true", help="use the tool already built")
    parser.add_argument("--tool", help="measure this executable instead of building one")
    options = parser.parse_args()

    if options.tool:
        tool = os.path.abspath(options.tool)
    else:
        tool = os.path.join(ROOT, "build", "default", "brimwell") if options.no_build else build()
    cp = subprocess.run(["sh", "-c", "command -v cp"], capture_output=True, text=True, check=True).stdout.strip()
    directory = os.path.join(ROOT, "build", "bench")
    os.makedirs(directory, exist_ok=True)
    small, big, text = make_inputs(directory)

    results = {}
    results["per run"] = alternate([tool, small], [cp, small, "SMALL.copy"], directory, options.runs, False)
    results["bulk strip"] = alternate([tool, big], [cp, big, "BIG.copy"], directory, options.bulk_runs, True)
    results["text +d"] = alternate([tool, "+d", text], [cp, text, "TEXT.copy"], directory, options.bulk_runs, True)
    peak_mib = max(peak_memory_kib([tool, big], directory), peak_memory_kib([tool, "+d", text], directory)) / 1024

    print(f"{'case':<12} {'brimwell':>12} {'cp':>12} {'ratio':>7} {'target':>7}")
    met = True
    for name, (tool_median, cp_median) in results.items():
        ratio = tool_median / cp_median
        met &= ratio <= TARGETS[name]
        print(f"{name:<12} {tool_median * 1000:>9.2f} ms {cp_median * 1000:>9.2f} ms {ratio:>7.2f} {TARGETS[name]:>7.2f}")
    met &= peak_mib <= MEMORY_TARGET_MIB
    print(f"{'peak memory':<12} {peak_mib:>9.2f} MiB {'':>12} {'':>7} {MEMORY_TARGET_MIB:>7.2f}")
    print("all targets met" if met else "some targets missed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
