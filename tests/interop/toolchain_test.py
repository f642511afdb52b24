#!/usr/bin/env python3
"""The tool between real compilers and a real archiver, as its users run it.

ACME assembles two programs of this project's own (the example at $0803 and
a small system program at $2000) in its `apple` format, which writes the
4-byte header; brimwell tags them (default and +s) and a PC text (+t).
cc65 compiles the example C program twice, as `cl65 -t apple2` does by
default (AppleSingle, BIN at $0803) and with apple2-system.cfg (SYS at
$2000); brimwell takes the programs out of their wrappers. An AppleSingle
file with a resource fork is tagged too. nulib2 -ae adds them all to a
ShrinkIt archive, reading the types from the tags. The listing must show the
types and aux types the tags carry, and every fork must come back out
unchanged. Then examples/Makefile runs as a user would run it, twice, with
the load address changed in between; every row of the README's table of
producers is assembled and tagged as the table says; the plain make rule the
README gives finds its copy up to date after one run; and the README's
Makefile rules run as printed.

Exits 77 (skipped) when acme, cl65, nulib2, dasm, 64tass or xa is not installed, unless CI is
set in the environment: there a missing tool fails the test.
  toolchain_test.py --tool build/default/brimwell --scratch DIR
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from skip_log import missing_tools  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# No __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from cases.support import apple_single  # noqa: E402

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


RESOURCE_FORK = bytes(range(0x10, 0x40))

# A STARTUP menu written on the PC, and the program the Apple II stores of
# it: HOME, PRINT CHR$(4)"BRUN HELLO.BIN", END, every link an address.
STARTUP_LISTING = b'10 HOME\r\n20 PRINT CHR$(4)"BRUN HELLO.BIN"\r\n30 END\r\n'
STARTUP_PROGRAM = (b"\x07\x08\x0a\x00\x97\x00" b'\x21\x08\x14\x00\xba\xe7(4)"BRUN HELLO.BIN"\x00'
                   b"\x27\x08\x1e\x00\x80\x00" b"\x00\x00")


def data_fork(wrapped):
    """Entry 1 of an AppleSingle file, read here without the tool."""
    count = int.from_bytes(wrapped[24:26], "big")
    for at in range(26, 26 + 12 * count, 12):
        entry_id, offset, length = (int.from_bytes(wrapped[at + i:at + i + 4], "big") for i in (0, 4, 8))
        if entry_id == 1:
            return wrapped[offset:offset + length]
    sys.exit("no data fork in cc65's output")


def archived(listing):
    """Name -> (type, aux type) of every record in a nulib2 -v listing."""
    return {m.group(1): (m.group(2), m.group(3))
            for m in re.finditer(r"^ (\S+)\s+(\S+)\s+(\$[0-9A-Fa-f]{4})\s", listing, re.MULTILINE)}


def check_example_makefile_without_acme(tool, work):
    """A fresh clone's examples/, where ACME is not installed: make takes
    the prebuilt program, and changes no file that ships."""
    examples = os.path.join(work, "examples-fresh")
    built = shutil.ignore_patterns("*#*", "*.shk", "*.tag", "*.log", "*.o", "*.po", "GREET")
    shutil.copytree(os.path.join(ROOT, "examples"), examples,
                    ignore=lambda where, names: built(where, names) | (
                        {"HELLO.BIN"} if os.path.samefile(where, os.path.join(ROOT, "examples")) else set()))
    shipped = {name: read(os.path.join(examples, name)) for name in ("hello.s", "greet.c", "Makefile")}
    shipped["prebuilt/HELLO.BIN"] = read(os.path.join(examples, "prebuilt", "HELLO.BIN"))
    # The source written last, as git may write it.
    os.utime(os.path.join(examples, "hello.s"))
    out = run(["make", "-C", examples, f"BRIMWELL={tool}", "ACME=no-such-acme", "programs.shk"], work)
    failures = []
    if "no-such-acme is not installed: prebuilt/HELLO.BIN stands in" not in out:
        failures.append(f"make without ACME did not take the prebuilt program:\n{out}")
    if archived(run(["nulib2", "-v", "programs.shk"], examples)).get("HELLO.BIN") != ("BIN", "$0803"):
        failures.append("make without ACME did not archive HELLO.BIN as BIN $0803")
    changed = [name for name, content in shipped.items() if read(os.path.join(examples, name)) != content]
    if changed:
        failures.append(f"make changed files that ship: {changed}")
    return failures


def check_example_makefile(tool, work):
    """examples/Makefile as a user runs it: make, change the load address,
    make again, make clean."""
    failures = []
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(ROOT, "examples"), examples,
                    ignore=shutil.ignore_patterns("*#*", "*.shk", "*.tag", "*.log", "*.o", "GREET"))
    make = ["make", "-C", examples, f"BRIMWELL={tool}"]
    run(make, work)
    first = archived(run(["nulib2", "-v", "programs.shk"], examples))
    if first != {"HELLO.BIN": ("BIN", "$0803"), "GREET": ("BIN", "$0803")}:
        failures.append(f"make archived {first}, expected HELLO.BIN and GREET as BIN $0803")

    source = os.path.join(examples, "hello.s")
    with open(source) as f:
        text = f.read()
    with open(source, "w") as f:
        f.write(text.replace("* = $0803", "* = $6000"))
    run(make, work)
    second = archived(run(["nulib2", "-v", "programs.shk"], examples))
    if second != {"HELLO.BIN": ("BIN", "$6000"), "GREET": ("BIN", "$0803")}:
        failures.append(f"after a new load address make archived {second}, expected HELLO.BIN as BIN $6000")
    if os.path.exists(os.path.join(examples, "HELLO.BIN#060803")):
        failures.append("the copy tagged with the old load address is still there")

    run(make + ["clean"], work)
    left = sorted(name for name in os.listdir(examples) if "#" in name or name.endswith((".tag", ".shk")))
    if left:
        failures.append(f"make clean left {left}")
    return failures


# One small program at $0803 (jsr $FC58, rts) in each producer's syntax: the
# producer's command, the source, the file it writes and the brimwell options
# that the README's table of producers gives for it.
PROGRAM_BYTES = bytes([0x20, 0x58, 0xFC, 0x60])
ACME_SOURCE = '        !to "{name}", {form}\n        * = $0803\n        jsr $FC58\n        rts\n'
CA65_SOURCE = "        jsr $FC58\n        rts\n"
PLAIN_SOURCE = "        * = $0803\n        jsr $FC58\n        rts\n"
DASM_SOURCE = "        processor 6502\n        org $0803\n        jsr $FC58\n        rts\n"
PRODUCERS = [
    (["acme", "plain.s"], "plain.s", ACME_SOURCE.format(name="PLAIN", form="plain"), "PLAIN", ["-h", "+b", "-a0803"]),
    (["cl65", "-t", "apple2", "-C", "apple2-asm.cfg", "-o", "ASM", "asm.s"], "asm.s", CA65_SOURCE, "ASM",
     ["-h", "+b", "-a0803"]),
    (["cl65", "-t", "apple2", "-C", "apple2-asm.cfg", "-u", "__EXEHDR__", "-o", "EXEHDR", "exehdr.s"], "exehdr.s",
     CA65_SOURCE, "EXEHDR", []),
    (["xa", "-o", "XA", "xa.s"], "xa.s", PLAIN_SOURCE, "XA", ["-h", "+b", "-a0803"]),
    (["dasm", "dasm2.s", "-f2", "-oDASM2"], "dasm2.s", DASM_SOURCE, "DASM2", []),
    (["dasm", "dasm3.s", "-f3", "-oDASM3"], "dasm3.s", DASM_SOURCE, "DASM3", ["-h", "+b", "-a0803"]),
    (["64tass", "--apple-ii", "-o", "TASS", "tass.s"], "tass.s", PLAIN_SOURCE, "TASS", []),
    (["64tass", "-b", "-o", "TASSB", "tassb.s"], "tassb.s", PLAIN_SOURCE, "TASSB", ["-h", "+b", "-a0803"]),
]


def check_producers(tool, work):
    """Each row of the README's table of producers: the file the producer
    writes, tagged with the options the table gives, is the program typed BIN
    at $0803."""
    failures = []
    directory = os.path.join(work, "producers")
    os.makedirs(directory)
    for command, source, text, name, options in PRODUCERS:
        with open(os.path.join(directory, source), "w") as f:
            f.write(text)
        run(command, directory)
        # --strict: what the producers build must give no warning at all.
        out = run([tool, "--strict", *options, name], directory)
        tagged = os.path.join(directory, name + "#060803")
        if not os.path.exists(tagged) or read(tagged) != PROGRAM_BYTES:
            failures.append(f"{' '.join(command)}, then brimwell {' '.join(options + [name])}: not the program "
                            f"as BIN $0803:\n{out}")
    return failures


OVERLAY_PROGRAM = """#include <stdio.h>
#pragma code-name (push, "OVERLAY1")
void shown(void) { puts("from the overlay"); }
#pragma code-name (pop)
int main(void) { return 0; }
"""


def check_overlays(tool, work):
    """cc65's own overlay configuration, as the README says it lays out: the
    main program, AppleSingle, at $1803, and its overlay, raw, tagged
    -h +b -a0803 where it loads."""
    directory = os.path.join(work, "overlays")
    os.makedirs(directory)
    with open(os.path.join(directory, "ovl.c"), "w") as f:
        f.write(OVERLAY_PROGRAM)
    run(["cl65", "-t", "apple2", "-C", "apple2-overlay.cfg", "-m", "OVL.map", "-o", "OVL", "ovl.c"], directory)
    with open(os.path.join(directory, "OVL.map")) as f:
        areas = dict(re.findall(r"^(OVERLAY1|STARTUP)\s+([0-9A-F]{6})\s", f.read(), re.MULTILINE))
    failures = []
    if areas != {"OVERLAY1": "000803", "STARTUP": "001803"}:
        failures.append(f"cc65's overlay configuration lays out {areas}, not the overlay at $0803 and the main "
                        "program at $1803")
    run([tool, "--strict", "OVL"], directory)
    run([tool, "--strict", "-h", "+b", "-a0803", "OVL.1"], directory)
    for name, content in (("OVL#061803", None), ("OVL.1#060803", read(os.path.join(directory, "OVL.1")))):
        path = os.path.join(directory, name)
        if not os.path.exists(path) or (content is not None and read(path) != content):
            failures.append(f"the overlay build did not give {name}: {sorted(os.listdir(directory))}")
    return failures


def check_readme_boot_disk(tool, work):
    """The README's bootable disk, up to the disk tool: its STARTUP, as
    printed, and HELLO built for $6000 as it says, tagged with --strict in
    either order, pass; HELLO as examples/ builds it ($0803) does not,
    whichever comes last."""
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("## On a disk image"):]
    startup = re.search(r"\n\n    (10 PRINT [^\n]*)\n", section)
    steps = re.findall(r"^    ((?:acme|brimwell) [^#\n]*?)\s*(?:#.*)?$", section, re.MULTILINE)
    if startup is None or len(steps) != 3:
        return [f"the README's bootable disk: no STARTUP or not its three steps: {steps}"]
    failures = []
    for order in ((0, 1, 2), (0, 2, 1)):
        directory = os.path.join(work, "boot-disk-" + "".join(map(str, order)))
        os.makedirs(directory)
        shutil.copy(os.path.join(ROOT, "examples", "hello.s"), directory)
        with open(os.path.join(directory, "STARTUP"), "w") as f:
            f.write(startup.group(1) + "\n")
        for index in order:
            command = shlex.split(steps[index])
            if command[0] == "brimwell":
                command[0] = tool
            result = subprocess.run(command, cwd=directory, capture_output=True)
            if result.returncode != 0:
                failures.append(f"the README's bootable disk, step {steps[index]!r}: {result.stderr.decode()}")
        if sorted(name for name in os.listdir(directory) if "#" in name) != ["HELLO.BIN#066000", "STARTUP#fc0801"]:
            failures.append(f"the README's bootable disk left {sorted(os.listdir(directory))}")
    # HELLO at $0803 beside that STARTUP: refused under --strict.
    directory = os.path.join(work, "boot-disk-0803")
    os.makedirs(directory)
    shutil.copy(os.path.join(ROOT, "examples", "prebuilt", "HELLO.BIN"), directory)
    with open(os.path.join(directory, "STARTUP"), "w") as f:
        f.write(startup.group(1) + "\n")
    run([tool, "--strict", "--applesoft", "STARTUP"], directory)
    if subprocess.run([tool, "--strict", "HELLO.BIN"], cwd=directory, capture_output=True).returncode != 1:
        failures.append("HELLO.BIN at $0803 beside the README's STARTUP passed --strict")
    return failures


def check_plain_make_rule(tool, work):
    """The plain rule the README gives works with make: after one run the
    copy is up to date, though its input's time has a fraction of a second."""
    directory = os.path.join(work, "plain-rule")
    os.makedirs(directory)
    shutil.copy(os.path.join(ROOT, "examples", "prebuilt", "HELLO.BIN"), directory)
    os.utime(os.path.join(directory, "HELLO.BIN"), ns=(1_766_484_000_500_000_000, 1_766_484_000_500_000_000))
    with open(os.path.join(directory, "Makefile"), "w") as f:
        f.write(f"HELLO.BIN\\#060803: HELLO.BIN\n\t{tool} $<\n")
    run(["make"], directory)
    if subprocess.run(["make", "-q"], cwd=directory).returncode != 0:
        return ["after one run of the plain rule, make still finds the copy out of date"]
    return []


def readme_makefile():
    """The Makefile the README prints under "In a Makefile", as printed."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    start = text.index("    HELLO.BIN: hello.s\n")
    end = text.index("\n\n", text.index("nulib2 -ae $@", start))
    return "".join(line[4:] + "\n" for line in text[start:end].split("\n"))


def check_readme_makefile(tool, work):
    """make programs.shk with the README's rules, as printed, and brimwell on
    the PATH."""
    directory = os.path.join(work, "readme-rules")
    os.makedirs(directory)
    for name in ("hello.s", "greet.c"):
        shutil.copy(os.path.join(ROOT, "examples", name), directory)
    with open(os.path.join(directory, "Makefile"), "w") as f:
        f.write(readme_makefile())
    environment = dict(os.environ, PATH=os.path.dirname(tool) + os.pathsep + os.environ["PATH"])
    result = subprocess.run(["make", "programs.shk"], cwd=directory, capture_output=True, env=environment)
    if result.returncode != 0:
        return [f"make programs.shk with the README's rules failed:\n{result.stdout.decode()}{result.stderr.decode()}"]
    got = archived(run(["nulib2", "-v", "programs.shk"], directory))
    if got != {"HELLO.BIN": ("BIN", "$0803"), "GREET": ("BIN", "$0803")}:
        return [f"the README's rules archived {got}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--launcher", default="",
                        help="what runs the tool (wine for brimwell.exe): then only examples/Makefile is run")
    options = parser.parse_args()
    missing = [name for name in ("acme", "cl65", "nulib2", "make", "dasm", "64tass", "xa") if shutil.which(name) is None]
    if missing:
        reason = f"{' and '.join(missing)} not installed (Debian packages acme, cc65, nulib2, make, dasm, 64tass, xa65)"
        return missing_tools("interop.acme_cc65_brimwell_nulib2", reason)
    tool = os.path.abspath(options.tool)
    work = os.path.abspath(options.scratch)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if options.launcher:
        # brimwell.exe ends its lines in CR LF: the Makefile's rules must
        # still find every name it wrote.
        failures = check_example_makefile(f"{options.launcher} {tool}", work)
        for failure in failures:
            print("FAIL " + failure)
        if failures:
            return 1
        print(f"ok: examples/Makefile archives every copy with {os.path.basename(tool)} under {options.launcher}")
        shutil.rmtree(work, ignore_errors=True)
        return 0

    shutil.copy(os.path.join(ROOT, "examples", "hello.s"), work)
    with open(os.path.join(work, "start.s"), "w") as f:
        f.write(SYSTEM_PROGRAM)
    with open(os.path.join(work, "LISTING.TXT"), "wb") as f:
        f.write(PC_TEXT)
    with open(os.path.join(work, "STARTUP"), "wb") as f:
        f.write(STARTUP_LISTING)
    run(["acme", "hello.s"], work)
    run(["acme", "start.s"], work)

    failures = []
    if read(os.path.join(work, "HELLO.BIN")) != read(os.path.join(ROOT, "examples", "prebuilt", "HELLO.BIN")):
        failures.append("examples/prebuilt/HELLO.BIN is not what ACME makes of examples/hello.s")
    hello, start = read(os.path.join(work, "HELLO.BIN")), read(os.path.join(work, "START.SYS"))
    if hello[:2] != b"\x03\x08" or start[:2] != b"\x00\x20":
        failures.append(f"ACME's headers are not the expected load addresses: {hello[:4].hex()} {start[:4].hex()}")

    # cc65: the default AppleSingle output, and a system program.
    shutil.copy(os.path.join(ROOT, "examples", "greet.c"), work)
    run(["cl65", "-t", "apple2", "-o", "GREET", "greet.c"], work)
    run(["cl65", "-t", "apple2", "-C", "apple2-system.cfg", "-o", "GREET.SYSTEM", "greet.c"], work)
    greet, greet_system = (data_fork(read(os.path.join(work, name))) for name in ("GREET", "GREET.SYSTEM"))
    with open(os.path.join(work, "FORKED"), "wb") as f:
        f.write(apple_single([(11, bytes([0, 0xC3, 0, 0x06, 0, 0, 0x08, 0x03])), (2, RESOURCE_FORK),
                              (1, hello[4:])]))

    # --strict throughout: a warning on what the producers build fails here.
    for options in (["HELLO.BIN"], ["+s", "START.SYS"], ["+t", "LISTING.TXT"], ["GREET"], ["GREET.SYSTEM"],
                    ["FORKED"]):
        run([tool, "--strict", *options], work)
    # Tagged apart from HELLO.BIN's copy: beside it, the tool rightly
    # refuses this STARTUP, which BRUNs a BIN at $0803 over itself.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    run([tool, "--strict", "--applesoft", "../STARTUP"], alone)
    os.rename(os.path.join(alone, "STARTUP#fc0801"), os.path.join(work, "STARTUP#fc0801"))
    tagged = {"STARTUP#fc0801": STARTUP_PROGRAM, "HELLO.BIN#060803": hello[4:], "START.SYS#ff2000": start[4:],
              "LISTING.TXT#040000": PC_TEXT.replace(b"\n", b"\r"), "GREET#060803": greet,
              "GREET.SYSTEM#ff2000": greet_system, "FORKED#060803": hello[4:], "FORKED#060803r": RESOURCE_FORK}
    for name, content in tagged.items():
        if read(os.path.join(work, name)) != content:
            failures.append(f"brimwell wrote {name} other than expected")
    run(["nulib2", "-ae", "programs.shk", *tagged], work)
    listing = run(["nulib2", "-v", "programs.shk"], work)
    for name, kind, aux in (("HELLO.BIN", "BIN", "$0803"), ("START.SYS", "SYS", "$2000"),
                            ("LISTING.TXT", "TXT", "$0000"), ("GREET", "BIN", "$0803"),
                            ("GREET.SYSTEM", "SYS", "$2000"), ("FORKED", r"BIN\+", "$0803"),
                            ("STARTUP", "BAS", "$0801")):
        if not re.search(rf"^\s*{re.escape(name)}\s+{kind}\s+{re.escape(aux)}\s", listing, re.MULTILINE):
            failures.append(f"nulib2 does not list {name} as {kind} {aux}:\n{listing}")

    # Back out with the tags, both forks of FORKED included.
    extracted = os.path.join(work, "extracted")
    os.makedirs(extracted)
    run(["nulib2", "-xe", "../programs.shk"], extracted)
    for name, content in tagged.items():
        path = os.path.join(extracted, name)
        got = read(path) if os.path.exists(path) else None
        if got != content:
            failures.append(f"{name} came out of the archive as {got!r}, expected {len(content)} bytes")

    failures += check_example_makefile(tool, work)
    failures += check_example_makefile_without_acme(tool, work)
    failures += check_producers(tool, work)
    failures += check_overlays(tool, work)
    failures += check_plain_make_rule(tool, work)
    failures += check_readme_boot_disk(tool, work)
    failures += check_readme_makefile(tool, work)

    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print("ok: nulib2 read every tag, and every content came back unchanged")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
