"""The DOS 3.3 header: what is stripped, the load address it gives, and the warnings for a
header whose length field disagrees with the file."""

from .support import *  # noqa: F401,F403


TWO_SEGMENTS = bytes([0x03, 0x08, 0x03, 0x00, 0xA9, 0x01, 0x60, 0x00, 0x10, 0x02, 0x00, 0xEA, 0x60])


PADDED = bytes([0x03, 0x08, 0x03, 0x00, 0xA9, 0x01, 0x60]) + bytes(249)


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
    return Fixture(prepare)


SHORTER_THAN_MEASURED = "/sys/kernel/mm/transparent_hugepage/enabled"


SHORTER_FILE = sysfs_file_shorter_than_measured(SHORTER_THAN_MEASURED)


ENDED_EARLY = "File ended before its measured length; it changed while it was read\n"


CASES = [
    # A header one to three bytes short of the file is warned of, the copy
    # keeping every byte.
    *[Case(f"header_{short}_bytes_shorter_than_the_file_warned", ["SH"], files={"SH": bytes([3, 8, 4 - short, 0]) + b"ABCD"},
           out=converted("SH", "SH#060803"), after={"SH#060803": b"ABCD"},
           err=f"SH: warning: the header gives a length of {4 - short} but 4 bytes follow: the file is longer than its "
               "header says (padding, or data behind the program), and the copy keeps all 4 bytes; if the file has no "
               "header, give -h with its type and load address, as in -h +b -a0803\n")
      for short in (1, 2, 3)],
    # Five bytes whose header fits, though they could start an AppleSingle
    # version number: a program of one byte.
    Case("five_byte_program_that_looks_like_an_apple_single_version", ["F5"], files={"F5": bytes([3, 8, 1, 0, 0])},
         out=converted("F5", "F5#060803"), after={"F5#060803": b"\x00"}),
    # A listing or a text given with neither --applesoft nor +t: its
    # "header" is text, and the warning says what the file most likely is.
    Case("listing_taken_for_a_headered_binary_is_said_to_be_one", ["menu.bas"], files={"menu.bas": b"10 HOME\n20 END\n"},
         out=converted("menu.bas", "menu.bas#063031", aux="3031"), after={"menu.bas#063031": b"OME\n20 END\n"},
         err="menu.bas: warning: the header gives a length of 18464 but 11 bytes follow; its first four bytes are "
             "text, \"10 H\", so the file is most likely an Applesoft listing: give --applesoft to tokenize it (or +t "
             "for a text)\n"),
    Case("text_taken_for_a_headered_binary_is_said_to_be_one", ["notes.txt"],
         files={"notes.txt": b"Notes for the disk\n"}, out=converted("notes.txt", "notes.txt#066f4e", aux="6f4e"),
         after={"notes.txt#066f4e": b"s for the disk\n"},
         err="notes.txt: warning: the header gives a length of 25972 but 15 bytes follow; its first four bytes are "
             "text, \"Note\", so the file is most likely a text: give +t to convert it to ProDOS text\n"),
    # What the four bytes are taken for: digits first make a listing, and a
    # line end among them is text too.
    *[Case(f"{label}_taken_for_a_headered_binary_is_said_to_be_{kind}", [name], files={name: data},
           out=converted(name, f"{name}#06{aux}", aux=aux), after={f"{name}#06{aux}": data[4:]},
           err=f"{name}: warning: the header gives a length of {int.from_bytes(data[2:4], 'little')} but "
               f"{len(data) - 4} bytes follow; its first four bytes are text, \"{shown}\", so the file is most likely "
               + ("an Applesoft listing: give --applesoft to tokenize it (or +t for a text)\n" if kind == "a_listing"
                  else "a text: give +t to convert it to ProDOS text\n"))
      for label, name, data, aux, shown, kind in (
          ("sentence", "A", b"I am a text file\n", "2049", "I am", "a_text"),
          ("listing_without_a_blank", "B", b"1REM HELLO\n2 PRINT\n", "5231", "1REM", "a_listing"),
          ("listing_of_one_digit_numbers", "C", b'1 HOME\n2 PRINT "HI"\n', "2031", "1 HO", "a_listing"),
          ("text_with_a_line_end_in_its_head", "D", b"HI\nTHERE\n", "4948", "HI\\nT", "a_text"))],
    Case("wrong_length_tag_is_a_plain_name", ["HELLO#0608"], files={"HELLO#0608": HELLO},
         out=converted("HELLO#0608", "HELLO#0608#060803"), after={"HELLO#0608#060803": CODE},
         err=not_a_prodos_name("HELLO#0608", "HELLO#0608", "HELLO.0608")),
    # The header and the content length.
    Case("header_only_is_too_small", ["H"], files={"H": bytes([3, 8, 0, 0])},
         out=lines("Infile  : H") + BIN_DEFAULTS + lines("Input File is too small!"), status=1),
    Case("empty_input_is_too_small", ["E"], files={"E": b""},
         out=lines("Infile  : E") + BIN_DEFAULTS + lines("Input File is too small!"), status=1),
    Case("five_bytes_give_one", ["F"], files={"F": bytes([3, 8, 1, 0, 0x60])},
         out=converted("F", "F#060803"), after={"F#060803": bytes([0x60])}),
    Case("header_length_field_never_limits", ["L"], files={"L": bytes([3, 8, 5, 0]) + bytes(range(10))},
         out=converted("L", "L#060803"), after={"L#060803": bytes(range(10))},
         err=("L: warning: the header gives a length of 5 but 10 bytes follow: the file is longer than its header "
              "says (padding, or data behind the program), and the copy keeps all 10 bytes; if the file has no "
              "header, give -h with its type and load address, as in -h +b -a0803\n")),
    Case("load_address_2000", ["S"], files={"S": bytes([0x00, 0x20, 1, 0, 0xEA])},
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": bytes([0xEA])}),
    Case("load_address_ffff_in_lowercase", ["T"], files={"T": bytes([0xFF, 0xFF, 1, 0, 0xEA])},
         out=converted("T", "T#06ffff", aux="ffff"), after={"T#06ffff": bytes([0xEA])},
         err=beyond_bload("T", 1, "FFFF", "FFFF", ROM)),
    Case("input_of_2_gib_and_more_converted_whole", ["BIG"],
         files=BIG_INPUT,
         out=converted("BIG", "BIG#064000", aux="4000"), err=BIG_WARNINGS,
         after={"BIG#064000": Large(BIG_SIZE - 4, head=bytes([0xA9]), tail=b"\x60")}),
    Case("keep_header_with_aux_type", ["-h", "-a2000", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "-a Aux Type 2000", "Infile  : HELLO.BIN", "+n FileType f2 (NON)",
                   "Outfile : HELLO.BIN#f22000", "Done!"),
         after={"HELLO.BIN#f22000": HELLO}),
    Case("aux_option_still_consumes_the_header", ["-aFFFF", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-a Aux Type ffff", "Infile  : HELLO.BIN") + BIN_DEFAULTS
         + lines("Outfile : HELLO.BIN#06ffff", "Done!"),
         after={"HELLO.BIN#06ffff": CODE}, err=past_the_top("HELLO.BIN", 512, "FFFF")),
    Case("non_keeps_the_header", ["+N", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+n FileType f2 (NON)", "   Header if any remains intact!", "Infile  : HELLO.BIN")
         + HEADER_KEPT + lines("Outfile : HELLO.BIN#f20000", "Done!"),
         after={"HELLO.BIN#f20000": HELLO}),
    Case("sys_strips_the_header", ["+s", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+s FileType ff") + converted("HELLO.BIN", "HELLO.BIN#ff0803", defaults=lines("+h  Strip Header!")),
         after={"HELLO.BIN#ff0803": CODE}, err=sys_built_for("HELLO.BIN", "0803")),
    Case("one_byte_kept_header_is_enough", ["-h", "O"], files={"O": b"\x60"},
         out=lines("-h Do Not Strip Header!", "Infile  : O", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : O#f20000", "Done!"),
         after={"O#f20000": b"\x60"}),
    # A raw binary's first four bytes taken for a header: flagged, nothing else changes.
    Case("raw_binary_flagged_on_the_error_stream", ["RAW"], files={"RAW": bytes([0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00])},
         out=converted("RAW", "RAW#06c1a9", aux="c1a9"), after={"RAW#06c1a9": bytes([0x60, 0x00])},
         err=("RAW: warning: the header gives a length of 65005 but 2 bytes follow, " + NO_HEADER_MOST_LIKELY)
             + beyond_bload("RAW", 2, "C1A9", "C1AA", ROM)),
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
         err=("PAD: warning: the header gives a length of 3 but 252 bytes follow: the file is longer than its header "
              "says (padding, or data behind the program), and the copy keeps all 252 bytes; if the file has no "
              "header, give -h with its type and load address, as in -h +b -a0803\n")),
    # stat says 4096 bytes; some 30 can be read.
    Case("input_ending_before_its_measured_length_in_the_copy", ["-h", SHORTER_THAN_MEASURED],
         fixture=SHORTER_FILE,
         out=lines("-h Do Not Strip Header!", f"Infile  : {SHORTER_THAN_MEASURED}", "+n FileType f2 (NON)",
                   "+a Aux Type 0000", "Outfile : enabled#f20000"), err=f"{SHORTER_THAN_MEASURED}: {ENDED_EARLY}",
         status=1, platforms=("posix",)),
    Case("input_ending_before_its_measured_length_in_the_header", [SHORTER_THAN_MEASURED],
         fixture=SHORTER_FILE,
         out=lines(f"Infile  : {SHORTER_THAN_MEASURED}"), err=f"{SHORTER_THAN_MEASURED}: {ENDED_EARLY}", status=1,
         platforms=("posix",)),
    Case("keep_header_defaults_to_non", ["-H", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "Infile  : HELLO.BIN", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : HELLO.BIN#f20000", "Done!"),
         after={"HELLO.BIN#f20000": HELLO}),
]
