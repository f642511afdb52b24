"""AppleSingle inputs: unwrapped, typed from their ProDOS info, damaged ones refused, and the
files that only look like AppleSingle."""

from .support import *  # noqa: F401,F403


SYS_INFO = prodos_info(0xFF, 0x2000)


# AppleDouble's magic, 00 05 16 07, in front of what would be AppleSingle.
APPLE_DOUBLE = bytes([0x00, 0x05, 0x16, 0x07]) + apple_single([(1, PROGRAM)])[4:]


def damaged(problem):
    """The error stream of a run on the damaged file D."""
    return f"D: Damaged AppleSingle file: {problem}\n"


DAMAGED_PAST_END = apple_single([(1, PROGRAM)])[:-1]  # the data fork's last byte cut off


DAMAGED_SHORT_INFO = apple_single([(11, SYS_INFO[:6]), (1, PROGRAM)])


CASES = [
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
                   "+a Aux Type 0803", "Outfile : HELLO#060803"), err="HELLO#060803r: Is a directory\n", status=1),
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
    # Five to seven bytes: AppleSingle's magic and a version cut short is
    # damage; anything else is a header and a byte or more of code.
    *[Case(f"file_of_{len(data)}_bytes_{what}", ["D"], files={"D": data},
           out=lines("Infile  : D") + (converted("D", f"D#06{data[1]:02x}{data[0]:02x}", aux=f"{data[1]:02x}{data[0]:02x}")
                                       [len("Infile  : D\n"):] if not damaged_ else ""),
           after={} if damaged_ else {f"D#06{data[1]:02x}{data[0]:02x}": data[4:]},
           err=damaged("it ends before its count of entries") if damaged_ else None, status=1 if damaged_ else 0)
      for what, data, damaged_ in (
          ("with_a_header_and_one_byte_is_a_bin", bytes([0x03, 0x08, 0x01, 0x00, 0x60]), False),
          ("with_the_magic_and_a_version_byte_is_damaged", bytes([0x00, 0x05, 0x16, 0x00, 0x00]), True),
          ("with_the_magic_and_version_2_cut_is_damaged", bytes([0x00, 0x05, 0x16, 0x00, 0x00, 0x02, 0x00]), True),
          ("with_a_header_and_three_bytes_is_a_bin", bytes([0x00, 0x20, 0x03, 0x00, 0xA9, 0x00, 0x60]), False))],
    # Cut before its count of entries, it is damaged whatever the options
    # ask, and however short it is.
    *[Case(f"apple_single_cut_{what}{''.join('_' + o[1:] for o in options)}_is_damaged", options + ["D"],
           files={"D": apple_single([(1, PROGRAM)])[:cut]}, out=before + lines("Infile  : D"),
           err=damaged("it ends before its count of entries"), status=1)
      for cut, what in ((20, "off_before_its_count"), (7, "inside_its_version"))
      for options, before in (([], ""), (["+t"], lines("+t FileType 04", PRODOS_NOTICE)),
                              (["+d"], DOS_TEXT_RUN))],
    # The one exception: these 26 bytes are also a whole DOS binary.
    Case("apple_single_header_alone_with_no_entries_is_a_dos_binary", ["B"], files={"B": apple_single([], count=0)},
         out=converted("B", "B#060500", aux="0500"), after={"B#060500": apple_single([], count=0)[4:]},
         err=beyond_bload("B", 22, "0500", "0515", TEXT_PAGE)),
    Case("apple_double_is_no_apple_single", ["B"], files={"B": APPLE_DOUBLE},
         out=converted("B", "B#060500", aux="0500"), after={"B#060500": APPLE_DOUBLE[4:]},
         err=("B: warning: the header gives a length of 1814 but 41 bytes follow, " + NO_HEADER_MOST_LIKELY)
             + beyond_bload("B", 41, "0500", "0528", TEXT_PAGE)),
    # A text's aux type is 0000 whatever the wrapper said.
    Case("apple_single_text_takes_aux_type_0000", ["+t", "NOTES"],
         files={"NOTES": apple_single([(11, prodos_info(0x04, 0x1234)), (1, TEXT)])},
         out=wrapped_run("NOTES", "NOTES#040000", "AppleSingle: FileType 04, Aux Type 1234", "0000",
                         before=["+t FileType 04", "   No Header. Convert to ProDOS Text!"], defaults=""),
         after={"NOTES#040000": PRODOS_TEXT}),
]
