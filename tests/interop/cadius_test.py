#!/usr/bin/env python3
"""The tool's copies on a real ProDOS volume, through cadius, a disk-image
manager that Apple II developers run from their Makefiles.

cadius is built from its source beside this project's clone
(../shared/third_party/cadius, GPL-3.0, kept unchanged) into the build tree,
once. Every row of the README's table of producers is assembled and tagged
as the table says, and the tagged copies are added to a new volume; its
catalog must show each with the type and aux type of its tag and the length
of the copy. Then, for a table of names, the tool's warning that a name is
no ProDOS name must come exactly when cadius refuses the name; and
examples/Makefile's disk.po holds both programs, or is skipped, saying so,
without cadius.

Exits 77 (skipped), saying why, when the cadius source is not there, or when
an assembler is not installed (unless CI is set: there that fails).
  cadius_test.py --tool build/default/brimwell --scratch DIR --build DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from skip_log import missing_tools, note_skip  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CADIUS_SOURCE = os.path.join(os.path.dirname(ROOT), "shared", "third_party", "cadius")
# No __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from toolchain_test import PRODUCERS, PROGRAM_BYTES, run  # noqa: E402

SKIPPED = 77
TYPE_NAMES = {"06": "BIN", "ff": "SYS", "04": "TXT"}
# Names on both sides of the ProDOS rule, as the stored name of a copy.
NAMES = ["HELLO.BIN", "a.out", "game.system", "Z", "ADVENTURE.PART1", "hello_world.bin", "title-screen.hgr",
         "1HELLO", "ADVENTURE.PART.ONE", "%41B", "A B", ".HIDDEN", "X9.Y8"]
NAME_WARNING = b"is not a ProDOS name"


def build_cadius(source, build):
    """cadius built in `build` from its `source`, once; its path."""
    program = os.path.join(build, "bin", "release", "cadius")
    if not os.path.exists(program):
        shutil.rmtree(build, ignore_errors=True)
        shutil.copytree(source, build)
        # The source is read-only where the tests see it.
        subprocess.run(["chmod", "-R", "u+w", build], check=True)
        subprocess.run(["make", "-C", build], check=True, capture_output=True)
    return program


def catalog(cadius, volume, directory):
    """Name -> (type, aux type, length) of each file on the volume."""
    listing = run([cadius, "CATALOG", volume], directory)
    return {m.group(1): (m.group(2), m.group(3).lower(), int(m.group(4)))
            for m in re.finditer(r"^\s+(\S+)\s+(\S+)\s+\$([0-9A-Fa-f]{4})\s+(\d+)\s", listing, re.MULTILINE)}


def check_producers_on_a_volume(tool, cadius, work):
    directory = os.path.join(work, "producers")
    os.makedirs(directory)
    run([cadius, "CREATEVOLUME", "disk.po", "BUILD", "800KB"], directory)
    tagged = []
    failures = []
    for command, source, text, name, options in PRODUCERS:
        with open(os.path.join(directory, source), "w") as f:
            f.write(text)
        run(command, directory)
        # --strict: what the producers build must give no warning at all.
        out = run([tool, "--strict", *options, name], directory)
        announced = re.search(r"^Outfile : (.*#([0-9a-f]{2})([0-9a-f]{4}))$", out, re.MULTILINE)
        if announced is None:
            failures.append(f"brimwell {' '.join(options + [name])} announced no copy:\n{out}")
            continue
        tagged.append((name, announced.group(1), announced.group(2), announced.group(3)))
        run([cadius, "ADDFILE", "disk.po", "/BUILD/", announced.group(1)], directory)
    on_volume = catalog(cadius, "disk.po", directory)
    for name, copy, file_type, aux_type in tagged:
        expected = (TYPE_NAMES.get(file_type, file_type), aux_type, os.path.getsize(os.path.join(directory, copy)))
        if on_volume.get(name.upper()) != expected:
            failures.append(f"{copy} is on the volume as {on_volume.get(name.upper())}, expected {expected}")
    if not failures and len(on_volume) != len(PRODUCERS):
        failures.append(f"the volume holds {sorted(on_volume)}")
    return failures


def apple_single_pair(data, resource):
    """An AppleSingle file with a data fork, a resource fork and ProDOS file
    info (BIN at $0803), as cc65 and others write one."""
    entries = [(11, bytes([0, 0xC3, 0, 0x06, 0, 0, 0x08, 0x03])), (2, resource), (1, data)]
    table, body = b"", b""
    offset = 26 + 12 * len(entries)
    for entry_id, content in entries:
        table += entry_id.to_bytes(4, "big") + (offset + len(body)).to_bytes(4, "big") + len(content).to_bytes(4, "big")
        body += content
    return b"\x00\x05\x16\x00\x00\x02\x00\x00" + bytes(16) + len(entries).to_bytes(2, "big") + table + body


def check_each_disk_tool_s_form(tool, cadius, work):
    """--for=cadius writes a pair cadius adds as one forked file, whose
    CATALOG shows both forks and the type, and whose EXTRACTFILE gives both
    forks back byte for byte; --for=applecommander's .as file, which cadius
    reads as AppleSingle, is on the volume with the type, aux type and data
    fork of the tag."""
    directory = os.path.join(work, "disk-tools")
    os.makedirs(directory)
    data, resource = PROGRAM_BYTES, bytes(range(0x20, 0x60))
    with open(os.path.join(directory, "G"), "wb") as f:
        f.write(apple_single_pair(data, resource))
    run([tool, "--strict", "--for=cadius", "G"], directory)
    run([tool, "--strict", "--for=applecommander", "G"], directory)
    run([cadius, "CREATEVOLUME", "disk.po", "TOOLS", "140KB"], directory)
    run([cadius, "ADDFILE", "disk.po", "/TOOLS/", "G#060803"], directory)
    os.rename(os.path.join(directory, "G.as"), os.path.join(directory, "GAS"))
    run([cadius, "ADDFILE", "disk.po", "/TOOLS/", "GAS"], directory)
    listing = run([cadius, "CATALOG", "disk.po"], directory)
    failures = []
    forked = re.search(r"^\s+G\s+(\S+)\s+\$0803\s+\d+\s+(\d+)\s+(\d+)\s", listing, re.MULTILINE)
    if forked is None or forked.groups() != ("BIN+", str(len(data)), str(len(resource))):
        failures.append(f"cadius catalogs the --for=cadius pair as {forked and forked.groups()}:\n{listing}")
    single = re.search(r"^\s+GAS\s+(\S+)\s+\$(\S+)\s+(\d+)\s", listing, re.MULTILINE)
    if single is None or single.groups() != ("BIN", "0803", str(len(data))):
        failures.append(f"cadius catalogs the --for=applecommander file as {single and single.groups()}")
    extracted = os.path.join(directory, "out")
    os.makedirs(extracted)
    run([cadius, "EXTRACTFILE", "disk.po", "/TOOLS/G", extracted + "/"], directory)
    for name, content in (("G#060803", data), ("G#060803_ResourceFork.bin", resource)):
        path = os.path.join(extracted, name)
        if not os.path.exists(path) or open(path, "rb").read() != content:
            failures.append(f"cadius's EXTRACTFILE did not give {name} back byte for byte: {os.listdir(extracted)}")
    return failures


# Lines of _FileInformation.txt for HELLO: Merlin 32's, kept by hand with a
# comment, with CR LF, in other case, with the fields reordered, a 3-digit
# AuxType, no Access.
INFORMATION_LINES = [
    "HELLO=Type(06),AuxType(0803),VersionCreate(70),MinVersion(BE),Access(E3),"
    "FolderInfo1(000000000000000000000000000000000000),FolderInfo2(000000000000000000000000000000000000)\n",
    "# kept by hand\nOTHER=Type(04),AuxType(0000),Access(C3)\nHELLO=Type(06),AuxType(2000),Access(C3)\n",
    "HELLO=Type(FF),AuxType(2000),Access(C3)\r\n",
    "hello=type(06),auxtype(6000),access(c3)\n",
    "HELLO=Access(C3),AuxType(4000),Type(06)\n",
    "HELLO=Type(06),AuxType(803),Access(C3)\n",
    "HELLO=Type(06),AuxType(0803)\n",
]


def check_file_information_as_cadius_reads_it(tool, cadius, work):
    """For each line: the tool's copy of a raw HELLO beside the line is
    tagged with the types cadius gives the raw HELLO when it adds it with
    that _FileInformation.txt beside it."""
    failures = []
    for number, line in enumerate(INFORMATION_LINES):
        directory = os.path.join(work, f"information-{number}")
        os.makedirs(directory)
        with open(os.path.join(directory, "HELLO"), "wb") as f:
            f.write(PROGRAM_BYTES)
        with open(os.path.join(directory, "_FileInformation.txt"), "w", newline="") as f:
            f.write(line)
        out = subprocess.run([tool, "HELLO"], cwd=directory, capture_output=True, text=True).stdout
        tagged = re.search(r"^Outfile : HELLO#([0-9a-f]{2})([0-9a-f]{4})$", out, re.MULTILINE)
        run([cadius, "CREATEVOLUME", "disk.po", "INFO", "140KB"], directory)
        # cadius looks for the file beside the host file only by its folder's name.
        run([cadius, "ADDFILE", "disk.po", "/INFO/", os.path.join(directory, "HELLO")], directory)
        listing = run([cadius, "CATALOG", "disk.po"], directory)
        added = re.search(r"^\s+HELLO\s+(\S+)\s+\$([0-9A-Fa-f]{4})\s", listing, re.MULTILINE)
        expected = tagged and (TYPE_NAMES.get(tagged.group(1), f"${tagged.group(1).upper()}"), tagged.group(2))
        got = added and (added.group(1), added.group(2).lower())
        if tagged is None or got != expected:
            failures.append(f"line {line!r}: the tool tags {tagged and tagged.groups()}, cadius adds it as {got}")
    return failures


def check_names(tool, cadius, work):
    directory = os.path.join(work, "names")
    os.makedirs(directory)
    run([cadius, "CREATEVOLUME", "disk.po", "NAMES", "140KB"], directory)
    header = bytes([0x03, 0x08, len(PROGRAM_BYTES), 0])
    failures = []
    for name in NAMES:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(header + PROGRAM_BYTES)
        tagged = subprocess.run([tool, name], cwd=directory, capture_output=True)
        warned = NAME_WARNING in tagged.stderr
        added = subprocess.run([cadius, "ADDFILE", "disk.po", "/NAMES/", name + "#060803"], cwd=directory,
                               capture_output=True)
        refused = added.returncode != 0
        if refused and b"Invalid Prodos File name" not in added.stdout + added.stderr:
            failures.append(f"cadius refused {name!r} for another reason: {added.stdout + added.stderr!r}")
        elif warned != refused:
            failures.append(f"{name!r}: the tool {'warns' if warned else 'does not warn'}, cadius "
                            f"{'refuses' if refused else 'takes'} it")
    return failures


def check_example_disk_image(tool, cadius, work):
    """make disk.po in a copy of examples/: both programs on the volume as
    BIN $0803; and with no cadius, the target says it is skipped."""
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(ROOT, "examples"), examples,
                    ignore=shutil.ignore_patterns("*#*", "*.shk", "*.po", "*.tag", "*.log", "*.o", "GREET"))
    make = ["make", "-C", examples, f"BRIMWELL={tool}"]
    failures = []
    absent = run(make + ["disk.po", "CADIUS=no-such-cadius"], work)
    if "no-such-cadius is not installed: disk.po skipped" not in absent or os.path.exists(
            os.path.join(examples, "disk.po")):
        failures.append(f"make disk.po without cadius did not say it was skipped:\n{absent}")
    run(make + ["disk.po", f"CADIUS={cadius}"], work)
    on_volume = catalog(cadius, os.path.join(examples, "disk.po"), examples)
    expected = {name: ("BIN", "0803", os.path.getsize(os.path.join(examples, name + "#060803")))
                for name in ("HELLO.BIN", "GREET")}
    if on_volume != expected:
        failures.append(f"make disk.po put {on_volume} on the volume, expected {expected}")
    failures += check_refused_copy_leaves_no_image(make, cadius, examples, work)
    return failures


def check_refused_copy_leaves_no_image(make, cadius, examples, work):
    """A copy that cadius refuses (a name that is no ProDOS name): make
    disk.po fails with cadius's reason, the image from before stays as it
    was, none is left where there was none, and make fails again when run
    again."""
    failures = []
    image = os.path.join(examples, "disk.po")
    shutil.copy(os.path.join(examples, "HELLO.BIN"), os.path.join(examples, "BAD_NAME"))
    bad = make + ["disk.po", f"CADIUS={cadius}", "PROGRAMS=HELLO.BIN BAD_NAME"]
    with open(image, "rb") as f:
        before = f.read()
    for attempt in ("with an image from before", "again"):
        result = subprocess.run(bad, cwd=work, capture_output=True)
        said = result.stdout + result.stderr
        if result.returncode == 0 or b"Invalid Prodos File name" not in said:
            failures.append(f"make disk.po over a refused copy, {attempt}: exit {result.returncode}, {said!r}")
        if not os.path.exists(image) or open(image, "rb").read() != before:
            failures.append(f"make disk.po over a refused copy, {attempt}: the image from before changed")
        leftovers = [name for name in os.listdir(examples) if name.startswith("disk.") and name != "disk.po"]
        if leftovers:
            failures.append(f"make disk.po over a refused copy, {attempt}: left {leftovers}")
    os.remove(image)
    for attempt in ("with no image", "again"):
        result = subprocess.run(bad, cwd=work, capture_output=True)
        if result.returncode == 0 or os.path.exists(image):
            failures.append(f"make disk.po over a refused copy, {attempt}: exit {result.returncode}, "
                            f"image {'left' if os.path.exists(image) else 'absent'}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--build", required=True, help="where cadius is built, once")
    parser.add_argument("--source", default=CADIUS_SOURCE, help="cadius's source (default: beside the clone)")
    options = parser.parse_args()
    if not os.path.isdir(options.source):
        note_skip("interop.cadius_volume", f"the cadius source is not at {options.source}")
        return SKIPPED
    missing = [name for name in ("acme", "cl65", "dasm", "64tass", "xa", "make", "cc") if shutil.which(name) is None]
    if missing:
        reason = f"{' and '.join(missing)} not installed (Debian packages acme, cc65, dasm, 64tass, xa65, make, gcc)"
        return missing_tools("interop.cadius_volume", reason)
    tool = os.path.abspath(options.tool)
    work = os.path.abspath(options.scratch)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cadius = build_cadius(options.source, os.path.abspath(options.build))

    failures = (check_producers_on_a_volume(tool, cadius, work) + check_names(tool, cadius, work)
                + check_each_disk_tool_s_form(tool, cadius, work) + check_file_information_as_cadius_reads_it(tool, cadius, work)
                + check_example_disk_image(tool, cadius, work))
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print("ok: cadius catalogs every copy as tagged, and refuses exactly the names the tool warns of")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
