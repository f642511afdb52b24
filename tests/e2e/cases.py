"""The end-to-end cases: what a scratch directory holds, the arguments, and
what the run must write and leave behind. Standard output is given without
the two banner lines, which the runner puts in front of every expectation.
Files a case sets up must be left unchanged unless `after` names them (None:
the file is gone)."""

import calendar
import re
import errno
import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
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


class Skip(Exception):
    """Raised while a case is set up: this machine cannot give it what it needs."""


@dataclass
class Case:
    name: str
    args: list
    files: dict = field(default_factory=dict)
    out: str = ""
    # The whole error stream: a text, a list of lines (texts, or patterns for a
    # system's own wording), or a function of the case's directory giving
    # either; None: empty.
    err: object = None
    status: int = 0
    after: dict = field(default_factory=dict)
    times: dict = field(default_factory=dict)  # name -> (access ns, write ns)
    after_times: dict = field(default_factory=dict)  # name -> (access ns, write ns); whole seconds on Windows
    modes: dict = field(default_factory=dict)  # name -> permission bits, set after the files are made
    platforms: tuple = ("posix", "windows")
    file_size_limit: Optional[int] = None
    closed: tuple = ()  # the standard descriptors (0, 1, 2) the tool starts without
    streams_merged: bool = False  # errors go to standard output, as with 2>&1; `out` holds both
    umask: Optional[int] = None  # the tool's umask, when the case depends on it
    as_nobody: bool = False  # run as the user nobody, in a directory of /tmp (needs root)
    others_reach: bool = False  # a scratch directory in /tmp, for checks that run the tool as nobody
    needs_root: bool = False
    stdout_device: Optional[str] = None  # standard output goes there, not to the runner
    stdout_reader_gone: bool = False  # standard output is a pipe whose reading end is closed
    signal: Optional[int] = None  # sent once the tool has its output open; it must die of it, unless ignored
    ignored_signals: tuple = ()  # ignored from the start, as under nohup
    signal_status_checked: bool = True  # False where the platform's exit status after it is its own
    hide_fd_links: bool = False  # run where /proc/self/fd is empty (needs root), so the partial file has a name
    prepare: Optional[Callable] = None  # prepare(root), after the files are made; may raise Skip
    check: Optional[Callable] = None  # check(root, command, environment): a list of problems
    cleanup: Optional[Callable] = None  # cleanup(root), whatever happened


def lines(*texts):
    return "".join(text + "\n" for text in texts)


USAGE = lines(
    'Usage:  "Brimwell [infile] (options -txx -axxxx -h +s +p +b +n +t +d)"',
    "Input:  BIN File with 4 byte binary header - FileType 06 (BIN)",
    "        Use Option -txx to over-ride FileType 06 (BIN)",
    "        Use Option -axxxx to over-ride Aux Type in header.",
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
# Sixty-four copies of HELLO in one file: the first header's length no
# longer agrees.
HELLO_64_WARNING = ("HELLO.BIN: warning: the file holds 64 segments, each with its own 4-byte header; the copy "
                    "keeps the later headers in the program. Have the assembler write one image (dasm -f3, then "
                    "-h +b -a0803; 64tass --apple-ii)\n")


def header_doubt(name, stated, present, options="-h +b -a0803", origin_first=False):
    """The warning for a header whose length field disagrees with what follows,
    and its advice: a shorter field loses nothing; a longer one most likely is
    no header, and the two likeliest causes are named, the one the first two
    bytes point to (a load address BLOAD takes) first."""
    raw = f"the file has no header, give -h with its type and load address, as in {options}"
    origin = ("it starts with a 2-byte load address (ACME's cbm format, its default when !to names none; dasm -f1; "
              "64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler write the 4-byte header "
              "(ACME apple, dasm -f2, 64tass --apple-ii)")
    follows = f"{present} byte follows" if present == 1 else f"{present} bytes follow"
    start = f"{name}: warning: the header gives a length of {stated} but {follows}"
    if stated < present:
        return (start + ": the file is longer than its header says (padding, or data behind the program), and the "
                f"copy keeps all {present} bytes; if {raw}\n")
    first, second = (origin, raw) if origin_first else (raw, origin)
    return start + f", so its first four bytes are most likely no header. If {first}. If {second}\n"

NO_INPUT = BIN_DEFAULTS + USAGE + lines("No Input File!")
PASSED_OVER = "{}: warning: passed over: No such file or directory\n"
STRICT_STOP = "brimwell: --strict: a warning ends the run, so no copy is made\n"


NOT_AN_OPTION = "not an option (options: -txx -axxxx -h +s +p +b +n +t +d --strict)"
FILE_TYPE_ADVICE = "a file type takes two hex digits right after it, as in -t06"
AUX_TYPE_ADVICE = "an aux type takes four hex digits right after it, as in -a0803"
TWO_SEGMENTS = bytes([0x03, 0x08, 0x03, 0x00, 0xA9, 0x01, 0x60, 0x00, 0x10, 0x02, 0x00, 0xEA, 0x60])
PADDED = bytes([0x03, 0x08, 0x03, 0x00, 0xA9, 0x01, 0x60]) + bytes(249)


def not_a_prodos_name(input_name, stored, suggestion):
    """The warning for a stored name that ProDOS does not take."""
    return (f'{input_name}: warning: "{stored}" is not a ProDOS name (1 to 15 letters, digits and dots, a letter '
            f"first), so cadius refuses it and CiderPress II changes it on the way in; rename the input, e.g. to "
            f"{suggestion}\n")


def beyond_bload(input_name, length, first, last, overlaps, refused=True):
    """The warning for a BIN that BRUN and BLOAD cannot load where its aux type says."""
    verdict = (", so BRUN and BLOAD under BASIC.SYSTEM refuse it (NO BUFFERS AVAILABLE)" if refused
               else ": BLOAD takes it, but the load breaks BASIC.SYSTEM")
    return (f"{input_name}: warning: a BIN of {length} bytes at ${first} occupies ${first}-${last}, which overlaps "
            f"{overlaps}{verdict}; load it within $0800-$95FF (or $0200-$03FF), or, if a program of its own reads it "
            "in, tag it -a0000\n")


ZERO_PAGE = "the zero page and stack ($0000-$01FF)"
TEXT_PAGE = "text page 1 ($0400-$07FF)"
HIMEM = "HIMEM and BLOAD's file buffer ($9600-$99FF)"
BASIC_SYSTEM = "BASIC.SYSTEM ($9A00-$B9FF)"
BASIC_BUFFERS = "BASIC.SYSTEM's own buffers ($BA00-$BDFF)"
BASIC_GLOBALS = "BASIC.SYSTEM's global page ($BE00-$BEFF)"
PRODOS_GLOBALS = "ProDOS's global page ($BF00-$BFFF)"
ROM = "the I/O space and ROM ($C000-$FFFF)"
PAST_THE_TOP = "what lies past $FFFF, the top of memory"


def sys_built_for(input_name, address):
    """The warning for a system program built to run elsewhere than $2000."""
    return (f"{input_name}: warning: ProDOS loads a system program (FF) at $2000 and starts it there, whatever its "
            f"aux type, but this one is built for ${address} and will crash; assemble it for $2000, or tag it as a "
            "BIN with +b\n")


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
# The copy takes them as they are, to the nanosecond (to the second on
# Windows), so that make never finds it older than its input.
OUTPUT_TIMES = (ACCESSED, WRITTEN)

LONG_STORED_NAME = "N" * 250
BIG_SIZE = 2**31 + 4 + 16
BIG_INPUT = {"BIG": Large(BIG_SIZE, head=bytes([0x00, 0x40, 0xFF, 0xFF, 0xA9]), tail=b"\x60")}
BIG_WARNINGS = header_doubt("BIG", 65535, BIG_SIZE - 4) + beyond_bload(
    "BIG", BIG_SIZE - 4, "4000", f"{0x4000 + BIG_SIZE - 5:X}",
    ", ".join([HIMEM, BASIC_SYSTEM, BASIC_BUFFERS, BASIC_GLOBALS, PRODOS_GLOBALS, ROM, PAST_THE_TOP]))


def nothing_partial_left(root, *_):
    return [f"partial file {name!r} left behind" for name in os.listdir(root) if name.startswith("brimwell-")]


CASES = [
    # The run sequence.
    Case("no_arguments", [], out=USAGE, status=1),
    Case("typical_run", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         times=INPUT_TIMES, after_times={"HELLO.BIN#060803": OUTPUT_TIMES}),
    # Names passed over are named on the error stream; standard output
    # stays as it was.
    Case("missing_name_passed_over_with_its_reason", ["NOPE.BIN"], out=NO_INPUT, status=1,
         err=PASSED_OVER.format("NOPE.BIN")),
    Case("empty_argument_passed_over", [""], out=NO_INPUT, status=1,
         err="brimwell: warning: an empty argument passed over\n"),
    Case("missing_name_before_existing_one", ["NOPE.BIN", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err=PASSED_OVER.format("NOPE.BIN")),
    Case("strict_stops_at_a_missing_name", ["--strict", "NOPE.BIN", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         err=PASSED_OVER.format("NOPE.BIN") + STRICT_STOP, status=1),
    Case("tagged_name_refused_before_lookup", ["HELLO#060803"],
         out=lines("Skipping HELLO#060803. Attribute Flags already exist!"), status=1),
    Case("tagged_name_after_existing_stops_the_pass", ["HELLO.BIN", "A#B#GGGGGG", "OTHER.BIN"],
         files={"HELLO.BIN": HELLO, "OTHER.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "Skipping A#B#GGGGGG. Attribute Flags already exist!"), status=1,
         err="A#B#GGGGGG: warning: the name only looks tagged: six characters follow its last '#', but \"GGGGGG\" is "
             "no type and aux type; rename the file without that '#' (cadius would also cut the name at its first "
             "'#')\n"),
    Case("tag_alone_is_a_tag", ["#123456"], files={"#123456": HELLO},
         out=lines("Skipping #123456. Attribute Flags already exist!"), status=1),
    Case("wrong_length_tag_is_a_plain_name", ["HELLO#0608"], files={"HELLO#0608": HELLO},
         out=converted("HELLO#0608", "HELLO#0608#060803"), after={"HELLO#0608#060803": CODE},
         err=not_a_prodos_name("HELLO#0608", "HELLO#0608", "HELLO.0608")),
    Case("directory_with_hash_is_no_tag", ["dir#060803/HELLO"], files={"dir#060803/HELLO": HELLO},
         out=converted("dir#060803/HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}),
    # The tag belongs to the file name alone, whatever its directory is called.
    Case("hash_in_a_short_directory_name_is_no_tag", ["C#/HELLO"], files={"C#/HELLO": HELLO},
         out=converted("C#/HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}),
    Case("hash_six_before_the_end_across_a_slash_is_no_tag", ["a#b/cdef"], files={"a#b/cdef": HELLO},
         out=converted("a#b/cdef", "cdef#060803"), after={"cdef#060803": CODE}),
    Case("hash_in_a_directory_named_with_backslash_is_no_tag", ["C#\\HELLO"], files={"C#/HELLO": HELLO},
         out=converted("C#\\HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}, platforms=("windows",)),
    Case("tagged_name_in_a_directory_refused", ["sub/X#060803"], files={"sub/X#060803": HELLO},
         out=lines("Skipping sub/X#060803. Attribute Flags already exist!"), status=1),
    Case("dash_file_named_with_directory", ["./-x.bin"], files={"-x.bin": HELLO},
         out=converted("./-x.bin", "-x.bin#060803"), after={"-x.bin#060803": CODE},
         err=not_a_prodos_name("./-x.bin", "-x.bin", "X.x.bin")),
    Case("two_names_second_converted_with_its_times", ["A.BIN", "B.BIN"],
         files={"A.BIN": bytes([0, 0x20, 1, 0, 0xAA]), "B.BIN": bytes([0, 0x30, 1, 0, 0xBB])},
         times={"A.BIN": (ns(2010, 1, 1, 0, 0, 0), ns(2010, 1, 1, 0, 0, 0)), "B.BIN": INPUT_TIMES["HELLO.BIN"]},
         out=lines("Infile  : A.BIN") + converted("B.BIN", "B.BIN#063000", aux="3000"),
         after={"B.BIN#063000": bytes([0xBB])}, after_times={"B.BIN#063000": OUTPUT_TIMES},
         err="A.BIN: warning: passed over for B.BIN: the tool takes one input per run, the last one found; run it "
             "once for each file\n"),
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
         out=converted("L", "L#060803"), after={"L#060803": bytes(range(10))},
         err=header_doubt("L", 5, 10)),
    Case("load_address_2000", ["S"], files={"S": bytes([0x00, 0x20, 1, 0, 0xEA])},
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": bytes([0xEA])}),
    Case("load_address_ffff_in_lowercase", ["T"], files={"T": bytes([0xFF, 0xFF, 1, 0, 0xEA])},
         out=converted("T", "T#06ffff", aux="ffff"), after={"T#06ffff": bytes([0xEA])},
         err=beyond_bload("T", 1, "FFFF", "FFFF", ROM)),
    Case("input_of_2_gib_and_more_converted_whole", ["BIG"],
         files=BIG_INPUT,
         out=converted("BIG", "BIG#064000", aux="4000"), err=BIG_WARNINGS,
         after={"BIG#064000": Large(BIG_SIZE - 4, head=bytes([0xA9]), tail=b"\x60")}),

    # Inputs and names that the platform makes hard.
    Case("directory_input_fails_at_open", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err=[re.compile(r"sub: .+")], status=1,
         platforms=("windows",)),
    Case("directory_input_reports_is_a_directory", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err="sub: Is a directory\n", status=1, platforms=("posix",)),
    Case("fifo_input_does_not_hang", ["pipe"], files={"pipe": Fifo()},
         out=lines("Infile  : pipe") + BIN_DEFAULTS + lines("Input File is too small!"), status=1,
         platforms=("posix",)),
    Case("very_long_argument_is_reported_and_passed_over", ["x" * 5000], out=NO_INPUT,
         err="x" * 5000 + ": warning: passed over: File name too long\n", status=1, platforms=("posix",)),
    Case("link_loop_is_reported_and_passed_over", ["LOOP"], files={"LOOP": Symlink("LOOP")}, out=NO_INPUT,
         err="LOOP: warning: passed over: Too many levels of symbolic links\n", status=1, platforms=("posix",)),
    Case("unreachable_name_reported_before_a_later_one_is_converted", ["LOOP", "HELLO.BIN"],
         files={"LOOP": Symlink("LOOP"), "HELLO.BIN": HELLO}, out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         err="LOOP: warning: passed over: Too many levels of symbolic links\n", after={"HELLO.BIN#060803": CODE},
         platforms=("posix",)),
    Case("standard_output_that_fails_is_an_error_and_the_copy_stays", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         stdout_device="/dev/full", err="brimwell: write error: No space left on device\n", status=1,
         after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("stored_name_too_long_for_a_tag", [LONG_STORED_NAME], files={LONG_STORED_NAME: HELLO},
         out=lines(f"Infile  : {LONG_STORED_NAME}") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err=not_a_prodos_name(LONG_STORED_NAME, LONG_STORED_NAME, "NNNNNNN..NNNNNN")
         + f"{LONG_STORED_NAME}#060803: File name too long\n", status=1, platforms=("posix",),
         check=nothing_partial_left),
]

TEXT = b"AB\r\nC\nD"
PRODOS_TEXT = b"AB\rC\rD"
DOS_TEXT = bytes([0xC1, 0xC2, 0x8D, 0xC3, 0x8D, 0xC4])
HEADER_KEPT = lines("+a Aux Type 0000")


def default_permissions(name):
    def check(root, *_):
        umask = os.umask(0)
        os.umask(umask)
        mode = os.stat(os.path.join(root, name)).st_mode & 0o777
        return [] if mode == 0o666 & ~umask else [f"{name!r} has mode {mode:o}, expected {0o666 & ~umask:o}"]
    return check


CASES += [
    # Options.
    Case("option_letters_fold_to_lowercase", ["-T0C", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-t FileType 0c") + converted("HELLO.BIN", "HELLO.BIN#0c0803", defaults=lines("+h  Strip Header!")),
         after={"HELLO.BIN#0c0803": CODE}),
    # An option argument that is not taken changes nothing, and a warning
    # names it as typed and says what was expected.
    Case("options_not_taken_are_named_on_the_error_stream",
         ["-t6", "-T", "ff", "-a803", "-x", "-", "+bx", "+", "+h", "-hh", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err="".join(f"brimwell: warning: {argument} ignored: {expected}\n" if expected else PASSED_OVER.format(argument)
                     for argument, expected in (
             ("-t6", FILE_TYPE_ADVICE), ("-T", FILE_TYPE_ADVICE), ("ff", None), ("-a803", AUX_TYPE_ADVICE),
             ("-x", NOT_AN_OPTION), ("-", NOT_AN_OPTION), ("+bx", NOT_AN_OPTION), ("+", NOT_AN_OPTION),
             ("+h", NOT_AN_OPTION), ("-hh", "-h takes nothing after it")))),
    Case("well_formed_arguments_write_nothing_on_the_error_stream", ["-T0C", "-aABCD", "+p", "-h", "HELLO.BIN"],
         files={"HELLO.BIN": CODE},
         out=lines("-t FileType 0c", "-a Aux Type abcd", "+p FileType f8", "-h Do Not Strip Header!",
                   "Infile  : HELLO.BIN", "Outfile : HELLO.BIN#f8abcd", "Done!"),
         after={"HELLO.BIN#f8abcd": CODE}),
    Case("help_alone_prints_the_usage_and_succeeds", ["--help"], out=USAGE),
    Case("version_alone_prints_the_banner_and_succeeds", ["--version"]),
    Case("help_among_other_arguments_is_passed_over", ["--help", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err="brimwell: warning: --help passed over: it is taken only alone, as in brimwell --help\n"),
    Case("version_among_other_arguments_is_passed_over", ["HELLO.BIN", "--Version"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err="brimwell: warning: --Version passed over: it is taken only alone, as in brimwell --version\n"),
    Case("keep_header_defaults_to_non", ["-H", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "Infile  : HELLO.BIN", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : HELLO.BIN#f20000", "Done!"),
         after={"HELLO.BIN#f20000": HELLO}),
    Case("keep_header_with_aux_type", ["-h", "-a2000", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "-a Aux Type 2000", "Infile  : HELLO.BIN", "+n FileType f2 (NON)",
                   "Outfile : HELLO.BIN#f22000", "Done!"),
         after={"HELLO.BIN#f22000": HELLO}),
    Case("aux_option_still_consumes_the_header", ["-aFFFF", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-a Aux Type ffff", "Infile  : HELLO.BIN") + BIN_DEFAULTS
         + lines("Outfile : HELLO.BIN#06ffff", "Done!"),
         after={"HELLO.BIN#06ffff": CODE}, err=beyond_bload("HELLO.BIN", 512, "FFFF", "101FE", ROM + ", " + PAST_THE_TOP)),
    Case("unchecked_type_values", ["-tZZ", "-aq1!x", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-t FileType zz", "-a Aux Type q1!x", "Infile  : HELLO.BIN", "+h  Strip Header!",
                   "Outfile : HELLO.BIN#zzq1!x", "Done!"),
         after={"HELLO.BIN#zzq1!x": CODE},
         err="brimwell: warning: -tZZ: zz is not hex, so archivers will not read it as a file type\n"
             "brimwell: warning: -aq1!x: q1!x is not hex, so archivers will not read it as an aux type\n"),
    Case("non_keeps_the_header", ["+N", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+n FileType f2 (NON)", "   Header if any remains intact!", "Infile  : HELLO.BIN")
         + HEADER_KEPT + lines("Outfile : HELLO.BIN#f20000", "Done!"),
         after={"HELLO.BIN#f20000": HELLO}),
    Case("sys_strips_the_header", ["+s", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+s FileType ff") + converted("HELLO.BIN", "HELLO.BIN#ff0803", defaults=lines("+h  Strip Header!")),
         after={"HELLO.BIN#ff0803": CODE}, err=sys_built_for("HELLO.BIN", "0803")),
    Case("option_after_the_name_counts", ["HELLO.BIN", "+p"], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "+p FileType f8", "+h  Strip Header!", "+a Aux Type 0803",
                   "Outfile : HELLO.BIN#f80803", "Done!"),
         after={"HELLO.BIN#f80803": CODE}),
    Case("option_twice_echoed_twice", ["+b", "+B", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+b FileType 06", "+b FileType 06") + converted("HELLO.BIN", "HELLO.BIN#060803",
                                                                   defaults=lines("+h  Strip Header!")),
         after={"HELLO.BIN#060803": CODE}),
    Case("prodos_text", ["+t", "T.TXT"], files={"T.TXT": TEXT},
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "Infile  : T.TXT") + HEADER_KEPT
         + lines("Outfile : T.TXT#040000", "Done!"),
         after={"T.TXT#040000": PRODOS_TEXT}),
    Case("dos_text", ["T.TXT", "+d"], files={"T.TXT": TEXT},
         out=lines("Infile  : T.TXT", "+d FileType 04", "   No Header. Convert to DOS 3.3 Text!") + HEADER_KEPT
         + lines("Outfile : T.TXT#040000", "Done!"),
         after={"T.TXT#040000": DOS_TEXT}),
    Case("dos_wins_over_prodos_text", ["+d", "+t", "T.TXT"], files={"T.TXT": TEXT},
         out=lines("+d FileType 04", "   No Header. Convert to DOS 3.3 Text!", "+t FileType 04",
                   "   No Header. Convert to ProDOS Text!", "Infile  : T.TXT") + HEADER_KEPT
         + lines("Outfile : T.TXT#040000", "Done!"),
         after={"T.TXT#040000": DOS_TEXT}),
    Case("dos_text_under_a_later_file_type", ["+d", "+b", "T.TXT"], files={"T.TXT": TEXT},
         out=lines("+d FileType 04", "   No Header. Convert to DOS 3.3 Text!", "+b FileType 06",
                   "Infile  : T.TXT") + HEADER_KEPT + lines("Outfile : T.TXT#060000", "Done!"),
         after={"T.TXT#060000": DOS_TEXT}),
    Case("empty_text_is_too_small", ["+t", "E"], files={"E": b""},
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "Infile  : E",
                   "Input File is too small!"), status=1),
    Case("one_byte_kept_header_is_enough", ["-h", "O"], files={"O": b"\x60"},
         out=lines("-h Do Not Strip Header!", "Infile  : O", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : O#f20000", "Done!"),
         after={"O#f20000": b"\x60"}),
    Case("tagged_name_after_options_stops_the_pass", ["+s", "X#060803", "-h", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO},
         out=lines("+s FileType ff", "Skipping X#060803. Attribute Flags already exist!"), status=1),
    Case("options_without_a_file", ["+t", "-a1234"],
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "-a Aux Type 1234") + USAGE
         + lines("No Input File!"), status=1),
    Case("aux_option_without_a_file", ["-aFFFF"],
         out=lines("-a Aux Type ffff") + NO_INPUT, status=1),
    Case("file_type_with_a_path_separator_refused", ["-t/x", "HELLO.BIN"], files={"HELLO.BIN": HELLO, "HELLO.BIN#": Dir()},
         out=lines("-t FileType /x", "Infile  : HELLO.BIN", "+h  Strip Header!",
                   "FileType /x can not be part of a file name!"), status=1,
         err="brimwell: warning: -t/x: /x is not hex, so archivers will not read it as a file type\n"),
    Case("aux_type_with_a_path_separator_refused", ["-aab/c", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-a Aux Type ab/c", "Infile  : HELLO.BIN") + BIN_DEFAULTS
         + lines("Aux Type ab/c can not be part of a file name!"), status=1, err="brimwell: warning: -aab/c: ab/c is not hex, so archivers will not read it as an aux type\n"),
    Case("reserved_windows_character_refused", ["-t:x", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-t FileType :x", "Infile  : HELLO.BIN", "+h  Strip Header!",
                   "FileType :x can not be part of a file name!"), status=1, platforms=("windows",),
         err="brimwell: warning: -t:x: :x is not hex, so archivers will not read it as a file type\n"),

    # File times: on POSIX every time is a real one and is carried over.
    Case("time_zero_is_carried_over", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (0, 0)}, out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         after={"HELLO.BIN#060803": CODE}, after_times={"HELLO.BIN#060803": (0, 0)}, platforms=("posix",)),
    Case("times_to_the_nanosecond", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (ns(2026, 12, 23, 9, 0, 0, fraction_ns=1), ns(2026, 12, 23, 10, 0, 0, fraction_ns=999_999_999))},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         after_times={"HELLO.BIN#060803": (ns(2026, 12, 23, 9, 0, 0, fraction_ns=1),
                                           ns(2026, 12, 23, 10, 0, 0, fraction_ns=999_999_999))}),
    Case("times_before_1970_are_carried_over", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (ns(1969, 12, 31, 23, 59, 59), ns(1960, 6, 15, 12, 0, 0, fraction_ns=500_000_000))},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         after_times={"HELLO.BIN#060803": (ns(1969, 12, 31, 23, 59, 59),
                                           ns(1960, 6, 15, 12, 0, 0, fraction_ns=500_000_000))},
         platforms=("posix",)),

    # Nothing lost on faults. The file-size limit comes with SIGXFSZ at its
    # default, which would kill a tool that did not ignore it.
    Case("full_disk_leaves_nothing_partial", ["HELLO.BIN"], files={"HELLO.BIN": HELLO * 64},
         file_size_limit=4096,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
    Case("full_disk_keeps_the_earlier_output", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO * 64, "HELLO.BIN#060803": b"the earlier copy"}, file_size_limit=4096,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
    Case("full_disk_in_text_mode", ["+t", "T.TXT"], files={"T.TXT": TEXT * 4096}, file_size_limit=4096,
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "Infile  : T.TXT") + HEADER_KEPT
         + lines("Outfile : T.TXT#040000"),
         err="T.TXT#040000: File too large\n", status=1, platforms=("posix",)),
    Case("symbolic_link_from_output_to_input_refused", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": Symlink("HELLO.BIN")},
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Output would replace the input file itself; nothing written\n", status=1),
    Case("hard_link_from_output_to_input_refused", ["sub/HELLO.BIN"],
         files={"sub/HELLO.BIN": HELLO, "HELLO.BIN#060803": Hardlink("sub/HELLO.BIN")},
         out=lines("Infile  : sub/HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Output would replace the input file itself; nothing written\n", status=1),
    Case("symbolic_link_output_replaced_not_written_through", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "OTHER": b"must stay", "HELLO.BIN#060803": Symlink("OTHER")},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("output_name_held_by_a_directory", ["HELLO.BIN"], files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": Dir()},
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Is a directory\n", status=1),
    Case("output_gets_new_file_permissions", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         check=default_permissions("HELLO.BIN#060803"), platforms=("posix",)),
    Case("names_of_any_bytes", ["h\u00e9llo\nworld.bin"], files={"h\u00e9llo\nworld.bin": HELLO},
         out=converted("h\u00e9llo\nworld.bin", "h\u00e9llo\nworld.bin#060803"),
         after={"h\u00e9llo\nworld.bin#060803": CODE}, platforms=("posix",),
         err=not_a_prodos_name("h\u00e9llo\nworld.bin", "h\u00e9llo\nworld.bin", "h..llo...ld.bin")),

    # What only the Windows runtime's lookup does.
    Case("name_in_another_case_finds_the_stored_name", ["hello.bin"], files={"HELLO.BIN": HELLO},
         out=converted("hello.bin", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}, platforms=("windows",)),
    Case("stored_case_from_a_subdirectory", ["sub/Hello.bin"], files={"sub/HELLO.BIN": HELLO},
         out=converted("sub/Hello.bin", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         platforms=("windows",)),
    Case("wildcard_matches_but_does_not_open", ["*.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : *.BIN") + BIN_DEFAULTS, status=1, platforms=("windows",),
         err="*.BIN: Invalid argument\nbrimwell: warning: wildcards are not supported: name one file, and run the "
             "tool once for each\n"),
]

# Started without standard streams, with enough output buffered to be
# flushed while the copy is open: none of it may land in the copy.
LONG_PATH = "./" * 1988 + "HELLO.BIN"
CASES += [
    # Messages that cannot reach anyone make the run a failure, but the copy,
    # complete, stays.
    Case("no_standard_streams_keeps_messages_out_of_the_copy", [LONG_PATH, LONG_PATH], files={"HELLO.BIN": HELLO},
         closed=(0, 1, 2), status=1, after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("standard_output_closed_at_start_is_a_write_error", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         closed=(1,), err="brimwell: write error: Bad file descriptor\n", status=1,
         after={"HELLO.BIN#060803": CODE}),
    Case("the_first_failed_write_gives_the_reason", ["Y"], files={"Y": bytes([0, 0x20, 2, 0, 0x41, 0x42]),
                                                                  "Y#062000": Dir()},
         stdout_device="/dev/full", err="Y#062000: Is a directory\nbrimwell: write error: No space left on device\n",
         status=1, platforms=("posix",)),
]

# A signal in mid-copy: the tool dies of it and leaves no partial file. A
# kill cannot be caught, so only an unnamed partial file (O_TMPFILE) leaves
# nothing then; this project's test machines have one.
CASES += [
    Case(f"{name}_in_mid_copy_leaves_nothing", ["BIG"], files=BIG_INPUT, signal=number, check=nothing_partial_left,
         err=BIG_WARNINGS, platforms=("posix",))
    for name, number in (("sigint", signal.SIGINT), ("sigterm", signal.SIGTERM), ("sighup", signal.SIGHUP),
                         ("sigkill", signal.SIGKILL))
]
# Under Wine, SIGINT reaches the program as Ctrl-C, whose console handler
# removes the partial file; Wine's exit status after it is Wine's own.
CASES += [
    Case("ctrl_c_in_mid_copy_removes_the_partial_file", ["BIG"], files=BIG_INPUT, signal=signal.SIGINT,
         signal_status_checked=False, err=BIG_WARNINGS, check=nothing_partial_left, platforms=("windows",)),
]
# Where the partial file has a name, the tool removes it itself.
CASES += [
    Case("named_partial_file_becomes_the_copy", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, hide_fd_links=True,
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         check=default_permissions("HELLO.BIN#060803"), platforms=("posix",)),
    Case("named_partial_file_removed_on_a_full_disk", ["HELLO.BIN"], files={"HELLO.BIN": HELLO * 64},
         file_size_limit=4096, hide_fd_links=True,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
] + [
    Case(f"{name}_in_mid_copy_removes_a_named_partial_file", ["BIG"], files=BIG_INPUT, signal=number,
         hide_fd_links=True, err=BIG_WARNINGS, check=nothing_partial_left, platforms=("posix",))
    for name, number in (("sigint", signal.SIGINT), ("sigterm", signal.SIGTERM), ("sighup", signal.SIGHUP))
]


def apple_single(entries, version=2, count=None):
    """An AppleSingle file: `entries` is a list of (id, bytes), laid out in
    that order after the table; `count` overrides the entry count."""
    table_end = 26 + 12 * len(entries)
    table, body, offset = b"", b"", table_end
    for entry_id, data in entries:
        table += entry_id.to_bytes(4, "big") + offset.to_bytes(4, "big") + len(data).to_bytes(4, "big")
        body += data
        offset += len(data)
    count = len(entries) if count is None else count
    return (bytes([0, 5, 0x16, 0]) + version.to_bytes(2, "big") + bytes(2) + bytes(16) + count.to_bytes(2, "big")
            + table + body)


def prodos_info(file_type, aux_type, access=0xC3):
    return access.to_bytes(2, "big") + file_type.to_bytes(2, "big") + aux_type.to_bytes(4, "big")


PROGRAM = bytes([0xA2, 0xFF, 0x9A, 0x20, 0x58, 0xFC, 0x60])
RESOURCE = bytes(range(0x0A, 0x20))
SYS_INFO = prodos_info(0xFF, 0x2000)
BIN_INFO = prodos_info(0x06, 0x0803)


def wrapped_run(infile, output, info_line, aux, before=(), extra_outfiles=(), defaults=lines("+h  Strip Header!")):
    """What a run on an AppleSingle input writes."""
    return (lines(*before, f"Infile  : {infile}", info_line) + defaults + lines(f"+a Aux Type {aux}")
            + lines(f"Outfile : {output}", *[f"Outfile : {name}" for name in extra_outfiles], "Done!"))


# AppleDouble's magic, 00 05 16 07, in front of what would be AppleSingle.
APPLE_DOUBLE = bytes([0x00, 0x05, 0x16, 0x07]) + apple_single([(1, PROGRAM)])[4:]


def damaged(problem):
    """The error stream of a run on the damaged file D."""
    return f"D: Damaged AppleSingle file: {problem}\n"


DAMAGED_PAST_END = apple_single([(1, PROGRAM)])[:-1]  # the data fork's last byte cut off
DAMAGED_SHORT_INFO = apple_single([(11, SYS_INFO[:6]), (1, PROGRAM)])

CASES += [
    # AppleSingle input: the data fork is the content, entry 11 the type.
    Case("apple_single_unwrapped_with_its_type", ["HELLO"], files={"HELLO": apple_single([(11, SYS_INFO), (1, PROGRAM)])},
         out=wrapped_run("HELLO", "HELLO#ff2000", "AppleSingle: FileType ff, Aux Type 2000", "2000"),
         after={"HELLO#ff2000": PROGRAM}, times={"HELLO": INPUT_TIMES["HELLO.BIN"]},
         after_times={"HELLO#ff2000": OUTPUT_TIMES}),
    Case("apple_single_entries_in_either_order_version_1", ["HELLO"],
         files={"HELLO": apple_single([(1, PROGRAM), (3, b"HELLO"), (11, BIN_INFO)], version=1)},
         out=wrapped_run("HELLO", "HELLO#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         after={"HELLO#060803": PROGRAM}),
    Case("apple_single_type_takes_the_low_byte_and_aux_the_low_16_bits", ["W"],
         files={"W": apple_single([(11, prodos_info(0x12F1, 0xABCD4000)), (1, PROGRAM)])},
         out=wrapped_run("W", "W#f14000", "AppleSingle: FileType f1, Aux Type 4000", "4000"),
         after={"W#f14000": PROGRAM}),
    Case("apple_single_file_type_option_wins", ["+p", "HELLO"],
         files={"HELLO": apple_single([(11, SYS_INFO), (1, PROGRAM)])},
         out=wrapped_run("HELLO", "HELLO#f82000", "AppleSingle: FileType ff, Aux Type 2000", "2000",
                         before=["+p FileType f8"]),
         after={"HELLO#f82000": PROGRAM}),
    Case("apple_single_aux_option_wins", ["HELLO", "-a1234", "-t06"],
         files={"HELLO": apple_single([(11, SYS_INFO), (1, PROGRAM)])},
         out=lines("Infile  : HELLO", "-a Aux Type 1234", "-t FileType 06", "AppleSingle: FileType ff, Aux Type 2000",
                   "+h  Strip Header!", "Outfile : HELLO#061234", "Done!"),
         after={"HELLO#061234": PROGRAM}),
    Case("apple_single_data_fork_converted_as_text", ["+d", "NOTES"],
         files={"NOTES": apple_single([(11, prodos_info(0x04, 0)), (1, TEXT)])},
         out=wrapped_run("NOTES", "NOTES#040000", "AppleSingle: FileType 04, Aux Type 0000", "0000",
                         before=["+d FileType 04", "   No Header. Convert to DOS 3.3 Text!"], defaults=""),
         after={"NOTES#040000": DOS_TEXT}),
    Case("apple_single_without_prodos_info_is_headless", ["RAW"], files={"RAW": apple_single([(1, PROGRAM)])},
         out=wrapped_run("RAW", "RAW#f20000", "AppleSingle: no ProDOS file type", "0000",
                         defaults=lines("+n FileType f2 (NON)", "+h  Strip Header!")),
         after={"RAW#f20000": PROGRAM}),
    Case("apple_single_resource_fork_written_beside", ["HELLO"],
         files={"HELLO": apple_single([(11, BIN_INFO), (2, RESOURCE), (1, PROGRAM)])},
         times={"HELLO": INPUT_TIMES["HELLO.BIN"]},
         out=wrapped_run("HELLO", "HELLO#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803",
                         extra_outfiles=["HELLO#060803r"]),
         after={"HELLO#060803": PROGRAM, "HELLO#060803r": RESOURCE},
         after_times={"HELLO#060803": OUTPUT_TIMES, "HELLO#060803r": OUTPUT_TIMES}),
    Case("apple_single_resource_fork_that_cannot_be_written_leaves_no_data_fork", ["HELLO"],
         files={"HELLO": apple_single([(11, BIN_INFO), (2, RESOURCE), (1, PROGRAM)]), "HELLO#060803r": Dir()},
         out=lines("Infile  : HELLO", "AppleSingle: FileType 06, Aux Type 0803", "+h  Strip Header!",
                   "+a Aux Type 0803", "Outfile : HELLO#060803"),
         err="HELLO#060803r: Is a directory\n", status=1, check=nothing_partial_left),
    Case("apple_single_resource_fork_never_converted_as_text", ["+t", "T"],
         files={"T": apple_single([(1, TEXT), (2, TEXT)])},
         out=wrapped_run("T", "T#040000", "AppleSingle: no ProDOS file type", "0000",
                         before=["+t FileType 04", "   No Header. Convert to ProDOS Text!"], defaults="",
                         extra_outfiles=["T#040000r"]),
         after={"T#040000": PRODOS_TEXT, "T#040000r": TEXT}),
    Case("apple_single_kept_whole_with_h", ["-h", "HELLO"],
         files={"HELLO": apple_single([(11, SYS_INFO), (1, PROGRAM)])},
         out=lines("-h Do Not Strip Header!", "Infile  : HELLO", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : HELLO#f20000", "Done!"),
         after={"HELLO#f20000": apple_single([(11, SYS_INFO), (1, PROGRAM)])}),
    Case("apple_single_kept_whole_with_n", ["HELLO", "+n"],
         files={"HELLO": apple_single([(11, SYS_INFO), (1, PROGRAM)])},
         out=lines("Infile  : HELLO", "+n FileType f2 (NON)", "   Header if any remains intact!", "+a Aux Type 0000",
                   "Outfile : HELLO#f20000", "Done!"),
         after={"HELLO#f20000": apple_single([(11, SYS_INFO), (1, PROGRAM)])}),
    Case("apple_single_empty_data_fork_is_too_small", ["E"], files={"E": apple_single([(11, SYS_INFO), (1, b"")])},
         out=lines("Infile  : E", "AppleSingle: FileType ff, Aux Type 2000", "+h  Strip Header!",
                   "Input File is too small!"), status=1),
    Case("apple_single_without_data_fork_is_too_small", ["E"], files={"E": apple_single([(11, SYS_INFO), (2, RESOURCE)])},
         out=lines("Infile  : E", "AppleSingle: FileType ff, Aux Type 2000", "+h  Strip Header!",
                   "Input File is too small!"), status=1),
    Case("apple_single_entry_past_the_end_is_damaged", ["D"], files={"D": DAMAGED_PAST_END},
         out=lines("Infile  : D"), err=damaged("entry 1 reaches past the end of the file"), status=1),
    Case("apple_single_short_prodos_info_is_damaged", ["D"], files={"D": DAMAGED_SHORT_INFO},
         out=lines("Infile  : D"), err=damaged("its ProDOS file info is shorter than 8 bytes"), status=1),
    # What is not AppleSingle stays what it is.
    Case("dos_binary_at_0500_with_22_bytes_is_no_apple_single", ["B"],
         files={"B": bytes([0x00, 0x05, 0x16, 0x00]) + bytes(range(22))},
         out=converted("B", "B#060500", aux="0500"), after={"B#060500": bytes(range(22))},
         err=beyond_bload("B", 22, "0500", "0515", TEXT_PAGE)),
    # With its magic, version and a count, a file is AppleSingle: a table cut
    # off is damage, never a DOS binary that happens to load at $0500.
    Case("apple_single_table_cut_off_is_damaged", ["D"], files={"D": apple_single([(1, PROGRAM)], count=2)},
         out=lines("Infile  : D"), err=damaged("its table of 2 entries reaches past the end of the file"), status=1),
    Case("apple_single_largest_count_is_damaged", ["D"], files={"D": apple_single([(1, PROGRAM)], count=0xFFFF)},
         out=lines("Infile  : D"), err=damaged("its table of 65535 entries reaches past the end of the file"),
         status=1),
    Case("apple_single_magic_with_no_entries_is_damaged", ["D"], files={"D": apple_single([(1, PROGRAM)], count=0)},
         out=lines("Infile  : D"), err=damaged("it has no entries"), status=1),
    Case("apple_single_cut_off_before_its_count_is_damaged", ["D"], files={"D": apple_single([(1, PROGRAM)])[:20]},
         out=lines("Infile  : D"), err=damaged("it ends before its count of entries"), status=1),
    # The one exception: these 26 bytes are also a whole DOS binary.
    Case("apple_single_header_alone_with_no_entries_is_a_dos_binary", ["B"], files={"B": apple_single([], count=0)},
         out=converted("B", "B#060500", aux="0500"), after={"B#060500": apple_single([], count=0)[4:]},
         err=beyond_bload("B", 22, "0500", "0515", TEXT_PAGE)),
    Case("apple_double_is_no_apple_single", ["B"], files={"B": APPLE_DOUBLE},
         out=converted("B", "B#060500", aux="0500"), after={"B#060500": APPLE_DOUBLE[4:]},
         err=header_doubt("B", 1814, 41) + beyond_bload("B", 41, "0500", "0528", TEXT_PAGE)),

    # A raw binary's first four bytes taken for a header: flagged, nothing else changes.
    Case("raw_binary_flagged_on_the_error_stream", ["RAW"], files={"RAW": bytes([0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00])},
         out=converted("RAW", "RAW#06c1a9", aux="c1a9"), after={"RAW#06c1a9": bytes([0x60, 0x00])},
         err=header_doubt("RAW", 65005, 2) + beyond_bload("RAW", 2, "C1A9", "C1AA", ROM)),
    # Following the advice gives a runnable binary.
    Case("raw_binary_with_the_advice_followed", ["-h", "+b", "-a0803", "RAW"],
         files={"RAW": bytes([0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00])},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "-a Aux Type 0803", "Infile  : RAW",
                   "Outfile : RAW#060803", "Done!"),
         after={"RAW#060803": bytes([0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00])}),
    # dasm -f2 with two segments: each has its header, the run ends the file.
    Case("segments_each_with_a_header_are_named", ["TWO2"], files={"TWO2": TWO_SEGMENTS},
         out=converted("TWO2", "TWO2#060803"), after={"TWO2#060803": TWO_SEGMENTS[4:]},
         err="TWO2: warning: the file holds 2 segments, each with its own 4-byte header; the copy keeps the later "
             "headers in the program. Have the assembler write one image (dasm -f3, then -h +b -a0803; "
             "64tass --apple-ii)\n"),
    Case("file_padded_to_a_sector_is_kept_whole", ["PAD"], files={"PAD": PADDED},
         out=converted("PAD", "PAD#060803"), after={"PAD#060803": PADDED[4:]},
         err=header_doubt("PAD", 3, 252)),
]

CASES += [
    # A text's aux type is 0000 whatever the wrapper said.
    Case("apple_single_text_takes_aux_type_0000", ["+t", "NOTES"],
         files={"NOTES": apple_single([(11, prodos_info(0x04, 0x1234)), (1, TEXT)])},
         out=wrapped_run("NOTES", "NOTES#040000", "AppleSingle: FileType 04, Aux Type 1234", "0000",
                         before=["+t FileType 04", "   No Header. Convert to ProDOS Text!"], defaults=""),
         after={"NOTES#040000": PRODOS_TEXT}),
]


def mode_of(name, expected):
    """A check that `name` has the permission bits `expected`."""
    def check(root, *_):
        mode = os.stat(os.path.join(root, name)).st_mode & 0o7777
        return [] if mode == expected else [f"{name!r} has mode {mode:o}, expected {expected:o}"]
    return check


def modes_of(expected):
    def check(root, *_):
        return [problem for name, mode in expected.items() for problem in mode_of(name, mode)(root)]
    return check


S_INPUT = bytes([0x00, 0x20, 0x02, 0x00, 0x41, 0x42])
WRAPPED_PAIR = apple_single([(11, BIN_INFO), (2, RESOURCE), (1, PROGRAM)])

# The copy is never more open than its input: it gets the input's
# permission bits, the umask applied, as cp gives a new copy.
CASES += [
    Case("private_input_gives_a_private_copy", ["S"], files={"S": S_INPUT}, modes={"S": 0o600}, umask=0o022,
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"},
         check=mode_of("S#062000", 0o600), platforms=("posix",)),
    Case("group_readable_input_over_a_private_old_copy", ["S"], files={"S": S_INPUT, "S#062000": b"old"},
         modes={"S": 0o640, "S#062000": 0o600}, umask=0o022,
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"},
         check=mode_of("S#062000", 0o640), platforms=("posix",)),
    Case("executable_input_with_umask_022", ["S"], files={"S": S_INPUT}, modes={"S": 0o777}, umask=0o022,
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"},
         check=mode_of("S#062000", 0o755), platforms=("posix",)),
    Case("resource_fork_gets_the_input_s_permissions", ["G"], files={"G": WRAPPED_PAIR}, modes={"G": 0o600},
         umask=0o022,
         out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803",
                         extra_outfiles=["G#060803r"]),
         after={"G#060803": PROGRAM, "G#060803r": RESOURCE},
         check=modes_of({"G#060803": 0o600, "G#060803r": 0o600}), platforms=("posix",)),
    Case("named_partial_file_gets_the_input_s_permissions", ["S"], files={"S": S_INPUT}, modes={"S": 0o600},
         umask=0o022, hide_fd_links=True,
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"},
         check=mode_of("S#062000", 0o600), platforms=("posix",)),
]


def immutable(name):
    """Makes `name` immutable for the case (root, and a file system that has
    the flag), and mutable again afterwards."""
    def prepare(root):
        if shutil.which("chattr") is None or subprocess.run(
                ["chattr", "+i", os.path.join(root, name)], capture_output=True).returncode != 0:
            raise Skip("chattr +i does not work here")

    def cleanup(root):
        if os.path.exists(os.path.join(root, name)):
            subprocess.run(["chattr", "-i", os.path.join(root, name)], capture_output=True)
    return prepare, cleanup


def sticky_directory(root):
    os.chmod(root, 0o1777)


PAIR_OUT = lines("Infile  : G", "AppleSingle: FileType 06, Aux Type 0803", "+h  Strip Header!", "+a Aux Type 0803",
                 "Outfile : G#060803", "Outfile : G#060803r")
OLD_DATA = b"old data fork\n"
OLD_RESOURCE = b"old resource fork\n"


def forks_of(directory):
    """The first byte of the data fork and of the resource fork in `directory`."""
    found = []
    for name in ("G#060803", "G#060803r"):
        with open(os.path.join(directory, name), "rb") as f:
            found.append(f.read(1))
    return found


def concurrent_runs(runs=2, rounds=40, as_nobody=False, work_mode=None):
    """A check: `runs` runs at once, each from its own input of the same
    name, `rounds` times (as nobody, in a work directory of `work_mode`, if
    asked); each round must end with both forks from one of them, and every
    run must succeed."""
    def check(root, command, environment):
        problems = []
        inputs = []
        for number in range(runs):
            input_dir = os.path.join(root, f"in{number}")
            os.makedirs(input_dir)
            fork = 0x11 * (number + 1)
            with open(os.path.join(input_dir, "G"), "wb") as f:
                f.write(apple_single([(11, BIN_INFO), (2, bytes([fork]) * 4096), (1, bytes([fork]) * 65536)]))
            inputs.append(os.path.join(input_dir, "G"))
        work = os.path.join(root, "work")
        os.makedirs(work)
        user = {"user": NOBODY_ID, "group": NOBODY_ID} if as_nobody else {}
        if as_nobody:
            os.chown(work, NOBODY_ID, NOBODY_ID)
        if work_mode is not None:
            os.chmod(work, work_mode)
        for round_number in range(rounds):
            # Held at a gate until all have started, then let go at once:
            # the end of a pipe they all read.
            gate_out, gate_in = os.pipe()
            started = [subprocess.Popen(["sh", "-c", 'read gate; exec "$@"', "sh"] + command[:-1] + [path], cwd=work,
                                        env=environment, stdin=gate_out, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, **user) for path in inputs]
            os.close(gate_out)
            os.close(gate_in)
            for run in started:
                _, stderr = run.communicate(timeout=120)
                if run.returncode != 0:
                    problems.append(f"round {round_number}: a run failed: {stderr!r}")
            data, resource = forks_of(work)
            if data != resource:
                problems.append(f"round {round_number}: the data fork of one run and the resource fork of another")
        leftovers = [name for name in os.listdir(work) if name.startswith("brimwell-")]
        if leftovers:
            problems.append(f"files left behind: {leftovers}")
        for number in range(runs):
            shutil.rmtree(os.path.join(root, f"in{number}"))
        shutil.rmtree(work)
        return problems
    return check


NOBODY_ID = 65534


def links_to_the_limit(name):
    """Gives `name` as many hard links as its file system allows (ext4:
    65000), in a directory beside the case's, and takes them away after."""
    def links_dir(root):
        return root.rstrip("/") + "-links"

    def prepare(root):
        target = os.path.join(root, name)
        os.makedirs(links_dir(root), exist_ok=True)
        for number in range(70000):
            try:
                os.link(target, os.path.join(links_dir(root), str(number)))
            except OSError as error:
                if error.errno == errno.EMLINK:
                    return
                raise
        raise Skip("this file system has no link limit below 70000")

    def cleanup(root):
        shutil.rmtree(links_dir(root), ignore_errors=True)
    return prepare, cleanup


def world_writable(root):
    os.chmod(root, 0o777)


def unreadable_directory(root):
    os.chmod(root, 0o333)


PAIR_RUN = wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803",
                       extra_outfiles=["G#060803r"])
OLD_PAIR = {"G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}
NEW_PAIR = {"G#060803": PROGRAM, "G#060803r": RESOURCE}
LINKS = links_to_the_limit("G#060803r")

# An old pair is replaced whole wherever its files cannot be linked: the old
# resource fork moves aside to a name of its own, never to one the run uses.
CASES += [
    Case("old_pair_of_another_user_replaced_under_protected_hardlinks", ["G"],
         files=dict(OLD_PAIR, G=WRAPPED_PAIR), prepare=world_writable, as_nobody=True,
         out=PAIR_RUN, after=NEW_PAIR, check=nothing_partial_left, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced", ["G"],
         files=dict(OLD_PAIR, G=WRAPPED_PAIR), prepare=LINKS[0], cleanup=LINKS[1],
         out=PAIR_RUN, after=NEW_PAIR, check=nothing_partial_left, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced_through_named_partial_files", ["G"],
         files=dict(OLD_PAIR, G=WRAPPED_PAIR), prepare=LINKS[0], cleanup=LINKS[1], hide_fd_links=True, out=PAIR_RUN, after=NEW_PAIR, check=nothing_partial_left, platforms=("posix",)),
    Case("old_pair_replaced", ["G"], files=dict(OLD_PAIR, G=WRAPPED_PAIR),
         out=PAIR_RUN, after=NEW_PAIR, check=nothing_partial_left),
]

# A resource fork from before, beside a new copy that has none, is named:
# every reader of tags would pair the two.
NO_FORK = apple_single([(11, BIN_INFO), (1, PROGRAM)])


def resource_fork_warning(output):
    return (f"{output}r: warning: not written by this run, yet archivers will take it for the resource fork of "
            f"the new {output}; remove it unless it belongs to this copy\n")


CASES += [
    Case("resource_fork_from_before_named_beside_a_copy_without_one", ["G"],
         files={"G": NO_FORK, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE},
         out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         err=resource_fork_warning("G#060803"), after={"G#060803": PROGRAM}),
    Case("resource_fork_from_before_named_beside_a_headered_copy", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803r": OLD_RESOURCE},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), err=resource_fork_warning("HELLO.BIN#060803"),
         after={"HELLO.BIN#060803": CODE}),
]


def interrupted_while_waiting(root, command, environment):
    """Another process holds the directory's lock; Ctrl-C (SIGINT) must end
    the run while it waits, with the old pair untouched and nothing left."""
    work = os.path.join(root, "wait")
    os.makedirs(work)
    for name, content in dict(OLD_PAIR, G=WRAPPED_PAIR).items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)
    problems = []
    lock = os.open(work, os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        # Waiting: both forks are written and the run sleeps in flock.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and run.poll() is None:
            try:
                with open(f"/proc/{run.pid}/syscall") as f:
                    fields = f.read().split()
            except OSError:
                fields = []
            if fields and fields[0] in FLOCK_SYSCALLS:
                break
            time.sleep(0.005)
        run.send_signal(signal.SIGINT)
        try:
            run.wait(timeout=5)
        except subprocess.TimeoutExpired:
            problems.append("SIGINT did not end the run while it waited for its turn")
    finally:
        os.close(lock)
    run.communicate(timeout=60)
    if run.returncode != -signal.SIGINT:
        problems.append(f"exit status {run.returncode}, expected death by SIGINT")
    for name, content in OLD_PAIR.items():
        with open(os.path.join(work, name), "rb") as f:
            if f.read() != content:
                problems.append(f"{name} was changed")
    leftovers = [name for name in os.listdir(work) if name not in ("G", *OLD_PAIR)]
    if leftovers:
        problems.append(f"files left behind: {leftovers}")
    shutil.rmtree(work)
    return problems


# The numbers of the flock system call, for telling that a run waits in it:
# x86_64, and i386 (a 32-bit build on a 64-bit kernel).
FLOCK_SYSCALLS = ("73", "143")

# Runs at once on one pair take turns, and end with one run's pair.
CASES += [
    Case("concurrent_runs_on_one_pair_end_with_one_run_s_pair", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, check=concurrent_runs(), platforms=("posix",)),
    Case("concurrent_runs_on_windows_end_with_one_run_s_pair", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, check=concurrent_runs(rounds=15), platforms=("windows",)),
    Case("concurrent_runs_in_a_directory_they_cannot_read_take_turns", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, as_nobody=True, prepare=world_writable,
         check=concurrent_runs(runs=4, rounds=40, as_nobody=True, work_mode=0o333), platforms=("posix",)),
    Case("interrupt_while_waiting_for_the_turn_ends_the_run", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, check=interrupted_while_waiting, platforms=("posix",)),
]


IMMUTABLE_DATA = immutable("G#060803")
# A pair of forks is placed whole or not at all: a run that fails leaves
# both names as they were.
CASES += [
    Case("pair_kept_whole_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE},
         prepare=IMMUTABLE_DATA[0], cleanup=IMMUTABLE_DATA[1], needs_root=True,
         out=PAIR_OUT, err="G#060803: Operation not permitted\n", status=1, check=nothing_partial_left,
         platforms=("posix",)),
    Case("no_resource_fork_left_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA},
         prepare=IMMUTABLE_DATA[0], cleanup=IMMUTABLE_DATA[1], needs_root=True,
         out=PAIR_OUT, err="G#060803: Operation not permitted\n", status=1, check=nothing_partial_left,
         platforms=("posix",)),
    Case("no_resource_fork_left_in_a_sticky_directory", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA}, prepare=sticky_directory, as_nobody=True,
         out=PAIR_OUT, err="G#060803: Operation not permitted\n", status=1, check=nothing_partial_left,
         platforms=("posix",)),
    Case("old_pair_kept_in_a_sticky_directory", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}, prepare=sticky_directory,
         as_nobody=True, out=PAIR_OUT, err="G#060803r: Operation not permitted\n", status=1,
         check=nothing_partial_left, platforms=("posix",)),
]

# Windows strips a name's trailing dots and spaces and refuses control
# characters: such type texts would make the Outfile line name another file.
CASES += [
    Case("aux_type_ending_in_dots_refused_on_windows", ["HELLO.BIN", "-t..", "-a...."], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "-t FileType ..", "-a Aux Type ....", "+h  Strip Header!",
                   "Aux Type .... can not be part of a file name!"),
         err="brimwell: warning: -t..: .. is not hex, so archivers will not read it as a file type\n"
             "brimwell: warning: -a....: .... is not hex, so archivers will not read it as an aux type\n", status=1,
         platforms=("windows",)),
    Case("aux_type_ending_in_spaces_refused_on_windows", ["HELLO.BIN", "-a1   "], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "-a Aux Type 1   ") + BIN_DEFAULTS
         + lines("Aux Type 1    can not be part of a file name!"),
         err="brimwell: warning: -a1   : 1    is not hex, so archivers will not read it as an aux type\n", status=1,
         platforms=("windows",)),
    Case("control_character_refused_on_windows", ["HELLO.BIN", "-t\x01x"], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "-t FileType \x01x", "+h  Strip Header!",
                   "FileType \x01x can not be part of a file name!"),
         err="brimwell: warning: -t\x01x: \x01x is not hex, so archivers will not read it as a file type\n", status=1,
         platforms=("windows",)),
    Case("path_past_the_runtime_s_limit_reported_on_windows", ["sub/" + "x" * 300], files={"sub/" + "x" * 30: HELLO},
         out=NO_INPUT, err="sub/" + "x" * 300 + ": warning: passed over: File name too long\n", status=1,
         platforms=("windows",)),
]


def fill(directory, files):
    """Writes `files` into `directory` as new files (fusefat cannot truncate
    one it holds)."""
    os.makedirs(directory, exist_ok=True)
    for name, content in files.items():
        path = os.path.join(directory, name)
        if os.path.exists(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(content)


def contents_of(directory):
    found = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read()
    return found


# The system calls of a placement, each made to fail or to kill the run in
# turn: what is left must be what the README promises.
PLACEMENT_SYSCALLS = ("renameat2", "linkat", "rename", "unlink", "dup", "close", "flock")


def traced_environment(environment):
    """`environment` for a run under strace: a sanitized build's leak check
    cannot run under ptrace and would abort every traced run at its exit."""
    traced = dict(environment)
    traced["ASAN_OPTIONS"] = ":".join(
        option for option in (environment.get("ASAN_OPTIONS", ""), "detect_leaks=0") if option)
    return traced


def calls_before_the_input_opens(syscall, command, work, environment):
    """How many calls of `syscall` a run of `command` in `work` makes before
    it opens its input G: those of the dynamic loader and of a sanitizer's
    runtime, which are not the tool's to handle."""
    log = os.path.join(work, "..", "strace.log")
    subprocess.run(["strace", "-f", "-o", log, "-e", f"trace=openat,open,{syscall}"] + command,
                   cwd=work, env=environment, capture_output=True, timeout=60, check=False)
    with open(log) as lines:
        calls = 0
        for line in lines:
            if re.search(r'\bopen(at)?\((AT_FDCWD, )?"G"', line):
                break
            if re.search(rf"\b{syscall}\(", line):
                calls += 1
        else:
            raise AssertionError(f"no open of G seen under strace -e trace={syscall}")
    os.remove(log)
    return calls


def runs_under_strace(syscall, action, command, work, files, environment, calls=(1, 2, 3)):
    """Runs `command` in `work`, laid out anew as `files` before each run,
    once for each number in `calls`: that call of `syscall` made by the tool
    itself (the first being 1) meets strace's `action` (error=E..., or
    signal=...). Yields (number, the finished run, what `work` holds)."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    environment = traced_environment(environment)
    fill(work, files)
    offset = calls_before_the_input_opens(syscall, command, work, environment)
    shutil.rmtree(work)
    for number in calls:
        fill(work, files)
        traced = ["strace", "-f", "-o", "/dev/null", "-e", f"trace={syscall}", "-e",
                  f"inject={syscall}:{action}:when={offset + number}"] + command
        run = subprocess.run(traced, cwd=work, env=environment, capture_output=True, timeout=60)
        yield number, run, contents_of(work)
        shutil.rmtree(work)


def placement_steps_under_strace(kill):
    """A check: a pair (with and without an old pair) and a single copy
    (with and without an old copy) placed with each of the placement's
    system calls failing (EIO), or killing the run (SIGKILL), at its first,
    second and third call."""
    def check(root, command, environment):
        problems = []
        starts = [("pair over an old pair", dict(OLD_PAIR, G=WRAPPED_PAIR)), ("new pair", {"G": WRAPPED_PAIR}),
                  ("copy over an old copy", {"G": NO_FORK, "G#060803": OLD_DATA}), ("new copy", {"G": NO_FORK})]
        action = "signal=KILL" if kill else "error=EIO"
        for syscall in PLACEMENT_SYSCALLS:
            for what, files in starts:
                work = os.path.join(root, "strace")
                for when, run, left in runs_under_strace(syscall, action, command, work, files, environment):
                    problems += [f"{what}, {syscall} {action} at call {when}: {problem}"
                                 for problem in judge_placement(files, left, run, kill)]
        return problems
    return check


def judge_placement(before, left, run, killed):
    """What is wrong with `left` after a placement from `before` by `run`."""
    returncode = run.returncode
    has_fork = before["G"] == WRAPPED_PAIR
    new = {"G#060803": PROGRAM, "G#060803r": RESOURCE} if has_fork else {"G#060803": PROGRAM}
    old = {name: content for name, content in before.items() if name != "G"}
    partials = {name: content for name, content in left.items() if name.startswith("brimwell-")}
    named = {name: content for name, content in left.items() if name.startswith("G#")}
    if "G#060803r" in old and not has_fork:
        new["G#060803r"] = old["G#060803r"]
    problems = []
    if not killed:
        # The one file a run that succeeds may leave: the old resource fork
        # it could not remove, named on the error stream.
        for name, content in list(partials.items()):
            if (returncode == 0 and content == OLD_RESOURCE and
                    f"{name}: warning: the old G#060803r, kept here while the pair was placed, could not be removed".encode()
                    in run.stderr):
                del partials[name]
        if partials:
            problems.append(f"partial files left: {sorted(partials)}")
        if returncode == 0 and named != new:
            problems.append(f"exit 0, but the names hold {named}")
        elif returncode == 1 and named != old:
            problems.append(f"exit 1, but the names hold {named}, not the old {old}")
        elif returncode not in (0, 1):
            problems.append(f"exit status {returncode}")
        return problems
    # Killed: up to three partial files, each a new fork (whole or in part)
    # or the old resource fork; the old resource fork is never lost unless
    # the new pair stands; the names hold the old files, the new ones, or
    # the new resource fork beside the old data fork.
    if len(partials) > 3:
        problems.append(f"{len(partials)} partial files left")
    # A new single copy has no name until it takes its own: nothing is left.
    if not has_fork and not old and partials:
        problems.append(f"a new copy killed left {sorted(partials)}")
    for name, content in partials.items():
        if not any(whole.startswith(content) for whole in (PROGRAM, RESOURCE, OLD_RESOURCE)):
            problems.append(f"{name} holds {content!r}")
    if named != new:
        if "G#060803r" in old and OLD_RESOURCE not in named.values() and OLD_RESOURCE not in partials.values():
            problems.append("the old resource fork is lost")
        if named.get("G#060803") not in (old.get("G#060803"), PROGRAM):
            problems.append(f"the data name holds {named.get('G#060803')!r}")
        if named.get("G#060803r") not in (old.get("G#060803r"), RESOURCE, None):
            problems.append(f"the resource name holds {named.get('G#060803r')!r}")
        if named.get("G#060803") == PROGRAM and has_fork:
            problems.append("the new data fork beside an old or no resource fork")
    return problems


def mount_fat_image(directory):
    """Mounts a new 32 MiB FAT image on directory/mnt through FUSE (no
    kernel module needed); the mount point, or Skip."""
    for tool in ("fusefat", "mkfs.vfat"):
        if shutil.which(tool) is None:
            raise Skip(f"needs {tool}")
    if not os.path.exists("/dev/fuse"):
        raise Skip("needs /dev/fuse")
    image, mount_point = os.path.join(directory, "fat.img"), os.path.join(directory, "mnt")
    with open(image, "wb") as f:
        f.truncate(32 * 1024 * 1024)
    subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
    os.makedirs(mount_point)
    if subprocess.run(["fusefat", "-o", "rw+", image, mount_point], capture_output=True).returncode != 0:
        raise Skip("fusefat cannot mount here")
    return mount_point


def pairs_on_fat(root, command, environment):
    """FAT has neither hard links nor unnamed files, nor a rename that
    refuses to replace: pairs placed there again and again end whole."""
    scratch = tempfile.mkdtemp(prefix="brimwell-fat-")
    problems = []
    try:
        mount_point = mount_fat_image(scratch)
        try:
            runs = [(bytes([number]) * 3000, bytes([number]) * 300) for number in (1, 2, 3)]
            for data, resource in runs:
                fill(mount_point, {"G": apple_single([(11, BIN_INFO), (2, resource), (1, data)])})
                run = subprocess.run(command, cwd=mount_point, env=environment, capture_output=True, timeout=60)
                left = contents_of(mount_point)
                expected = {"G#060803": data, "G#060803r": resource}
                if run.returncode != 0 or {n: c for n, c in left.items() if n != "G"} != expected:
                    problems.append(f"exit {run.returncode}, {run.stderr!r}: left {sorted(left)}, "
                                    f"data fork {left.get('G#060803', b'')[:1]!r}, "
                                    f"resource fork {left.get('G#060803r', b'')[:1]!r}")
            fill(mount_point, {"G": NO_FORK})
            run = subprocess.run(command, cwd=mount_point, env=environment, capture_output=True, timeout=60)
            if run.returncode != 0 or run.stderr != resource_fork_warning("G#060803").encode():
                problems.append(f"a copy without a fork: exit {run.returncode}, {run.stderr!r}")
            if contents_of(mount_point).get("G#060803") != PROGRAM:
                problems.append("a copy without a fork did not replace the data fork")
        finally:
            subprocess.run(["umount", mount_point], capture_output=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return problems


def placement_steps_signalled():
    """A check: SIGINT, SIGTERM and SIGHUP arriving at each system call of a
    placement (a pair over an old pair, a new pair, a copy over an old copy,
    a new copy), at its first, second and third call: the handlers wait
    until the files stand or are undone, so the names hold the old files or
    the new ones, never a mix, and no partial file is left."""
    def check(root, command, environment):
        problems = []
        starts = [("pair over an old pair", dict(OLD_PAIR, G=WRAPPED_PAIR)), ("new pair", {"G": WRAPPED_PAIR}),
                  ("copy over an old copy", {"G": NO_FORK, "G#060803": OLD_DATA}), ("new copy", {"G": NO_FORK})]
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            action = f"signal={signal.Signals(number).name[3:]}"
            for syscall in PLACEMENT_SYSCALLS:
                for what, files in starts:
                    work = os.path.join(root, "strace")
                    for when, run, left in runs_under_strace(syscall, action, command, work, files, environment):
                        has_fork = files["G"] == WRAPPED_PAIR
                        new = {"G#060803": PROGRAM, "G#060803r": RESOURCE} if has_fork else {"G#060803": PROGRAM}
                        old = {name: content for name, content in files.items() if name != "G"}
                        named = {name: content for name, content in left.items() if name.startswith("G#")}
                        partials = sorted(name for name in left if name.startswith("brimwell-"))
                        if named not in (new, old) or partials or run.returncode not in (0, 1, -number):
                            problems.append(f"{what}, {syscall} {action} at call {when}: exit {run.returncode}, "
                                            f"names {sorted(named)} "
                                            f"{'new' if named == new else 'old' if named == old else 'mixed'}, "
                                            f"partial files {partials}")
        return problems
    return check


CASES += [
    Case("placement_with_each_system_call_signalled_ends_with_the_new_files_or_the_old", ["G"],
         files={"G": WRAPPED_PAIR}, out=PAIR_RUN, after=NEW_PAIR, needs_root=True,
         check=placement_steps_signalled(), platforms=("posix",)),
    Case("placement_through_named_partial_files_signalled_ends_with_the_new_files_or_the_old", ["G"],
         files={"G": WRAPPED_PAIR}, out=PAIR_RUN, after=NEW_PAIR, needs_root=True, hide_fd_links=True,
         check=placement_steps_signalled(), platforms=("posix",)),
    Case("placement_with_each_system_call_failing_ends_with_the_new_files_or_the_old", ["G"],
         files={"G": WRAPPED_PAIR}, out=PAIR_RUN, after=NEW_PAIR, needs_root=True,
         check=placement_steps_under_strace(kill=False), platforms=("posix",)),
    Case("placement_killed_at_each_system_call_leaves_what_the_readme_says", ["G"],
         files={"G": WRAPPED_PAIR}, out=PAIR_RUN, after=NEW_PAIR, needs_root=True,
         check=placement_steps_under_strace(kill=True), platforms=("posix",)),
    Case("pairs_replaced_again_and_again_on_fat", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, check=pairs_on_fat, platforms=("posix",)),
]


# Faults a user meets that no other case shows.
def sysfs_file_shorter_than_measured(path):
    """Skip unless `path` (a sysfs file) reads as fewer bytes than stat says:
    an input that ends before its measured length, as one that shrinks
    while it is read."""
    def prepare(root):
        try:
            with open(path, "rb") as f:
                read = len(f.read())
        except OSError:
            raise Skip(f"cannot read {path}")
        if read >= os.stat(path).st_size:
            raise Skip(f"{path} reads as long as stat says")
    return prepare


SHORTER_THAN_MEASURED = "/sys/kernel/mm/transparent_hugepage/enabled"
ENDED_EARLY = "File ended before its measured length; it changed while it was read\n"


def read_of_the_input_failing(root, command, environment):
    """Each read of an AppleSingle input (its header, its entry table, its
    ProDOS file info, the data fork, the look past its end, the resource
    fork) failing with EIO: the run ends with exit 1 and the reason, and
    leaves the input alone in its directory."""
    problems = []
    reads = ("its header", "its entry table", "its ProDOS file info", "the data fork", "the look past the end",
             "the resource fork")
    work = os.path.join(root, "strace")
    for number, run, left in runs_under_strace("read", "error=EIO", command, work, {"G": WRAPPED_PAIR},
                                               environment, calls=range(1, len(reads) + 1)):
        if run.returncode != 1 or b"G: Input/output error\n" not in run.stderr or sorted(left) != ["G"]:
            problems.append(f"read of {reads[number - 1]} failing: exit {run.returncode}, {run.stderr!r}, "
                            f"left {sorted(left)}")
    return problems


def times_of_either_fork_failing(root, command, environment):
    """The times of the data fork (the first utimensat) or of the resource
    fork alone (the second) cannot be set: the pair is placed, and the run
    says that the time stamping failed."""
    problems = []
    work = os.path.join(root, "strace")
    for number, run, left in runs_under_strace("utimensat", "error=EPERM", command, work, {"G": WRAPPED_PAIR},
                                               environment, calls=(1, 2)):
        fork = ("data fork", "resource fork")[number - 1]
        if (run.returncode != 0 or b"Done!\nTimeStamping of G#060803 failed!\n" not in run.stdout
                or left != dict(NEW_PAIR, G=WRAPPED_PAIR)):
            problems.append(f"times of the {fork} failing: exit {run.returncode}, {run.stdout!r}, left {sorted(left)}")
    return problems


def readable_to_all(root):
    os.chmod(root, 0o755)


CASES += [
    # Both streams into one pipe, as make shows them: each warning right
    # after the line it follows.
    Case("warnings_keep_their_place_among_the_lines_in_one_stream", ["-tZZ", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO * 64}, streams_merged=True,
         out=lines("-t FileType zz",
                   "brimwell: warning: -tZZ: zz is not hex, so archivers will not read it as a file type",
                   "Infile  : HELLO.BIN", "+h  Strip Header!") + HELLO_64_WARNING.replace("-h +b", "-h -tzz")
         + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#zz0803", "Done!"),
         after={"HELLO.BIN#zz0803": (HELLO * 64)[4:]}),
    Case("single_copy_that_cannot_take_its_name_fails", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": b"the earlier copy"},
         prepare=immutable("HELLO.BIN#060803")[0], cleanup=immutable("HELLO.BIN#060803")[1],
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err="HELLO.BIN#060803: Operation not permitted\n", status=1, check=nothing_partial_left,
         platforms=("posix",)),
    # stat says 4096 bytes; some 30 can be read.
    Case("input_ending_before_its_measured_length_in_the_copy", ["-h", SHORTER_THAN_MEASURED],
         prepare=sysfs_file_shorter_than_measured(SHORTER_THAN_MEASURED),
         out=lines("-h Do Not Strip Header!", f"Infile  : {SHORTER_THAN_MEASURED}", "+n FileType f2 (NON)",
                   "+a Aux Type 0000", "Outfile : enabled#f20000"),
         err=f"{SHORTER_THAN_MEASURED}: {ENDED_EARLY}", status=1, check=nothing_partial_left, platforms=("posix",)),
    Case("input_ending_before_its_measured_length_in_the_header", [SHORTER_THAN_MEASURED],
         prepare=sysfs_file_shorter_than_measured(SHORTER_THAN_MEASURED),
         out=lines(f"Infile  : {SHORTER_THAN_MEASURED}"),
         err=f"{SHORTER_THAN_MEASURED}: {ENDED_EARLY}", status=1, platforms=("posix",)),
    Case("a_failed_read_anywhere_in_the_input_fails_the_run", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, check=read_of_the_input_failing, platforms=("posix",)),
    Case("times_of_the_resource_fork_alone_failing_are_reported", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, check=times_of_either_fork_failing, platforms=("posix",)),
    Case("standard_input_closed_alone_is_a_normal_run", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, closed=(0,),
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("standard_output_into_a_pipe_without_a_reader_is_a_write_error", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO}, stdout_reader_gone=True, err="brimwell: write error: Broken pipe\n", status=1,
         after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("sighup_ignored_at_start_stays_ignored_in_mid_copy", ["BIG"], files=BIG_INPUT, signal=signal.SIGHUP,
         ignored_signals=(signal.SIGHUP,), out=converted("BIG", "BIG#064000", aux="4000"),
         err=BIG_WARNINGS, after={"BIG#064000": Large(BIG_SIZE - 4, head=b"\xA9", tail=b"\x60")},
         check=nothing_partial_left, platforms=("posix",)),
    # As a user who is not root, whom the system refuses.
    Case("input_the_user_cannot_read", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, modes={"HELLO.BIN": 0},
         prepare=world_writable, as_nobody=True, out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS,
         err="HELLO.BIN: Permission denied\n", status=1, platforms=("posix",)),
    Case("directory_the_user_cannot_write", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, prepare=readable_to_all,
         as_nobody=True, out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Permission denied\n", status=1, platforms=("posix",)),
]


# The copy checked against the Apple II: each warning where it belongs,
# and the clean runs beside them silent.
def headered(address, length, fill=0xEA):
    """A program of `length` bytes behind a DOS header that fits it."""
    return bytes([address & 0xFF, address >> 8, length & 0xFF, length >> 8]) + bytes([fill]) * length


def sys_run(infile, output, aux):
    return lines("+s FileType ff") + converted(infile, output, aux=aux, defaults=lines("+h  Strip Header!"))


def dos_3_3_name_warning(input_name, stored, suggestion):
    return (f'{input_name}: warning: "{stored}" is not a DOS 3.3 name (1 to 30 characters, the first at @ or above, '
            f"no comma), so DOS 3.3 cannot name the file; rename the input, e.g. to {suggestion}\n")


def sys_too_large(input_name, length):
    return (f"{input_name}: warning: a system program of {length} bytes does not start at boot: the ProDOS 8 boot "
            "loader (1.9 and later) takes at most 40703 bytes ($2000-$BEFE) and otherwise says ** System program too "
            "large **; make it smaller, or have it load the rest itself\n")


def sys_given(input_name, address):
    return (f"{input_name}: warning: ProDOS starts every system program (FF) at $2000, whatever its aux type, so a "
            f"program built for ${address}, as -a says, will crash; assemble it for $2000 and tag it -a2000, or tag "
            "it as a BIN with +b\n")


def no_load_address(input_name):
    return (f"{input_name}: warning: the copy has no load address (aux type 0000), so BRUN would load it at $0000; "
            "give its load address with -a, as in -a0803, or -a0000 if a program of its own loads it\n")


def kept_header(input_name, address):
    return (f"{input_name}: warning: the copy keeps the file's 4-byte DOS 3.3 header (load address ${address}) in "
            "front of the code, where the Apple II will run it as code; leave out -h to take it off\n")


DOS_TEXT_RUN = lines("+d FileType 04", "   No Header. Convert to DOS 3.3 Text!")
PICTURE = headered(0x2000, 8192, fill=0x00)
CASES += [
    Case(f"name_{what}_warned", [name], files={name: HELLO}, out=converted(name, f"{name}#060803"),
         after={f"{name}#060803": CODE}, err=not_a_prodos_name(name, name, suggestion))
    for what, name, suggestion in (
        ("with_an_underscore", "hello_world.bin", "hello.world.bin"),
        ("with_a_dash", "title-screen.hgr", "title.s..en.hgr"),
        ("with_a_digit_first", "1HELLO", "X1HELLO"),
        ("past_15_characters", "ADVENTURE.PART.ONE", "ADVENTU..RT.ONE"),
        ("with_a_percent_escape", "%41B", "X.41B"))
] + [
    Case(f"prodos_name_{what}_passes", [name], files={name: HELLO}, out=converted(name, f"{name}#060803"),
         after={f"{name}#060803": CODE})
    for what, name in (("in_lowercase", "a.out"), ("of_15_characters", "ADVENTURE.PART1"), ("of_one_letter", "Z"))
] + [
    Case("system_program_at_2000_passes", ["+s", "game.system"], files={"game.system": headered(0x2000, 300)},
         out=sys_run("game.system", "game.system#ff2000", "2000"), after={"game.system#ff2000": bytes([0xEA]) * 300}),
    Case("system_program_built_for_0803_warned", ["+s", "START"], files={"START": HELLO},
         out=sys_run("START", "START#ff0803", "0803"), after={"START#ff0803": CODE}, err=sys_built_for("START", "0803")),
    Case("system_program_from_an_apple_single_bin_warned", ["+s", "G"], files={"G": NO_FORK},
         out=lines("+s FileType ff") + wrapped_run("G", "G#ff0803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         after={"G#ff0803": PROGRAM}, err=sys_built_for("G", "0803")),
    Case("system_program_of_40703_bytes_passes", ["+s", "BIG.SYSTEM"], files={"BIG.SYSTEM": headered(0x2000, 40703)},
         out=sys_run("BIG.SYSTEM", "BIG.SYSTEM#ff2000", "2000"), after={"BIG.SYSTEM#ff2000": bytes([0xEA]) * 40703}),
    Case("system_program_of_40704_bytes_warned", ["+s", "BIG.SYSTEM"], files={"BIG.SYSTEM": headered(0x2000, 40704)},
         out=sys_run("BIG.SYSTEM", "BIG.SYSTEM#ff2000", "2000"), after={"BIG.SYSTEM#ff2000": bytes([0xEA]) * 40704},
         err=sys_too_large("BIG.SYSTEM", 40704)),
    # A raw program tagged by hand: no header, so no load address to doubt.
    Case("raw_system_program_tagged_by_hand_passes", ["-h", "+s", "-a2000", "RAW.SYSTEM"],
         files={"RAW.SYSTEM": CODE},
         out=lines("-h Do Not Strip Header!", "+s FileType ff", "-a Aux Type 2000", "Infile  : RAW.SYSTEM",
                   "Outfile : RAW.SYSTEM#ff2000", "Done!"), after={"RAW.SYSTEM#ff2000": CODE}),
    Case("bin_reaching_the_global_page_warned", ["BIG.BIN"], files={"BIG.BIN": headered(0x0803, 48000)},
         out=converted("BIG.BIN", "BIG.BIN#060803"), after={"BIG.BIN#060803": bytes([0xEA]) * 48000},
         err=beyond_bload("BIG.BIN", 48000, "0803", "C382", ", ".join(
             [HIMEM, BASIC_SYSTEM, BASIC_BUFFERS, BASIC_GLOBALS, PRODOS_GLOBALS, ROM]))),
    Case("bin_below_0200_warned", ["LOW.BIN"], files={"LOW.BIN": headered(0x0100, 16)},
         out=converted("LOW.BIN", "LOW.BIN#060100", aux="0100"), after={"LOW.BIN#060100": bytes([0xEA]) * 16},
         err=beyond_bload("LOW.BIN", 16, "0100", "010F", ZERO_PAGE)),
    Case("bin_on_basic_system_s_global_page_warned", ["TOP.BIN"], files={"TOP.BIN": headered(0xBE00, 256)},
         out=converted("TOP.BIN", "TOP.BIN#06be00", aux="be00"), after={"TOP.BIN#06be00": bytes([0xEA]) * 256},
         err=beyond_bload("TOP.BIN", 256, "BE00", "BEFF", BASIC_GLOBALS)),
    Case("data_file_at_aux_0000_passes", ["-a0000", "DATA.BIN"], files={"DATA.BIN": headered(0x0803, 48000)},
         out=lines("-a Aux Type 0000", "Infile  : DATA.BIN") + BIN_DEFAULTS
         + lines("Outfile : DATA.BIN#060000", "Done!"), after={"DATA.BIN#060000": bytes([0xEA]) * 48000}),
] + [
    Case(f"picture_at_{address:04x}_passes", ["PIC"], files={"PIC": headered(address, 8192, fill=0x00)},
         out=converted("PIC", f"PIC#06{address:04x}", aux=f"{address:04x}"),
         after={f"PIC#06{address:04x}": bytes(8192)})
    for address in (0x2000, 0x4000)
] + [
    Case("header_kept_with_h_warned", ["-h", "+b", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "Infile  : HELLO.BIN", "+a Aux Type 0000",
                   "Outfile : HELLO.BIN#060000", "Done!"), after={"HELLO.BIN#060000": HELLO},
         err=no_load_address("HELLO.BIN") + kept_header("HELLO.BIN", "0803")),
    Case("raw_program_kept_whole_with_h_passes", ["-h", "+b", "-a0803", "RAW"], files={"RAW": CODE},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "-a Aux Type 0803", "Infile  : RAW",
                   "Outfile : RAW#060803", "Done!"), after={"RAW#060803": CODE}),
    Case("header_kept_under_non_passes", ["+n", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+n FileType f2 (NON)", "   Header if any remains intact!", "Infile  : HELLO.BIN",
                   "+a Aux Type 0000", "Outfile : HELLO.BIN#f20000", "Done!"), after={"HELLO.BIN#f20000": HELLO}),
    # DOS 3.3 names for DOS 3.3 text, in place of the ProDOS rule.
    Case("dos_3_3_text_with_a_comma_in_its_name_warned", ["+d", "MY,TEXT"], files={"MY,TEXT": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : MY,TEXT", "+a Aux Type 0000", "Outfile : MY,TEXT#040000", "Done!"),
         after={"MY,TEXT#040000": b"\xC8\xC9\x8D"}, err=dos_3_3_name_warning("MY,TEXT", "MY,TEXT", "MY.TEXT"),
         platforms=("posix",)),
    Case("dos_3_3_text_named_past_the_prodos_rule_passes", ["+d", "my notes_1.txt"],
         files={"my notes_1.txt": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : my notes_1.txt", "+a Aux Type 0000", "Outfile : my notes_1.txt#040000",
                                  "Done!"),
         after={"my notes_1.txt#040000": b"\xC8\xC9\x8D"}),
    Case("dos_3_3_text_with_a_digit_first_warned", ["+d", "1.TXT"], files={"1.TXT": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : 1.TXT", "+a Aux Type 0000", "Outfile : 1.TXT#040000", "Done!"),
         after={"1.TXT#040000": b"\xC8\xC9\x8D"}, err=dos_3_3_name_warning("1.TXT", "1.TXT", "X1.TXT")),
    # Six characters after the last '#' that are no tag.
    Case("name_that_only_looks_tagged_warned", ["GAME#V2.BIN"], files={"GAME#V2.BIN": HELLO},
         out=lines("Skipping GAME#V2.BIN. Attribute Flags already exist!"), status=1,
         err="GAME#V2.BIN: warning: the name only looks tagged: six characters follow its last '#', but \"V2.BIN\" "
             "is no type and aux type; rename the file without that '#' (cadius would also cut the name at its "
             "first '#')\n"),
    # --strict: the first warning ends the run, before anything is placed.
    Case("strict_stops_at_a_name_warning_and_keeps_the_old_copy", ["--strict", "hello_world.bin"],
         files={"hello_world.bin": HELLO, "hello_world.bin#060803": b"the old copy"},
         out=lines("Infile  : hello_world.bin") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err=not_a_prodos_name("hello_world.bin", "hello_world.bin", "hello.world.bin") + STRICT_STOP, status=1,
         check=nothing_partial_left),
    Case("strict_stops_at_an_option_warning", ["-t6", "--strict", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         err=f"brimwell: warning: -t6 ignored: {FILE_TYPE_ADVICE}\n" + STRICT_STOP, status=1),
    Case("strict_stops_at_a_header_warning", ["HELLO.BIN", "--strict"], files={"HELLO.BIN": HELLO * 2},
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS, err="HELLO.BIN: warning: the file holds 2 segments, each with its own 4-byte header; the copy keeps the later "
             "headers in the program. Have the assembler write one image (dasm -f3, then -h +b -a0803; 64tass "
             "--apple-ii)\n" + STRICT_STOP,
         status=1),
    Case("strict_stops_at_a_resource_fork_from_before", ["--strict", "G"],
         files={"G": NO_FORK, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE},
         out=lines("Infile  : G", "AppleSingle: FileType 06, Aux Type 0803", "+h  Strip Header!", "+a Aux Type 0803",
                   "Outfile : G#060803"),
         err=resource_fork_warning("G#060803") + STRICT_STOP, status=1, check=nothing_partial_left),
    Case("strict_changes_nothing_in_a_clean_run", ["--STRICT", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
]


def prodos_text(data):
    """`data` as ProDOS text: bit 7 cleared, CR LF and LF made CR."""
    cleared = bytes(byte & 0x7F for byte in data)
    return cleared.replace(b"\r\n", b"\r").replace(b"\n", b"\r")


def text_run(option, name, notice):
    return lines(f"{option} FileType 04", notice, f"Infile  : {name}", "+a Aux Type 0000", f"Outfile : {name}#040000",
                 "Done!")


def not_ascii(name, count, first, dos_3_3=False, utf_8=True):
    effect = ("DOS 3.3 text sets bit 7 of every byte, so each comes out as the ASCII character $80 below it"
              if dos_3_3 else "the copy clears bit 7 of each, so each comes out as the ASCII character $80 below it")
    bytes_are = "byte of the text is" if count == 1 else "bytes of the text are"
    return (f"{name}: warning: {count} {bytes_are} not 7-bit ASCII ({'UTF-8, ' if utf_8 else ''}the first at offset "
            f"{first}), and {effect}{' (e acute, C3 A9, shows as ' + chr(34) + 'C)' + chr(34) + ')' if utf_8 else ''}"
            f"; convert the text to ASCII first, as with iconv -f {'UTF-8' if utf_8 else 'LATIN1'} -t ASCII//TRANSLIT "
            "(on Windows, PowerShell's Set-Content -Encoding ascii)\n")


CAFE = "café “ok”\n".encode()
BOM_TEXT = b"\xEF\xBB\xBFHI\r\n"
PRODOS_NOTICE = "   No Header. Convert to ProDOS Text!"
DOS_NOTICE = "   No Header. Convert to DOS 3.3 Text!"
LF_TEXT = b"10 PRINT\n20 END\n"
CASES += [
    Case("text_not_ascii_warned", ["+t", "CAFE.TXT"], files={"CAFE.TXT": CAFE},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE), after={"CAFE.TXT#040000": prodos_text(CAFE)},
         err=not_ascii("CAFE.TXT", 8, 3)),
    # Of the $80 in each quotation mark, DOS 3.3 text makes $00.
    Case("dos_3_3_text_not_ascii_and_with_nul_warned", ["+d", "CAFE.TXT"], files={"CAFE.TXT": CAFE},
         out=text_run("+d", "CAFE.TXT", DOS_NOTICE),
         after={"CAFE.TXT#040000": bytes(byte | 0x80 if byte else 0 for byte in prodos_text(CAFE))},
         err=not_ascii("CAFE.TXT", 8, 3, dos_3_3=True) + "CAFE.TXT: warning: the copy holds $00 bytes (from a $00 or $80 in the "
             "text, the first at offset 7), and DOS 3.3 reads a text file only up to its first $00; remove them from "
             "the text\n"),
    Case("text_with_a_byte_order_mark_warned", ["+t", "BOM.TXT"], files={"BOM.TXT": BOM_TEXT},
         out=text_run("+t", "BOM.TXT", PRODOS_NOTICE), after={"BOM.TXT#040000": prodos_text(BOM_TEXT)},
         err="BOM.TXT: warning: the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" "
             "at the start of the copy; save the text without one\n"),
    Case("plain_ascii_text_passes", ["+d", "PLAIN.TXT"], files={"PLAIN.TXT": b"HELLO, APPLE\r\n"},
         out=text_run("+d", "PLAIN.TXT", DOS_NOTICE),
         after={"PLAIN.TXT#040000": bytes(byte | 0x80 for byte in prodos_text(b"HELLO, APPLE\r\n"))}),
    Case("text_type_over_line_feeds_warned", ["-h", "-t04", "PROG.BAS"], files={"PROG.BAS": LF_TEXT},
         out=lines("-h Do Not Strip Header!", "-t FileType 04", "Infile  : PROG.BAS", "+a Aux Type 0000",
                   "Outfile : PROG.BAS#040000", "Done!"), after={"PROG.BAS#040000": LF_TEXT},
         err="PROG.BAS: warning: the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text "
             "ends them with CR; give +t to convert them\n"),
    Case("text_type_over_carriage_returns_passes", ["-h", "-t04", "PROG.BAS"], files={"PROG.BAS": b"10 END\r"},
         out=lines("-h Do Not Strip Header!", "-t FileType 04", "Infile  : PROG.BAS", "+a Aux Type 0000",
                   "Outfile : PROG.BAS#040000", "Done!"), after={"PROG.BAS#040000": b"10 END\r"}),
    Case("apple_single_text_over_line_feeds_warned", ["T"],
         files={"T": apple_single([(11, prodos_info(0x04, 0)), (1, LF_TEXT)])},
         out=wrapped_run("T", "T#040000", "AppleSingle: FileType 04, Aux Type 0000", "0000"),
         after={"T#040000": LF_TEXT}, err="T: warning: the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text ends them with "
             "CR; give +t to convert them\n"),
    Case("strict_stops_at_a_text_warning_found_in_the_transfer", ["--strict", "+t", "CAFE.TXT"],
         files={"CAFE.TXT": CAFE, "CAFE.TXT#040000": b"the old copy"},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE).replace("Done!\n", ""),
         err=not_ascii("CAFE.TXT", 8, 3) + STRICT_STOP, status=1, check=nothing_partial_left),
]

# The advice after a header that does not fit keeps the type (and an aux
# type) the run was given.
RAW_AT_2000 = bytes([0xA9, 0xC1, 0x20, 0xED, 0xFD, 0x60])
CASES += [
    Case("header_advice_keeps_a_system_type", ["+s", "START.SYS"], files={"START.SYS": RAW_AT_2000},
         out=sys_run("START.SYS", "START.SYS#ffc1a9", "c1a9"), after={"START.SYS#ffc1a9": RAW_AT_2000[4:]},
         err=header_doubt("START.SYS", 60704, 2, "-h +s -a2000")),
    Case("header_advice_keeps_an_aux_type_given", ["+p", "-a0c00", "P"], files={"P": RAW_AT_2000},
         out=lines("+p FileType f8", "-a Aux Type 0c00", "Infile  : P", "+h  Strip Header!", "Outfile : P#f80c00",
                   "Done!"), after={"P#f80c00": RAW_AT_2000[4:]},
         err=header_doubt("P", 60704, 2, "-h +p -a0c00")),
]

# Where BRUN and BLOAD under BASIC.SYSTEM load a BIN: within $0200-$03FF or
# $0800-$95FF, at each edge of those ranges, with what a load outside
# overlaps.
def bin_at(address, length):
    """A default run over a BIN of `length` bytes behind a header for `address`."""
    aux = f"{address:04x}"
    return dict(files={"P": headered(address, length)}, out=converted("P", f"P#06{aux}", aux=aux),
                after={f"P#06{aux}": bytes([0xEA]) * length})


CASES += [
    Case(f"bin_{what}_passes", ["P"], **bin_at(address, length))
    for what, address, length in (
        ("of_64_bytes_at_0300", 0x0300, 64),
        ("from_0200_to_03ff", 0x0200, 512),
        ("from_0800", 0x0800, 256),
        ("from_0803_to_95ff", 0x0803, 36349),
        ("picture_at_4000", 0x4000, 8192))
] + [
    Case(f"bin_{what}_warned", ["P"], err=beyond_bload("P", length, f"{address:04X}", last, overlaps, refused),
         **bin_at(address, length))
    for what, address, length, last, overlaps, refused in (
        ("ending_at_0400", 0x0300, 257, "0400", TEXT_PAGE, True),
        ("of_a_text_screen_at_0400", 0x0400, 1024, "07FF", TEXT_PAGE, True),
        ("ending_at_07ff", 0x0700, 256, "07FF", TEXT_PAGE, True),
        ("from_0200_over_the_text_page", 0x0200, 2048, "09FF", TEXT_PAGE, True),
        ("at_6000_ending_at_9600", 0x6000, 13825, "9600", HIMEM, True),
        ("at_a000", 0xA000, 512, "A1FF", BASIC_SYSTEM, True),
        ("in_basic_system_s_buffers", 0xBA00, 512, "BBFF", BASIC_BUFFERS, False),
        ("at_0000_from_its_header", 0x0000, 16, "000F", ZERO_PAGE, True),
        ("from_01ff", 0x01FF, 2, "0200", ZERO_PAGE, True))
] + [
    # 0000 is the user's word that a program of its own loads the file
    # (given with -a, or in the file's own ProDOS info), but not when a
    # run kept the file whole and gave it nothing.
    Case("bin_kept_whole_without_an_address_warned", ["-h", "+b", "RAW"], files={"RAW": CODE},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "Infile  : RAW", "+a Aux Type 0000",
                   "Outfile : RAW#060000", "Done!"), after={"RAW#060000": CODE}, err=no_load_address("RAW")),
    Case("bin_kept_whole_at_0000_given_passes", ["-h", "+b", "-a0000", "RAW"], files={"RAW": CODE},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "-a Aux Type 0000", "Infile  : RAW",
                   "Outfile : RAW#060000", "Done!"), after={"RAW#060000": CODE}),
    Case("apple_single_bin_at_0000_passes", ["G"],
         files={"G": apple_single([(11, prodos_info(0x06, 0x0000)), (1, PROGRAM)])},
         out=wrapped_run("G", "G#060000", "AppleSingle: FileType 06, Aux Type 0000", "0000"), after={"G#060000": PROGRAM}),
    Case("strict_stops_at_a_bin_that_bload_refuses", ["--strict", "P"], files={"P": headered(0x0400, 1024)},
         out=lines("Infile  : P") + BIN_DEFAULTS + lines("+a Aux Type 0400"),
         err=beyond_bload("P", 1024, "0400", "07FF", TEXT_PAGE) + STRICT_STOP, status=1),
    # A raw system program runs at $2000, whatever -a says.
    Case("raw_system_program_given_0803_warned", ["-h", "+s", "-a0803", "RAW.SYSTEM"], files={"RAW.SYSTEM": CODE},
         out=lines("-h Do Not Strip Header!", "+s FileType ff", "-a Aux Type 0803", "Infile  : RAW.SYSTEM",
                   "Outfile : RAW.SYSTEM#ff0803", "Done!"), after={"RAW.SYSTEM#ff0803": CODE},
         err=sys_given("RAW.SYSTEM", "0803")),
    Case("raw_system_program_given_0000_passes", ["-h", "+s", "-a0000", "RAW.SYSTEM"], files={"RAW.SYSTEM": CODE},
         out=lines("-h Do Not Strip Header!", "+s FileType ff", "-a Aux Type 0000", "Infile  : RAW.SYSTEM",
                   "Outfile : RAW.SYSTEM#ff0000", "Done!"), after={"RAW.SYSTEM#ff0000": CODE}),
    Case("apple_single_system_program_at_aux_0000_passes", ["G"],
         files={"G": apple_single([(11, prodos_info(0xFF, 0x0000)), (1, PROGRAM)])},
         out=wrapped_run("G", "G#ff0000", "AppleSingle: FileType ff, Aux Type 0000", "0000"), after={"G#ff0000": PROGRAM}),
    # A 2-byte load address (ACME cbm) at $0803: its advice comes first.
    Case("two_byte_origin_advice_comes_first", ["CBM"], files={"CBM": bytes([0x03, 0x08]) + RAW_AT_2000},
         out=converted("CBM", "CBM#060803"), after={"CBM#060803": RAW_AT_2000[2:]},
         err=header_doubt("CBM", 0xC1A9, 4, origin_first=True)),
    Case("header_advice_for_a_text_type_names_no_load_address", ["-t04", "NOTES"], files={"NOTES": b"HELLO\r"},
         out=lines("-t FileType 04", "Infile  : NOTES", "+h  Strip Header!", "+a Aux Type 4548",
                   "Outfile : NOTES#044548", "Done!"), after={"NOTES#044548": b"O\r"},
         err="NOTES: warning: the header gives a length of 19532 but 2 bytes follow; a text has no header and no load "
             "address: give +t to convert it, or -h -t04 to copy it as it is\n"),
    # An AppleSingle file cut inside its version is still AppleSingle.
    Case("apple_single_cut_inside_its_version_is_damaged", ["D"], files={"D": bytes([0, 5, 0x16, 0, 0, 2, 0])},
         out=lines("Infile  : D"), err=damaged("it ends before its count of entries"), status=1),
]

# What each text conversion does to bytes that are not ASCII, and the text
# an Apple II saved, whose bit 7 +t exists to clear.
APPLE_II_TEXT = bytes(byte | 0x80 for byte in b'10 PRINT "HELLO WORLD"\r')
LATIN_1_TEXT = b"caf\xe9\r"
CASES += [
    Case(f"apple_ii_text_under_{option[1]}_passes", [option, "HI.TXT"], files={"HI.TXT": APPLE_II_TEXT},
         out=text_run(option, "HI.TXT", notice), after={"HI.TXT#040000": converted_text})
    for option, notice, converted_text in (
        ("+t", PRODOS_NOTICE, prodos_text(APPLE_II_TEXT)), ("+d", DOS_NOTICE, APPLE_II_TEXT))
] + [
    Case("latin_1_text_warned_without_utf_8", ["+t", "CAFE.TXT"], files={"CAFE.TXT": LATIN_1_TEXT},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE), after={"CAFE.TXT#040000": prodos_text(LATIN_1_TEXT)},
         err=not_ascii("CAFE.TXT", 1, 3, utf_8=False)),
    Case("byte_order_mark_alone_named_once", ["+t", "EMPTY.TXT"], files={"EMPTY.TXT": b"\xEF\xBB\xBF"},
         out=text_run("+t", "EMPTY.TXT", PRODOS_NOTICE), after={"EMPTY.TXT#040000": b"o;?"},
         err="EMPTY.TXT: warning: the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" "
             "at the start of the copy; save the text without one\n"),
]


# ---- Taking turns: one turn for single copies and pairs, for root and
# other users, shown by holding a run inside its turn (a strace delay on the
# flock that took it) rather than by hoping that runs collide.

def no_turn_warning(directory, reason):
    return (f"{directory}: warning: no turn at placing files here could be had ({reason}), so runs at once could "
            "mix their files; this run checks its own once placed\n")


WAITING = re.compile(r"^(.*): waiting for the turn to place files here(?:, held by process \d+ \(([^)]*)\))?; the "
                     r"run waits as long as it is held \(Ctrl-C ends it\)\n$")
NOT_REGULAR = "brimwell-lock.tmp: not a regular file, so it cannot serve as the lock"


def pair_input(data, resource):
    return apple_single([(11, BIN_INFO), (2, resource), (1, data)])


def single_input(data):
    return apple_single([(11, BIN_INFO), (1, data)])


def user_of(as_nobody):
    return {"user": NOBODY_ID, "group": NOBODY_ID, "extra_groups": []} if as_nobody else {}


def start_held(command, work, environment, when, user=None, delay_us=2_000_000):
    """Starts `command` in `work` under strace, its `when`-th flock (the
    tool's own) returning only after `delay_us`: the run holds the lock
    that flock took for that long."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    # Neither the loader nor a sanitizer's runtime calls flock: every call
    # counted is the tool's.
    traced = ["strace", "-o", "/dev/null", "-e", "trace=flock", "-e",
              f"inject=flock:delay_exit={delay_us}:when={when}"] + command
    environment = traced_environment(environment)
    return subprocess.Popen(traced, cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            **(user or {}))


def wait_until_locked(path, deadline_s=20):
    """Waits until something holds an exclusive flock on `path`; whether it did."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except FileNotFoundError:
            time.sleep(0.005)
            continue
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.flock(descriptor, fcntl.LOCK_UN)
        except BlockingIOError:
            return True
        finally:
            os.close(descriptor)
        time.sleep(0.005)
    return False


def judge_waiting_run(run, stderr, work, held_name, problems):
    if run.returncode != 0:
        problems.append(f"the waiting run failed: {stderr!r}")
    match = WAITING.match(stderr.decode(errors="replace").replace("\r\n", "\n"))
    if not match:
        problems.append(f"the waiting run did not say once that it waits, and for what: {stderr!r}")
    elif (work is not None and match.group(1) != work) or (held_name is not None and not (match.group(2) or "").startswith(held_name)):
        problems.append(f"the waiting run named {match.group(1)!r} and {match.group(2)!r}")


def single_copy_holds_the_turn_of_a_pair(root, command, environment):
    """A single copy S held inside its turn: the directory is locked, and a
    pair run G that comes meanwhile waits, says so, and places its pair
    after S, so that both forks are G's."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "s"), {"S": single_input(b"DS1." * 64)})
    fill(os.path.join(root, "g"), {"S": pair_input(b"DP2." * 64, b"RP2." * 16)})
    problems = []
    held = start_held(command[:-1] + ["../s/S"], work, environment, when=1)
    try:
        if not wait_until_locked(work):
            return ["the single copy never held the directory's lock"]
        pair = subprocess.run(command[:-1] + ["../g/S"], cwd=work, env=environment, capture_output=True, timeout=60)
    finally:
        _, held_err = held.communicate(timeout=60)
    if held.returncode != 0 or held_err:
        problems.append(f"the held single copy: exit {held.returncode}, {held_err!r}")
    judge_waiting_run(pair, pair.stderr, work, "brimwell", problems)
    left = contents_of(work)
    if left.get("S#060803", b"")[:4] != b"DP2." or left.get("S#060803r", b"")[:4] != b"RP2.":
        problems.append(f"the forks are {left.get('S#060803', b'')[:4]!r} and {left.get('S#060803r', b'')[:4]!r}")
    return problems


def root_holds_the_lock_file_of_an_unreadable_directory(root, command, environment):
    """In a directory of mode 0333, root (who can open it) and nobody (who
    cannot) take the same turn: root, held inside it, holds the lock file
    too, and a run of nobody's waits for it."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
    fill(os.path.join(root, "b"), {"G": pair_input(b"DP2." * 64, b"RP2." * 16)})
    for directory in ("a", "b"):
        os.chmod(os.path.join(root, directory), 0o755)
    os.chmod(root, 0o755)
    os.chmod(work, 0o333)
    problems = []
    # The second flock: the directory's first, then the lock file's.
    held = start_held(command[:-1] + ["../a/G"], work, environment, when=2)
    try:
        if not wait_until_locked(os.path.join(work, "brimwell-lock.tmp")):
            return ["root never held the lock file of a directory others cannot read"]
        other = subprocess.run(command[:-1] + ["../b/G"], cwd=work, env=environment, capture_output=True,
                               timeout=60, **user_of(True))
    finally:
        _, held_err = held.communicate(timeout=60)
    if held.returncode != 0 or held_err:
        problems.append(f"root's run: exit {held.returncode}, {held_err!r}")
    judge_waiting_run(other, other.stderr, work, "brimwell", problems)
    left = contents_of(work)
    if left.get("G#060803", b"")[:4] != b"DP2." or left.get("G#060803r", b"")[:4] != b"RP2.":
        problems.append(f"the forks are {left.get('G#060803', b'')[:4]!r} and {left.get('G#060803r', b'')[:4]!r}")
    if "brimwell-lock.tmp" in left:
        problems.append("the lock file was left behind")
    return problems


def waiting_on_a_lock_file_replaced(root, command, environment):
    """A run waiting on the lock file of a 0333 directory, whose lock file is
    then replaced by a new one that another process locks, keeps waiting
    (the turn is the new file's), and places its pair once that is free."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    os.chmod(root, 0o755)
    os.chown(work, NOBODY_ID, NOBODY_ID)
    os.chmod(work, 0o333)
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    old = os.open(lock_path, os.O_RDONLY | os.O_CREAT, 0o666)
    os.chmod(lock_path, 0o666)
    fcntl.flock(old, fcntl.LOCK_EX)
    new = None
    problems = []
    run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           **user_of(True))
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and run.poll() is None and not in_flock(run.pid):
            time.sleep(0.005)
        os.unlink(lock_path)
        new = os.open(lock_path, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o666)
        fcntl.flock(new, fcntl.LOCK_EX)
        os.close(old)
        old = None
        time.sleep(0.5)
        if run.poll() is not None or os.path.exists(os.path.join(work, "G#060803")):
            problems.append("the run placed its pair while another process held the new lock file")
    finally:
        for descriptor in (old, new):
            if descriptor is not None:
                os.close(descriptor)
    _, stderr = run.communicate(timeout=60)
    if run.returncode != 0:
        problems.append(f"exit {run.returncode}: {stderr!r}")
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


def in_flock(pid):
    """Whether process `pid` waits in the flock system call."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    return bool(fields) and fields[0] in FLOCK_SYSCALLS


def lock_file(kind):
    """A brimwell-lock.tmp that no run can use, for a directory of mode 0333."""
    return {"fifo": Fifo(), "directory": Dir(), "link": Symlink("/etc/passwd"), "private": b""}[kind]


CASES += [
    Case("single_copy_takes_the_turn_that_a_pair_waits_for", ["S"], files={"S": NO_FORK},
         out=wrapped_run("S", "S#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         after={"S#060803": PROGRAM}, needs_root=True, check=single_copy_holds_the_turn_of_a_pair,
         platforms=("posix",)),
    Case("root_and_other_users_take_one_turn_in_a_directory_they_cannot_read", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, needs_root=True, others_reach=True, check=root_holds_the_lock_file_of_an_unreadable_directory,
         platforms=("posix",)),
    Case("run_waiting_on_a_lock_file_that_is_replaced_keeps_waiting", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, needs_root=True, others_reach=True, check=waiting_on_a_lock_file_replaced,
         platforms=("posix",)),
] + [
    # A lock file no run can use gives no turn: the run says so, places its
    # copy, checks it, and leaves the lock file as it found it.
    Case(f"lock_file_that_is_{kind}_gives_no_turn_and_says_so", ["G"],
         files={"G": WRAPPED_PAIR, "brimwell-lock.tmp": lock_file(kind)}, modes=modes,
         prepare=unreadable_directory, as_nobody=True, out=PAIR_RUN, after=NEW_PAIR,
         err=lambda root, reason=reason: no_turn_warning(root, reason), platforms=("posix",))
    for kind, modes, reason in (
        ("fifo", {}, NOT_REGULAR), ("directory", {}, NOT_REGULAR),
        ("link", {}, "brimwell-lock.tmp: Too many levels of symbolic links"),
        ("private", {"brimwell-lock.tmp": 0o600}, "brimwell-lock.tmp: Permission denied"))
] + [
    Case("strict_stops_where_no_turn_can_be_had", ["--strict", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "brimwell-lock.tmp": Fifo()}, prepare=unreadable_directory, as_nobody=True,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=lambda root: no_turn_warning(root, NOT_REGULAR) + STRICT_STOP, status=1,
         check=lambda root, *_: [f"partial file {name!r} left behind" for name in os.listdir(root)
                                 if name.startswith("brimwell-partial-")],
         platforms=("posix",)),
]


def every_flock_failing(root, command, environment):
    """Every flock refused (ENOLCK, a file system without locks), as root
    in a directory it may read and as nobody in one of mode 0333: no turn,
    said so; the pair is placed and checked, and no lock file is left."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    problems = []
    for as_nobody, reason in ((False, "the lock on the directory: No locks available"),
                              (True, "brimwell-lock.tmp: No locks available")):
        work = os.path.join(root, "nobody" if as_nobody else "root")
        fill(work, {"G": WRAPPED_PAIR})
        os.chmod(root, 0o755)
        if as_nobody:
            os.chown(work, NOBODY_ID, NOBODY_ID)
            os.chmod(work, 0o333)
        traced = ["strace", "-f", "-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"] + command
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                             **user_of(as_nobody))
        expected = no_turn_warning(work, reason).encode()
        if run.returncode != 0 or run.stderr != expected:
            problems.append(f"{work}: exit {run.returncode}, {run.stderr!r}, expected {expected!r}")
        left = contents_of(work)
        if {name: left[name] for name in left if name != "G"} != NEW_PAIR:
            problems.append(f"{work}: left {sorted(left)}")
    return problems


def pair_without_a_turn_overtaken(root, command, environment):
    """Two pair runs where no turn can be had (the lock file is a FIFO in a
    0333 directory), the first held just before it places its data fork
    while the second places its whole pair: the first then finds its
    resource fork replaced, and fails saying so. Never a mixed pair with
    both runs ending well."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {})
    os.mkfifo(os.path.join(work, "brimwell-lock.tmp"))
    for name, number in (("a", 1), ("b", 2)):
        fill(os.path.join(root, name), {"G": pair_input(f"DP{number}.".encode() * 64, f"RP{number}.".encode() * 16)})
        os.chmod(os.path.join(root, name), 0o755)
    os.chmod(root, 0o755)
    os.chown(work, NOBODY_ID, NOBODY_ID)
    os.chmod(work, 0o333)
    # The resource fork is linked to its name first, then the data fork.
    traced = ["strace", "-o", "/dev/null", "-e", "trace=linkat", "-e",
              "inject=linkat:delay_enter=2000000:when=2"] + command[:-1] + ["../a/G"]
    first = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, **user_of(True))
    # Its warning comes just before it places its files.
    warned = first.stderr.readline()
    second = subprocess.run(command[:-1] + ["../b/G"], cwd=work, env=environment, capture_output=True, timeout=60,
                            **user_of(True))
    rest = first.communicate(timeout=60)[1]
    problems = []
    os.remove(os.path.join(work, "brimwell-lock.tmp"))
    left = contents_of(work)
    data, resource = left.get("G#060803", b"")[:4], left.get("G#060803r", b"")[:4]
    mixed = data[2:] != resource[2:]
    if mixed and first.returncode == 0 and second.returncode == 0:
        problems.append(f"data {data!r} beside resource {resource!r}, and both runs ended well")
    if mixed and first.returncode != 0 and b"G#060803r: another run placed its own file under this name" not in rest:
        problems.append(f"the first run failed without saying why: {rest!r}")
    if not warned.endswith(b"this run checks its own once placed\n"):
        problems.append(f"the first run did not say that it had no turn: {warned!r}")
    return problems


def close_after_dup_number(command, work, environment):
    """Which close of the tool's (counted from 1, past the loader's and a
    sanitizer's) closes the descriptor that the placement's dup made."""
    log = os.path.join(work, "..", "strace.log")
    subprocess.run(["strace", "-o", log, "-e", "trace=openat,open,dup,close"] + command, cwd=work,
                   env=traced_environment(environment), capture_output=True, timeout=60, check=False)
    with open(log) as lines:
        trace = lines.read().splitlines()
    os.remove(log)
    shutil.rmtree(work)
    started = next(index for index, line in enumerate(trace) if re.search(r'\bopen(at)?\((AT_FDCWD, )?"G"', line))
    duplicate = None
    closes = 0
    for line in trace[started:]:
        if line.startswith("close("):
            closes += 1
            if duplicate is not None and line.startswith(f"close({duplicate})"):
                return closes + sum(1 for line in trace[:started] if line.startswith("close("))
        found = re.match(r"dup\(\d+\)\s+= (\d+)", line)
        if found:
            duplicate = found.group(1)
    raise AssertionError("no close of a dup'd descriptor seen")


def failed_close_of_an_unnamed_copy(root, command, environment):
    """The close that asks for a write-back error before an unnamed copy gets
    its name fails (ENOSPC, as NFS can report only then): the run fails with
    that reason and leaves nothing, where there was no copy and where there
    was an old one."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    problems = []
    for files in ({"G": NO_FORK}, {"G": NO_FORK, "G#060803": OLD_DATA}):
        work = os.path.join(root, "work")
        fill(work, files)
        number = close_after_dup_number(command, work, environment)
        fill(work, files)
        traced = ["strace", "-o", "/dev/null", "-e", "trace=close", "-e",
                  f"inject=close:error=ENOSPC:when={number}"] + command
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60)
        left = contents_of(work)
        if run.returncode != 1 or run.stderr != b"G#060803: No space left on device\n" or b"Done!" in run.stdout:
            problems.append(f"{sorted(files)}: exit {run.returncode}, {run.stderr!r}")
        if left != files:
            problems.append(f"{sorted(files)}: left {sorted(left)}")
        shutil.rmtree(work)
    return problems


def cleanup_failing_after_a_failure(root, command, environment):
    """A copy (and a pair) that cannot take its name (an immutable old data
    fork), and whose partial file then cannot be removed (unlink EIO): the
    error stream names the partial file left, and it holds the new copy."""
    for tool in ("strace", "chattr"):
        if shutil.which(tool) is None:
            raise Skip(f"needs {tool}")
    problems = []
    # The pair takes its new resource fork back first (the first unlink),
    # then removes the data fork's partial file.
    for input_bytes, when, new in ((NO_FORK, 1, PROGRAM), (WRAPPED_PAIR, 2, PROGRAM)):
        work = os.path.join(root, "work")
        fill(work, {"G": input_bytes, "G#060803": OLD_DATA})
        target = os.path.join(work, "G#060803")
        if subprocess.run(["chattr", "+i", target], capture_output=True).returncode != 0:
            shutil.rmtree(work)
            raise Skip("chattr +i does not work here")
        try:
            traced = ["strace", "-o", "/dev/null", "-e", "trace=unlink", "-e",
                      f"inject=unlink:error=EIO:when={when}"] + command
            run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True,
                                 timeout=60)
        finally:
            subprocess.run(["chattr", "-i", target], capture_output=True)
        left = contents_of(work)
        partials = [name for name in left if name.startswith("brimwell-partial-")]
        expected = re.compile(rb"^G#060803: Operation not permitted\n(brimwell-partial-\d+-\d+\.tmp): a partial "
                              rb"file of this run that could not be removed \(Input/output error\); remove it by hand\n$")
        match = expected.match(run.stderr)
        if run.returncode != 1 or not match or [match.group(1).decode()] != partials or left[partials[0]] != new:
            problems.append(f"{len(input_bytes)}-byte input: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
        shutil.rmtree(work)
    return problems


CASES += [
    Case("every_lock_refused_gives_no_turn_and_leaves_no_lock_file", ["G"], files={"G": WRAPPED_PAIR},
         out=PAIR_RUN, after=NEW_PAIR, needs_root=True, others_reach=True, check=every_flock_failing, platforms=("posix",)),
    Case("pair_placed_without_a_turn_and_overtaken_fails", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, others_reach=True, check=pair_without_a_turn_overtaken, platforms=("posix",)),
    Case("failed_close_before_an_unnamed_copy_is_named_fails_the_run", ["G"], files={"G": NO_FORK},
         out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         after={"G#060803": PROGRAM}, needs_root=True, check=failed_close_of_an_unnamed_copy, platforms=("posix",)),
    Case("partial_file_that_cannot_be_removed_is_named", ["G"], files={"G": NO_FORK},
         out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         after={"G#060803": PROGRAM}, needs_root=True, check=cleanup_failing_after_a_failure, platforms=("posix",)),
]


def placeholder_close_failing_on_fat(root, command, environment):
    """On FAT the old resource fork is moved aside onto an empty placeholder
    claimed first; when the close of that placeholder fails (EIO), the run
    fails with the old pair as it was and no placeholder left."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    scratch = tempfile.mkdtemp(prefix="brimwell-fat-")
    problems = []
    try:
        mount_point = mount_fat_image(scratch)
        try:
            files = dict(OLD_PAIR, G=WRAPPED_PAIR)
            fill(mount_point, files)
            log = os.path.join(scratch, "strace.log")
            subprocess.run(["strace", "-o", log, "-e", "trace=openat,close"] + command, cwd=mount_point,
                           env=traced_environment(environment), capture_output=True, timeout=60)
            with open(log) as f:
                trace = f.read().splitlines()
            placeholder = next(re.search(r"= (\d+)$", line).group(1) for line in trace
                               if "brimwell-partial-" in line and "O_EXCL" in line and "0600" in line)
            closes = [line for line in trace if line.startswith("close(")]
            number = next(index for index, line in enumerate(closes, 1)
                          if line.startswith(f"close({placeholder})") and
                          trace.index(line) > next(i for i, l in enumerate(trace) if "0600" in l and "O_EXCL" in l))
            for name in os.listdir(mount_point):
                os.remove(os.path.join(mount_point, name))
            fill(mount_point, files)
            traced = ["strace", "-o", "/dev/null", "-e", "trace=close", "-e",
                      f"inject=close:error=EIO:when={number}"] + command
            run = subprocess.run(traced, cwd=mount_point, env=traced_environment(environment), capture_output=True,
                                 timeout=60)
            left = contents_of(mount_point)
            if run.returncode != 1 or run.stderr != b"G#060803r: Input/output error\n":
                problems.append(f"exit {run.returncode}, {run.stderr!r}")
            if left != files:
                problems.append(f"left {sorted(left)}")
        finally:
            subprocess.run(["umount", mount_point], capture_output=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return problems


CASES += [
    Case("placeholder_that_cannot_be_closed_on_fat_is_removed", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, check=placeholder_close_failing_on_fat, platforms=("posix",)),
]


def start_turn_holder(work, environment, windows_directory=None):
    """Starts the helper that holds the turn in `work` (entered as
    `windows_directory`, under Wine, where that is given) until its standard
    input closes; returns it once it holds the turn."""
    holder = shlex.split(environment.get("BRIMWELL_TURN_HOLDER", ""))
    if not holder:
        raise Skip("needs the turn holder (--turn-holder)")
    if windows_directory is not None:
        helper = subprocess.run(["winepath", "-w", holder[-1]], capture_output=True, text=True,
                                check=True).stdout.strip()
        holder = holder[:-1] + ["cmd", "/c", f"cd /d {windows_directory} && {helper}"]
    process = subprocess.Popen(holder, cwd=work, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if process.stdout.readline().strip() != b"held":
        process.kill()
        raise AssertionError("the turn holder did not take the turn")
    return process


def runs_wait_for_a_turn_held_elsewhere(root, command, environment):
    """Another process holds the turn in the directory: a run there waits,
    says once (after about a second) that it waits, and what holds it where
    the system tells, and places its pair once the turn is free."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    holder = start_turn_holder(work, environment)
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(2)
        problems = [] if run.poll() is None else ["the run did not wait for the turn"]
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    _, stderr = run.communicate(timeout=60)
    # Wine shows the directory under a drive letter of its own, and Windows
    # cannot tell what holds a mutex.
    under_wine = "wine" in os.path.basename(command[0])
    judge_waiting_run(run, stderr, None if under_wine else work, None if under_wine else "brimwell_turn_h",
                      problems)
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


def one_turn_through_two_drive_letters(root, command, environment):
    """Windows: the turn is the directory's, not its path's. The helper holds
    it through the directory's Z: path, and a run that reaches the same
    directory through a drive letter of its own (as subst or a mapped share
    gives) waits for it."""
    prefix = environment.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    devices = os.path.join(prefix, "dosdevices")
    letter = next((f"{c}:" for c in "yxwvu" if not os.path.lexists(os.path.join(devices, f"{c}:"))), None)
    if letter is None:
        raise Skip("no free drive letter")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    os.symlink(root, os.path.join(devices, letter))
    try:
        z_path = "Z:" + work.replace("/", "\\")
        holder = start_turn_holder(work, environment, windows_directory=z_path)
        try:
            tool = subprocess.run(["winepath", "-w", command[-2]], capture_output=True, text=True,
                                  check=True).stdout.strip()
            run = subprocess.Popen(command[:-2] + ["cmd", "/c", f"cd /d {letter.upper()}\\work && {tool} G"],
                                   cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(2)
            problems = [] if run.poll() is None else ["the run did not wait for the turn"]
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
        _, stderr = run.communicate(timeout=60)
    finally:
        os.remove(os.path.join(devices, letter))
    judge_waiting_run(run, stderr, f"{letter.upper()}\\work", None, problems)
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


CASES += [
    Case("run_waits_for_a_turn_held_elsewhere_and_says_so", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, check=runs_wait_for_a_turn_held_elsewhere),
    Case("one_turn_through_two_drive_letters", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN, after=NEW_PAIR,
         check=one_turn_through_two_drive_letters, platforms=("windows",)),
]


def faults_in_the_transfer(root, command, environment):
    """What a run does with faults that the system can hand it at any read,
    write or seek: a failed seek of the input fails the run with nothing
    placed (never Done! over an empty copy); a write that writes nothing is
    a full disk; an interrupted read or write is tried again; and a lock
    that is interrupted every time is given up in time, the run saying that
    it has no turn."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    problems = []
    work = os.path.join(root, "strace")
    for files in ({"G": HELLO}, {"G": WRAPPED_PAIR}):
        wrapped = files["G"] == WRAPPED_PAIR
        new = {"G#060803": PROGRAM, "G#060803r": RESOURCE} if wrapped else {"G#060803": CODE}
        done = dict(files, **new)
        for when, run, left in runs_under_strace("lseek", "error=EIO", command, work, files, environment):
            failed = run.returncode == 1 and run.stderr == b"G: Input/output error\n" and left == files
            # A call the run does not make: nothing to fail.
            untouched = run.returncode == 0 and not run.stderr and left == done
            if not (failed or untouched) or (when == 1 and not failed):
                problems.append(f"lseek {when} failing: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
        for when, run, left in runs_under_strace("write", "retval=0", command, work, files, environment, calls=(1,)):
            if run.returncode != 1 or b"Done!" in run.stdout or left != files or run.stderr not in (
                    b"G#060803: No space left on device\n", b"G#060803r: No space left on device\n"):
                problems.append(f"a write of nothing: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
        # The copy's own writes (the data fork's, then the resource fork's),
        # and every read.
        tried_again = [("read", (1, 2, 3)), ("write", (1, 2) if wrapped else (1,))]
        for syscall, calls in tried_again:
            for when, run, left in runs_under_strace(syscall, "error=EINTR", command, work, files, environment,
                                                     calls=calls):
                if run.returncode != 0 or run.stderr or left != done:
                    problems.append(f"{syscall} {when} interrupted: exit {run.returncode}, {run.stderr!r}, "
                                    f"left {sorted(left)}")
    fill(work, {"G": HELLO})
    traced = ["strace", "-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=EINTR"] + command
    try:
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60)
        expected = no_turn_warning(work, "the lock on the directory: Interrupted system call").encode()
        if run.returncode != 0 or run.stderr != expected or contents_of(work) != {"G": HELLO, "G#060803": CODE}:
            problems.append(f"every flock interrupted: exit {run.returncode}, {run.stderr!r}")
    except subprocess.TimeoutExpired:
        problems.append("every flock interrupted: the run tried again for more than a minute")
    shutil.rmtree(work)
    return problems


CASES += [
    Case("faults_at_each_read_write_and_seek_end_the_run_cleanly", ["G"], files={"G": WRAPPED_PAIR}, out=PAIR_RUN,
         after=NEW_PAIR, needs_root=True, check=faults_in_the_transfer, platforms=("posix",)),
]


# The text and name rules at their edges.
LINE_FEEDS_IN_THE_FIRST_BLOCK = b"10 PRINT\n20 END\n" + b"A" * (600 * 1024)
CASES += [
    Case("dos_3_3_name_starting_with_an_at_sign_needs_no_x", ["+d", "@A,B"], files={"@A,B": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : @A,B", "+a Aux Type 0000", "Outfile : @A,B#040000", "Done!"),
         after={"@A,B#040000": b"\xC8\xC9\x8D"}, err=dos_3_3_name_warning("@A,B", "@A,B", "@A.B"),
         platforms=("posix",)),
    Case("line_feeds_in_the_first_block_of_a_longer_text_warned", ["-h", "-t04", "PROG.BAS"],
         files={"PROG.BAS": LINE_FEEDS_IN_THE_FIRST_BLOCK},
         out=lines("-h Do Not Strip Header!", "-t FileType 04", "Infile  : PROG.BAS", "+a Aux Type 0000",
                   "Outfile : PROG.BAS#040000", "Done!"), after={"PROG.BAS#040000": LINE_FEEDS_IN_THE_FIRST_BLOCK},
         err="PROG.BAS: warning: the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text "
             "ends them with CR; give +t to convert them\n"),
]
