"""The end-to-end cases: what a scratch directory holds, the arguments, and
what the run must write and leave behind. Standard output is given without
the two banner lines, which the runner puts in front of every expectation.
Files a case sets up must be left unchanged unless `after` names them (None:
the file is gone)."""

import calendar
import os
from dataclasses import dataclass, field
from typing import Callable, Optional


@dataclass(frozen=True)
class Dir:
    pass


@dataclass(frozen=True)
class Symlink:
    target: str


@dataclass(frozen=True)
class Hardlink:
    target: str


@dataclass(frozen=True)
class Fifo:
    pass


@dataclass(frozen=True)
class Large:
    """A big file by its size and ends; the middle is a hole (zero bytes)."""
    size: int
    head: bytes = b""
    tail: bytes = b""
    threshold = 16 * 1024 * 1024
    ends = 64


@dataclass
class Case:
    name: str
    args: list
    files: dict = field(default_factory=dict)
    out: str = ""
    err: Optional[str] = None  # start of the error stream; None: empty
    status: int = 0
    after: dict = field(default_factory=dict)
    times: dict = field(default_factory=dict)  # name -> (access ns, write ns)
    after_times: dict = field(default_factory=dict)  # name -> (access s, write s)
    platforms: tuple = ("posix", "windows")
    file_size_limit: Optional[int] = None
    prepare: Optional[Callable] = None
    check: Optional[Callable] = None


def lines(*texts):
    return "".join(text + "\n" for text in texts)


USAGE = lines(
    'Usage:  "Brimwell [infile] (options -txx -axxxx -h +s +p +b +n +t +d)"',
    "Input:  BIN File with 4 byte binary header - FileType 06 (BIN)",
    "        Use Option -txxxx to over-ride FileType 06 (BIN)",
    "        Use Option -axx to over-ride Aux Type in header.",
    "        Single File - Wildcards and Multiple infiles are not supported!",
    "Optional Input: -h",
    "        Headless File (any file without 4 byte binary header)",
    "        Headered File (any file that requires header intact)",
    "Optional FileType Over-ride: -txx (2 digit hex value)",
    "        Headered FileType Default is 06 (BIN)",
    "        Headless FileType Default is F2 (NON)",
    "Optional Aux Type: -axxxx (4 digit hex value - Default is 0000 if no header)",
    "Automatic FileTypes:",
    "+s SYS +p Shell PRG +b BIN +n NON +t ProDOS Text +d DOS 3.3 Text",
    "Output: Headless File with CiderPress File Attribute Preservation Tags",
    "        For Optional Output of Headered Files (i.e Aztec C Overlays) use -h",
    "TimeStamp: Output File will inherit Input File TimeStamp.",
    "See the Brimwell Source Code for more information.",
)

# Every byte value twice, behind a header that loads at $0803 and whose
# length field (512) agrees.
CODE = bytes(range(256)) * 2
HELLO = bytes([0x03, 0x08, 0x00, 0x02]) + CODE

BIN_DEFAULTS = lines("+b FileType 06", "+h  Strip Header!")
NO_INPUT = BIN_DEFAULTS + USAGE + lines("No Input File!")


def converted(infile, output, aux="0803", defaults=BIN_DEFAULTS):
    """What a default run that succeeds writes."""
    return lines(f"Infile  : {infile}") + defaults + lines(f"+a Aux Type {aux}", f"Outfile : {output}", "Done!")


def seconds(*utc):
    return calendar.timegm(utc)


def ns(*utc, fraction_ns=0):
    return seconds(*utc) * 10**9 + fraction_ns


# 2001-02-03 04:05:06.7 UTC, and an access time far enough before it that
# reading the input moves the access time under relatime.
WRITTEN = ns(2001, 2, 3, 4, 5, 6, fraction_ns=700_000_000)
ACCESSED = ns(1999, 12, 31, 23, 59, 58, fraction_ns=250_000_000)
INPUT_TIMES = {"HELLO.BIN": (ACCESSED, WRITTEN)}
OUTPUT_TIMES = (seconds(1999, 12, 31, 23, 59, 58), seconds(2001, 2, 3, 4, 5, 6))

LONG_STORED_NAME = "N" * 250
BIG_SIZE = 2**31 + 4 + 16


def nothing_partial_left(root):
    return [f"partial file {name!r} left behind" for name in os.listdir(root) if name.startswith("brimwell-")]


CASES = [
    # The run sequence.
    Case("no_arguments", [], out=USAGE, status=1),
    Case("typical_run", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         times=INPUT_TIMES, after_times={"HELLO.BIN#060803": OUTPUT_TIMES}),
    Case("missing_name_passed_over_silently", ["NOPE.BIN"], out=NO_INPUT, status=1),
    Case("empty_argument_passed_over", [""], out=NO_INPUT, status=1),
    Case("missing_name_before_existing_one", ["NOPE.BIN", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
    Case("tagged_name_refused_before_lookup", ["HELLO#060803"],
         out=lines("Skipping HELLO#060803. Attribute Flags already exist!"), status=1),
    Case("tagged_name_after_existing_stops_the_pass", ["HELLO.BIN", "A#B#GGGGGG", "OTHER.BIN"],
         files={"HELLO.BIN": HELLO, "OTHER.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "Skipping A#B#GGGGGG. Attribute Flags already exist!"), status=1),
    Case("tag_alone_is_a_tag", ["#123456"], files={"#123456": HELLO},
         out=lines("Skipping #123456. Attribute Flags already exist!"), status=1),
    Case("wrong_length_tag_is_a_plain_name", ["HELLO#0608"], files={"HELLO#0608": HELLO},
         out=converted("HELLO#0608", "HELLO#0608#060803"), after={"HELLO#0608#060803": CODE}),
    Case("directory_with_hash_is_no_tag", ["dir#060803/HELLO"], files={"dir#060803/HELLO": HELLO},
         out=converted("dir#060803/HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}),
    Case("dash_file_named_with_directory", ["./-x.bin"], files={"-x.bin": HELLO},
         out=converted("./-x.bin", "-x.bin#060803"), after={"-x.bin#060803": CODE}),
    Case("two_names_second_converted_with_its_times", ["A.BIN", "B.BIN"],
         files={"A.BIN": bytes([0, 0x20, 1, 0, 0xAA]), "B.BIN": bytes([0, 0x30, 1, 0, 0xBB])},
         times={"A.BIN": (ns(2010, 1, 1, 0, 0, 0), ns(2010, 1, 1, 0, 0, 0)), "B.BIN": INPUT_TIMES["HELLO.BIN"]},
         out=lines("Infile  : A.BIN") + converted("B.BIN", "B.BIN#063000", aux="3000"),
         after={"B.BIN#063000": bytes([0xBB])}, after_times={"B.BIN#063000": OUTPUT_TIMES}),
    Case("input_in_subdirectory_output_here", ["sub/HELLO.BIN"], files={"sub/HELLO.BIN": HELLO},
         out=converted("sub/HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
    Case("existing_output_overwritten", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": b"an older and longer copy" * 100},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}, check=nothing_partial_left),

    # The header and the content length.
    Case("header_only_is_too_small", ["H"], files={"H": bytes([3, 8, 0, 0])},
         out=lines("Infile  : H") + BIN_DEFAULTS + lines("Input File is too small!"), status=1),
    Case("empty_input_is_too_small", ["E"], files={"E": b""},
         out=lines("Infile  : E") + BIN_DEFAULTS + lines("Input File is too small!"), status=1),
    Case("five_bytes_give_one", ["F"], files={"F": bytes([3, 8, 1, 0, 0x60])},
         out=converted("F", "F#060803"), after={"F#060803": bytes([0x60])}),
    Case("header_length_field_never_limits", ["L"], files={"L": bytes([3, 8, 5, 0]) + bytes(range(10))},
         out=converted("L", "L#060803"), after={"L#060803": bytes(range(10))}),
    Case("load_address_2000", ["S"], files={"S": bytes([0x00, 0x20, 1, 0, 0xEA])},
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": bytes([0xEA])}),
    Case("load_address_ffff_in_lowercase", ["T"], files={"T": bytes([0xFF, 0xFF, 1, 0, 0xEA])},
         out=converted("T", "T#06ffff", aux="ffff"), after={"T#06ffff": bytes([0xEA])}),
    Case("input_of_2_gib_and_more_converted_whole", ["BIG"],
         files={"BIG": Large(BIG_SIZE, head=bytes([0x00, 0x40, 0xFF, 0xFF, 0xA9]), tail=b"\x60")},
         out=converted("BIG", "BIG#064000", aux="4000"),
         after={"BIG#064000": Large(BIG_SIZE - 4, head=bytes([0xA9]), tail=b"\x60")}),

    # Inputs and names that the platform makes hard.
    Case("directory_input_fails_at_open", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err="sub: ", status=1, platforms=("windows",)),
    Case("directory_input_reports_is_a_directory", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err="sub: Is a directory\n", status=1, platforms=("posix",)),
    Case("fifo_input_does_not_hang", ["pipe"], files={"pipe": Fifo()},
         out=lines("Infile  : pipe") + BIN_DEFAULTS + lines("Input File is too small!"), status=1,
         platforms=("posix",)),
    Case("very_long_argument_is_not_found", ["x" * 5000], out=NO_INPUT, status=1),
    Case("stored_name_too_long_for_a_tag", [LONG_STORED_NAME], files={LONG_STORED_NAME: HELLO},
         out=lines(f"Infile  : {LONG_STORED_NAME}") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err=f"{LONG_STORED_NAME}#060803: File name too long\n", status=1, platforms=("posix",),
         check=nothing_partial_left),
]
