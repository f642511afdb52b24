"""What each disk tool reads, from one run (--for): the tagged copy and NAME#TTAAAAr for NuLib2
and CiderPress II, the resource fork as NAME#TTAAAA_ResourceFork.bin for cadius, one AppleSingle
file NAME.as for AppleCommander; every mode of the tool with every one."""

from .support import *  # noqa: F401,F403


def read_apple_single(content):
    """Entry id -> bytes of an AppleSingle file, read here without the tool."""
    if content[:8] != b"\x00\x05\x16\x00\x00\x02\x00\x00":
        return None
    count = int.from_bytes(content[24:26], "big")
    entries = {}
    for at in range(26, 26 + 12 * count, 12):
        entry_id, offset, length = (int.from_bytes(content[at + i:at + i + 4], "big") for i in (0, 4, 8))
        entries[entry_id] = content[offset:offset + length]
    return entries


# Each mode of the tool: its options, its input, and the ProDOS name the
# copy carries.
MODES = [
    ("a stripped header", [], "HELLO.BIN", HELLO),
    ("a kept header", ["-h"], "HELLO.BIN", HELLO),
    ("AppleSingle with a resource fork", [], "G", WRAPPED_PAIR),
    ("ProDOS text", ["+t"], "NOTES", TEXT),
    ("DOS 3.3 text", ["+d"], "NOTES", TEXT),
    ("an Applesoft listing", ["--applesoft"], "MENU", b'10 PRINT "HI"\r\n20 GOTO 10\r\n'),
]


def forms_for_each_tool(root, command, environment):
    """Each mode with each --for: NuLib2's and CiderPress II's runs write what
    a run with no --for writes; cadius's the same data fork and the resource
    fork under its own name; AppleCommander's one NAME.as holding the
    ProDOS name, the types of the tag, and both forks byte for byte."""
    problems = []
    tool = command[:-1]
    for mode, (what, options, name, content) in enumerate(MODES):
        outputs = {}
        for disk_tool in (None, "nulib2", "ciderpress", "cadius", "applecommander"):
            work = os.path.join(root, f"{mode}-{disk_tool}")
            fill(work, {name: content})
            run = subprocess.run(tool + ([f"--for={disk_tool}"] if disk_tool else []) + options + [name], cwd=work,
                                 env=environment, capture_output=True, timeout=60)
            if run.returncode != 0 or run.stderr:
                problems.append(f"{what}, --for={disk_tool}: exit {run.returncode}, {run.stderr!r}")
            outputs[disk_tool] = {n: c for n, c in contents_of(work).items() if n != name}
        plain = outputs[None]
        data_name = next((n for n in plain if not n.endswith("r")), None)
        if data_name is None:
            problems.append(f"{what}: no copy: {sorted(plain)}")
            continue
        resource = plain.get(data_name + "r")
        for disk_tool in ("nulib2", "ciderpress"):
            if outputs[disk_tool] != plain:
                problems.append(f"{what}, --for={disk_tool}: wrote {sorted(outputs[disk_tool])}, not {sorted(plain)}")
        cadius = {data_name: plain[data_name]}
        if resource is not None:
            cadius[data_name + "_ResourceFork.bin"] = resource
        if outputs["cadius"] != cadius:
            problems.append(f"{what}, --for=cadius: wrote {sorted(outputs['cadius'])}, not {sorted(cadius)}")
        written = outputs["applecommander"]
        entries = read_apple_single(written.get(name + ".as", b""))
        if set(written) != {name + ".as"} or entries is None:
            problems.append(f"{what}, --for=applecommander: wrote {sorted(written)}")
            continue
        tag = data_name[-6:]
        info = bytes([0, 0xC3, 0, int(tag[:2], 16), 0, 0, int(tag[2:4], 16), int(tag[4:], 16)])
        expected = {1: plain[data_name], 3: name.encode(), 11: info}
        if resource is not None:
            expected[2] = resource
        got = {entry_id: entries.get(entry_id) for entry_id in expected}
        if got != expected or set(entries) != set(expected) | {8}:
            problems.append(f"{what}, --for=applecommander: entries {got}, expected {expected}")
    return problems


# The line Merlin 32 writes for a file it assembles, as cadius reads it.
MERLIN_LINE = ("HELLO=Type(06),AuxType(0803),VersionCreate(70),MinVersion(BE),Access(E3),"
               "FolderInfo1(000000000000000000000000000000000000),FolderInfo2(000000000000000000000000000000000000)\n")
RAW = bytes([0xA9, 0xC1, 0x20, 0xED, 0xFD, 0x60])


def information_run(aux="0803", notice="FileType 06, Aux Type 0803"):
    return lines("Infile  : HELLO", f"_FileInformation.txt: {notice}", f"+a Aux Type {aux}",
                 f"Outfile : HELLO#06{aux}", "Done!")


def information_warning(words):
    return f"HELLO: warning: its line in _FileInformation.txt {words}\n"


# Merlin 32 writes AuxType(0000) for a BIN unless a link file gives AUX; its
# listing, NAME_Output.txt, gives the address of the first byte of code.
MERLIN_BIN_LINE = MERLIN_LINE.replace("AuxType(0803)", "AuxType(0000)")
MERLIN_LISTING = (
    "------+-----------------------+-------------+----+---------+------+-----------------------+----------------\n"
    " Line | # File        Line    | Line Type   | MX |  Reloc  | Size | Address   Object Code |  Source Code\n"
    "------+-----------------------+-------------+----+---------+------+-----------------------+----------------\n"
    "    1 |  1 hello.s          1 | Comment     | 11 |         |    0 | 00/8000               | * HELLO\n"
    "    2 |  1 hello.s          2 | Directive   | 11 |         |    0 | 00/8000               |          ORG $0803\n"
    "    3 |  1 hello.s          3 | Code        | 11 |         |    2 | 00/0803 : A9 C1       |          LDA #$C1\n"
    "    4 |  1 hello.s          4 | Code        | 11 |         |    3 | 00/0805 : 20 ED FD    |          JSR $FDED\n")


CASES = [
    # The types a _FileInformation.txt beside the input gives, read as
    # cadius reads them, the file taken whole.
    Case("file_information_of_merlin_32_types_the_copy", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": MERLIN_LINE.encode()}, out=information_run(),
         after={"HELLO#060803": RAW}),
    Case("file_information_kept_by_hand_read_as_cadius_reads_it", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": b"# the project's types\r\nOTHER=Type(04)\r\n"
                b"hello=access(C3),auxtype(2000),TYPE(06)\r\nHELLO=Type(FF),AuxType(0000),Access(C3)\r\n"},
         out=information_run("2000", "FileType 06, Aux Type 2000"), after={"HELLO#062000": RAW}),
    Case("merlin_32_listing_gives_the_load_address", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": MERLIN_BIN_LINE.encode(),
                "HELLO_Output.txt": MERLIN_LISTING.encode()},
         out=lines("Infile  : HELLO", "_FileInformation.txt: FileType 06, Aux Type 0000",
                   "HELLO_Output.txt: Aux Type 0803 (its first byte of code)", "+a Aux Type 0803",
                   "Outfile : HELLO#060803", "Done!"), after={"HELLO#060803": RAW}),
    Case("merlin_32_bin_at_0000_without_its_listing_warned", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": MERLIN_BIN_LINE.encode()},
         out=information_run("0000", "FileType 06, Aux Type 0000"),
         err=information_warning("gives a BIN aux type 0000, as Merlin 32 writes it unless a link file gives AUX, "
                                 "and no HELLO_Output.txt beside it gives the address, so BRUN would load it at "
                                 "$0000; give -a0803, say, or AUX in the link file"), after={"HELLO#060000": RAW}),
    Case("file_information_beside_an_input_in_another_folder", ["sub/HELLO"],
         files={"sub/HELLO": RAW, "sub/_FileInformation.txt": MERLIN_LINE.encode()},
         out=lines("Infile  : sub/HELLO", "_FileInformation.txt: FileType 06, Aux Type 0803", "+a Aux Type 0803",
                   "Outfile : HELLO#060803", "Done!"), after={"HELLO#060803": RAW}),
    Case("options_beat_the_file_information", ["-a6000", "HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": MERLIN_LINE.encode()},
         out=lines("-a Aux Type 6000", "Infile  : HELLO", "_FileInformation.txt: FileType 06, Aux Type 0803",
                   "Outfile : HELLO#066000", "Done!"), after={"HELLO#066000": RAW}),
    Case("file_information_without_access_warned", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": b"HELLO=Type(06),AuxType(0803)\n"}, out=information_run(),
         err=information_warning("gives no Access, so cadius adds the file with access $00, which the Apple II "
                                 "cannot read; add Access(C3) to the line"), after={"HELLO#060803": RAW}),
    Case("file_information_of_the_wrong_widths_warned", ["HELLO"],
         files={"HELLO": RAW, "_FileInformation.txt": b"HELLO=Type(6),AuxType(803),Access(C3)\n"},
         out=lines("Infile  : HELLO", "_FileInformation.txt: no types", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : HELLO#f20000", "Done!"),
         err=information_warning("gives a Type that is not two hex digits, which cadius passes over; write it as "
                                 "Type(06), say")
         + information_warning("gives an AuxType that is not four hex digits, which cadius passes over; write it "
                               "as AuxType(0803), say"), after={"HELLO#f20000": RAW}),
    Case("file_information_against_a_header_that_fits_warned", ["HELLO"],
         files={"HELLO": bytes([0x00, 0x20, 6, 0]) + RAW, "_FileInformation.txt": MERLIN_LINE.encode()},
         out=information_run(),
         err="HELLO: warning: the file starts with a 4-byte header for $2000 that fits it exactly, but its line in "
             "_FileInformation.txt gives aux type $0803, and the file is taken whole, as cadius adds it, header and "
             "all; correct the line's AuxType, or build the file without the header\n",
         after={"HELLO#060803": bytes([0x00, 0x20, 6, 0]) + RAW}),
    Script("every_mode_with_every_disk_tool", ["HELLO.BIN"], script=forms_for_each_tool),
    Case("unknown_disk_tool_refused", ["--for=diskm8", "HELLO.BIN"], files={"HELLO.BIN": HELLO}, status=1,
         err="brimwell: --for=diskm8: no such disk tool; give --for=nulib2, --for=ciderpress, --for=cadius or "
             "--for=applecommander\n"),
    # A resource fork of a run for the other tool pairs with the new copy
    # all the same: named, as one under the tool's own name is.
    Case("resource_fork_under_cadius_s_name_from_before_warned", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803_ResourceFork.bin": b"an old fork"},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         err=resource_fork_warning("HELLO.BIN#060803").replace("HELLO.BIN#060803r:",
                                                                "HELLO.BIN#060803_ResourceFork.bin:"),
         after={"HELLO.BIN#060803": CODE, "HELLO.BIN#060803_ResourceFork.bin": b"an old fork"}),
    Case("resource_fork_under_the_r_name_from_before_warned_for_cadius", ["--for=cadius", "G"],
         files={"G": WRAPPED_PAIR, "G#060803r": OLD_RESOURCE},
              out=PAIR_OUT.replace("Outfile : G#060803r", "Outfile : G#060803_ResourceFork.bin") + lines("Done!"),
         err=resource_fork_warning("G#060803"),
         after={"G#060803": PROGRAM, "G#060803_ResourceFork.bin": RESOURCE, "G#060803r": OLD_RESOURCE}),
    Case("apple_single_copy_of_a_type_that_is_no_hex_refused", ["--for=applecommander", "-tzz", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO}, status=1,
         out=lines("-t FileType zz", "Infile  : HELLO.BIN", "+h  Strip Header!", "+a Aux Type 0803",
                   "Outfile : HELLO.BIN.as"),
         err="brimwell: warning: -tzz: zz is not hex, so archivers will not read it as a file type\n"
             "HELLO.BIN.as: AppleSingle holds the types as numbers, and zz is not hex; nothing written\n"),
]
