"""The copy checked against the Apple II and the disk-image tools: each rule where it
belongs, the clean runs beside them silent, and --strict."""

from .support import *  # noqa: F401,F403


STRICT_STOP = "brimwell: --strict: a warning ends the run, so no copy is made\n"


def prodos_text_of(data):
    """`data` as +t makes it: bit 7 cleared, CR LF and LF made CR."""
    cleared = bytes(byte & 0x7F for byte in data)
    return cleared.replace(b"\r\n", b"\r").replace(b"\n", b"\r")


ZERO_PAGE = "the zero page and stack ($0000-$01FF)"


def sys_run(infile, output, aux):
    return lines("+s FileType ff") + converted(infile, output, aux=aux, defaults=lines("+h  Strip Header!"))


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


# The advice after a header that does not fit keeps the type (and an aux
# type) the run was given.
RAW_AT_2000 = bytes([0xA9, 0xC1, 0x20, 0xED, 0xFD, 0x60])


# Where BRUN and BLOAD under BASIC.SYSTEM load a BIN: within $0200-$03FF or
# $0800-$95FF, at each edge of those ranges, with what a load outside
# overlaps.
def bin_at(address, length):
    """A default run over a BIN of `length` bytes behind a header for `address`."""
    aux = f"{address:04x}"
    return dict(files={"P": headered(address, length)}, out=converted("P", f"P#06{aux}", aux=aux),
                after={f"P#06{aux}": bytes([0xEA]) * length})


CASES = [
    Case("strict_stops_at_a_missing_name", ["--strict", "NOPE.BIN", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         err=PASSED_OVER.format("NOPE.BIN") + STRICT_STOP, status=1),
    *[
    Case(f"name_{what}_warned", [name], files={name: HELLO}, out=converted(name, f"{name}#060803"),
         after={f"{name}#060803": CODE}, err=not_a_prodos_name(name, name, suggestion))
    for what, name, suggestion in (
        ("with_an_underscore", "hello_world.bin", "hello.world.bin"),
        ("with_a_dash", "title-screen.hgr", "title.scree.hgr"),
        ("with_a_digit_first", "1HELLO", "X1HELLO"),
        ("past_15_characters", "ADVENTURE.PART.ONE", "ADVENTURE.P.ONE"),
        ("with_a_percent_escape", "%41B", "X.41B"))
],
    *[
    Case(f"prodos_name_{what}_passes", [name], files={name: HELLO}, out=converted(name, f"{name}#060803"),
         after={f"{name}#060803": CODE})
    for what, name in (("in_lowercase", "a.out"), ("of_15_characters", "ADVENTURE.PART1"), ("of_one_letter", "Z"))
],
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
    *[
    Case(f"picture_at_{address:04x}_passes", ["PIC"], files={"PIC": headered(address, 8192, fill=0x00)},
         out=converted("PIC", f"PIC#06{address:04x}", aux=f"{address:04x}"),
         after={f"PIC#06{address:04x}": bytes(8192)})
    for address in (0x2000, 0x4000)
],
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
         err=not_a_prodos_name("hello_world.bin", "hello_world.bin", "hello.world.bin") + STRICT_STOP, status=1),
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
                   "Outfile : G#060803"), err=resource_fork_warning("G#060803") + STRICT_STOP, status=1),
    Case("strict_changes_nothing_in_a_clean_run", ["--STRICT", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
    Case("strict_stops_at_a_text_warning_found_in_the_transfer", ["--strict", "+t", "CAFE.TXT"],
         files={"CAFE.TXT": CAFE, "CAFE.TXT#040000": b"the old copy"},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE).replace("Done!\n", ""),
         err=("CAFE.TXT: warning: 8 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 3), and the "
              "copy clears bit 7 of each, so each comes out as the ASCII character $80 below it (the first, C3 A9, "
              "shows as \"C\" and \")\"); convert the text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on "
              "Windows, PowerShell's Set-Content -Encoding ascii)\n") + STRICT_STOP, status=1),
    Case("header_advice_keeps_a_system_type", ["+s", "START.SYS"], files={"START.SYS": RAW_AT_2000},
         out=sys_run("START.SYS", "START.SYS#ffc1a9", "c1a9"), after={"START.SYS#ffc1a9": RAW_AT_2000[4:]},
         err=("START.SYS: warning: the header gives a length of 60704 but 2 bytes follow, so its first four bytes are "
              "most likely no header. If the file has no header, give -h with its type and load address, as in -h +s "
              "-a2000. If it starts with a 2-byte load address (ACME's cbm format, its default when !to names none; "
              "dasm -f1; 64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler write the "
              "4-byte header (ACME apple, dasm -f2, 64tass --apple-ii)\n")),
    Case("header_advice_keeps_an_aux_type_given", ["+p", "-a0c00", "P"], files={"P": RAW_AT_2000},
         out=lines("+p FileType f8", "-a Aux Type 0c00", "Infile  : P", "+h  Strip Header!", "Outfile : P#f80c00",
                   "Done!"), after={"P#f80c00": RAW_AT_2000[4:]},
         err=("P: warning: the header gives a length of 60704 but 2 bytes follow, so its first four bytes are most "
              "likely no header. If the file has no header, give -h with its type and load address, as in -h +p "
              "-a0c00. If it starts with a 2-byte load address (ACME's cbm format, its default when !to names none; "
              "dasm -f1; 64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler write the "
              "4-byte header (ACME apple, dasm -f2, 64tass --apple-ii)\n")),
    *[
    Case(f"bin_{what}_passes", ["P"], **bin_at(address, length))
    for what, address, length in (
        ("of_64_bytes_at_0300", 0x0300, 64),
        ("from_0200_to_03ff", 0x0200, 512),
        ("from_0800", 0x0800, 256),
        ("from_0803_to_95ff", 0x0803, 36349),
        ("picture_at_4000", 0x4000, 8192))
],
    *[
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
        ("from_01ff", 0x01FF, 2, "0200", ZERO_PAGE, True),
        # The edges of the memory map, each with exactly its own warning.
        ("of_36865_bytes_at_0800_into_himem", 0x0800, 36865, "9800", HIMEM, True),
        ("of_36608_bytes_at_0700_over_the_text_page", 0x0700, 36608, "95FF", TEXT_PAGE, True),
        ("ending_at_ffff", 0xF000, 4096, "FFFF", ROM, True))
],
    # One byte past $FFFF is past the top, not in the I/O space.
    Case("bin_ending_one_past_ffff_reaches_past_the_top", ["P"], err=past_the_top("P", 4097, "F000"),
         **bin_at(0xF000, 4097)),
    Case("bin_of_256_bytes_at_bf00_kept_whole_overlaps_prodos_s_global_page", ["-h", "+b", "-abf00", "RAW"],
         files={"RAW": bytes(256)},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "-a Aux Type bf00", "Infile  : RAW",
                   "Outfile : RAW#06bf00", "Done!"), after={"RAW#06bf00": bytes(256)},
         err=beyond_bload("RAW", 256, "BF00", "BFFF", PRODOS_GLOBALS)),
    # 0000 is the user's word that a program of its own loads the file
    # (given with -a, or in the file's own ProDOS info), but not when a
    # run kept the file whole and gave it nothing.
    Case("bin_kept_whole_without_an_address_warned", ["-h", "+b", "RAW"], files={"RAW": CODE},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "Infile  : RAW", "+a Aux Type 0000",
                   "Outfile : RAW#060000", "Done!"), after={"RAW#060000": CODE}, err=no_load_address("RAW")),
    Case("one_byte_bin_kept_whole_without_an_address_warned", ["-h", "+b", "RAW"], files={"RAW": b"\x60"},
         out=lines("-h Do Not Strip Header!", "+b FileType 06", "Infile  : RAW", "+a Aux Type 0000",
                   "Outfile : RAW#060000", "Done!"), after={"RAW#060000": b"\x60"}, err=no_load_address("RAW")),
    # A system program that AppleSingle places at $2000 is where ProDOS runs
    # it, whatever -a says: no warning, and --strict places it.
    Case("apple_single_system_program_given_another_address_passes_under_strict", ["--strict", "-a0803", "S"],
         files={"S": apple_single([(11, prodos_info(0xFF, 0x2000)), (1, PROGRAM)])},
         out=lines("-a Aux Type 0803", "Infile  : S", "AppleSingle: FileType ff, Aux Type 2000", "+h  Strip Header!",
                   "Outfile : S#ff0803", "Done!"),
         after={"S#ff0803": PROGRAM}),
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
         err=("CBM: warning: the header gives a length of 49577 but 4 bytes follow, so its first four bytes are most "
              "likely no header. If it starts with a 2-byte load address (ACME's cbm format, its default when !to "
              "names none; dasm -f1; 64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler "
              "write the 4-byte header (ACME apple, dasm -f2, 64tass --apple-ii). If the file has no header, give -h "
              "with its type and load address, as in -h +b -a0803\n")),
    Case("header_advice_for_a_text_type_names_no_load_address", ["-t04", "NOTES"], files={"NOTES": b"HELLO\r"},
         out=lines("-t FileType 04", "Infile  : NOTES", "+h  Strip Header!", "+a Aux Type 4548",
                   "Outfile : NOTES#044548", "Done!"), after={"NOTES#044548": b"O\r"},
         err="NOTES: warning: the header gives a length of 19532 but 2 bytes follow; a text has no header and no load "
             "address: give +t to convert it, or -h -t04 to copy it as it is\n"),
    Case("strict_stops_where_no_turn_can_be_had", ["--strict", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "brimwell-lock.tmp": Fifo()}, process=AS_NOBODY,
         fixture=UNREADABLE_DIRECTORY,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=lambda root: no_turn_warning(root, NOT_REGULAR) + STRICT_STOP, status=1,
         check=lambda root, *_: [f"partial file {name!r} left behind" for name in os.listdir(root)
                                 if name.startswith("brimwell-partial-")], platforms=("posix",)),
    Case("dos_3_3_name_starting_with_an_at_sign_needs_no_x", ["+d", "@A,B"], files={"@A,B": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : @A,B", "+a Aux Type 0000", "Outfile : @A,B#040000", "Done!"),
         after={"@A,B#040000": b"\xC8\xC9\x8D"}, err=dos_3_3_name_warning("@A,B", "@A,B", "@A.B"),
         platforms=("posix",)),
    # A program kept in its AppleSingle wrapper, or converted as a text, and
    # a copy larger than ProDOS holds, whatever its type.
    *[Case(f"apple_single_{kind}_kept_whole_is_warned", ["-h", option, f"-a{aux}", "P"],
           files={"P": apple_single([(11, prodos_info(file_type, int(aux, 16))), (1, PROGRAM)])},
           out=lines("-h Do Not Strip Header!", f"{option} FileType {file_type:02x}", f"-a Aux Type {aux}",
                     "Infile  : P", f"Outfile : P#{file_type:02x}{aux}", "Done!"),
           after={f"P#{file_type:02x}{aux}": apple_single([(11, prodos_info(file_type, int(aux, 16))), (1, PROGRAM)])},
           err=f"P: warning: the copy keeps the file's AppleSingle wrapper ({26 + 24 + 8} bytes) in front of the code, "
               "where the Apple II will run it as code; leave out -h to take it off (the type and aux type then come "
               "from the file)\n")
      for kind, option, file_type, aux in (("system_program", "+s", 0xFF, "2000"), ("bin", "+b", 0x06, "0803"))],
    Case("program_behind_its_header_converted_as_a_text", ["+t", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "Infile  : HELLO.BIN", "+a Aux Type 0000",
                   "Outfile : HELLO.BIN#040000", "Done!"),
         after={"HELLO.BIN#040000": prodos_text_of(HELLO)},
         err="HELLO.BIN: warning: the file is a program, not a text: it starts with a DOS 3.3 header that fits it "
             "exactly (a program at $0803), and +t turns its code into garbage; leave out +t, and the header is taken "
             "off and the copy typed BIN\n"),
    Case("apple_single_program_converted_as_a_text", ["+d", "G"], files={"G": NO_FORK},
         out=lines("+d FileType 04", "   No Header. Convert to DOS 3.3 Text!", "Infile  : G",
                   "AppleSingle: FileType 06, Aux Type 0803", "+a Aux Type 0000", "Outfile : G#040000", "Done!"),
         after={"G#040000": bytes(byte | 0x80 if byte else 0 for byte in PROGRAM)},
         err="G: warning: the file is a program, not a text: it is AppleSingle, typed 06 at $0803 by its ProDOS info, "
             "and +d turns its code into garbage; leave out +d, and the type comes from the file\n"),
    Case("copy_of_16_mib_is_more_than_a_prodos_file_holds", ["+n", "BIG.DAT"],
         files={"BIG.DAT": Large(16 * 1024 * 1024, head=b"\x01", tail=b"\x02")},
         out=lines("+n FileType f2 (NON)", "   Header if any remains intact!", "Infile  : BIG.DAT", "+a Aux Type 0000",
                   "Outfile : BIG.DAT#f20000", "Done!"),
         after={"BIG.DAT#f20000": Large(16 * 1024 * 1024, head=b"\x01", tail=b"\x02")},
         err=larger_than_prodos("BIG.DAT", 16 * 1024 * 1024)),
    Case("copy_of_16_mib_less_one_byte_fits_a_prodos_file", ["+n", "BIG.DAT"],
         files={"BIG.DAT": Large(16 * 1024 * 1024 - 1, head=b"\x01", tail=b"\x02")},
         out=lines("+n FileType f2 (NON)", "   Header if any remains intact!", "Infile  : BIG.DAT", "+a Aux Type 0000",
                   "Outfile : BIG.DAT#f20000", "Done!"),
         after={"BIG.DAT#f20000": Large(16 * 1024 * 1024 - 1, head=b"\x01", tail=b"\x02")}),
]
