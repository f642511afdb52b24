"""Text: the ProDOS and DOS 3.3 conversions, and the warnings for what a text holds that the
Apple II will not show as the PC did."""

from .support import *  # noqa: F401,F403


def prodos_text(data):
    """`data` as ProDOS text: bit 7 cleared, CR LF and LF made CR."""
    cleared = bytes(byte & 0x7F for byte in data)
    return cleared.replace(b"\r\n", b"\r").replace(b"\n", b"\r")


BOM_TEXT = b"\xEF\xBB\xBFHI\r\n"


DOS_NOTICE = "   No Header. Convert to DOS 3.3 Text!"


LF_TEXT = b"10 PRINT\n20 END\n"


# What each text conversion does to bytes that are not ASCII, and the text
# an Apple II saved, whose bit 7 +t exists to clear.
APPLE_II_TEXT = bytes(byte | 0x80 for byte in b'10 PRINT "HELLO WORLD"\r')


LATIN_1_TEXT = b"caf\xe9\r"


# The text and name rules at their edges.
LINE_FEEDS_IN_THE_FIRST_BLOCK = b"10 PRINT\n20 END\n" + b"A" * (600 * 1024)


# The size of the blocks a text is read and converted in.
BLOCK = 512 * 1024


LONE_LEAD_BYTE = b"a" * (BLOCK - 1) + b"\xc3" + b"b" * BLOCK + b"\xa9\n"


CASES = [
    # UTF-8 with no letter of ASCII at all, a blank aside, is still a PC
    # text, not one saved on an Apple II.
    Case("utf_8_text_without_ascii_letters_warned", ["+t", "U.TXT"], files={"U.TXT": "\u00e9 \u00e8\n".encode()},
         out=text_run("+t", "U.TXT", PRODOS_NOTICE), after={"U.TXT#040000": bytes(b & 0x7F for b in "\u00e9 \u00e8\r".encode())},
         err=("U.TXT: warning: 4 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 0), and the copy "
              "clears bit 7 of each, so each comes out as the ASCII character $80 below it (the first, C3 A9, shows "
              "as \"C\" and \")\"); convert the text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on "
              "Windows, PowerShell's Set-Content -Encoding ascii)\n")),
    # The warning names the file's own first character that is not ASCII:
    # an em dash's three bytes, one of which becomes a NUL.
    Case("em_dash_named_as_the_file_holds_it", ["+t", "DASH.TXT"], files={"DASH.TXT": "A dash \u2014 here\n".encode()},
         out=text_run("+t", "DASH.TXT", PRODOS_NOTICE),
         after={"DASH.TXT#040000": bytes(b & 0x7F for b in "A dash \u2014 here\r".encode())},
         err=("DASH.TXT: warning: 3 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 7), and the copy "
              "clears bit 7 of each, so each comes out as the ASCII character $80 below it (the first, E2 80 94, shows "
              "as \"b\", $00 and $14: a NUL inside the Apple II text, where one character of 3 bytes was); convert the "
              "text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on Windows, PowerShell's Set-Content "
              "-Encoding ascii)\n")),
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
    Case("full_disk_in_text_mode", ["+t", "T.TXT"], files={"T.TXT": TEXT * 4096}, process=size_limit(4096),
         out=lines("+t FileType 04", "   No Header. Convert to ProDOS Text!", "Infile  : T.TXT") + HEADER_KEPT
         + lines("Outfile : T.TXT#040000"), err="T.TXT#040000: File too large\n", status=1, platforms=("posix",)),
    Case("dos_3_3_text_with_a_digit_first_warned", ["+d", "1.TXT"], files={"1.TXT": b"HI\r\n"},
         out=DOS_TEXT_RUN + lines("Infile  : 1.TXT", "+a Aux Type 0000", "Outfile : 1.TXT#040000", "Done!"),
         after={"1.TXT#040000": b"\xC8\xC9\x8D"}, err=dos_3_3_name_warning("1.TXT", "1.TXT", "X1.TXT")),
    Case("text_not_ascii_warned", ["+t", "CAFE.TXT"], files={"CAFE.TXT": CAFE},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE), after={"CAFE.TXT#040000": prodos_text(CAFE)},
         err=("CAFE.TXT: warning: 8 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 3), and the "
              "copy clears bit 7 of each, so each comes out as the ASCII character $80 below it (the first, C3 A9, "
              "shows as \"C\" and \")\"); convert the text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on "
              "Windows, PowerShell's Set-Content -Encoding ascii)\n")),
    # Of the $80 in each quotation mark, DOS 3.3 text makes $00.
    Case("dos_3_3_text_not_ascii_and_with_nul_warned", ["+d", "CAFE.TXT"], files={"CAFE.TXT": CAFE},
         out=text_run("+d", "CAFE.TXT", DOS_NOTICE),
         after={"CAFE.TXT#040000": bytes(byte | 0x80 if byte else 0 for byte in prodos_text(CAFE))},
         err=("CAFE.TXT: warning: 8 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 3), and DOS 3.3 "
              "text sets bit 7 of every byte, so each comes out as the ASCII character $80 below it (the first, C3 A9, "
              "shows as \"C\" and \")\"); convert the text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on "
              "Windows, PowerShell's Set-Content -Encoding ascii)\n")
             + "CAFE.TXT: warning: the copy holds $00 bytes (from a $00 or $80 in the "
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
    *[
    Case(f"apple_ii_text_under_{option[1]}_passes", [option, "HI.TXT"], files={"HI.TXT": APPLE_II_TEXT},
         out=text_run(option, "HI.TXT", notice), after={"HI.TXT#040000": converted_text})
    for option, notice, converted_text in (
        ("+t", PRODOS_NOTICE, prodos_text(APPLE_II_TEXT)), ("+d", DOS_NOTICE, APPLE_II_TEXT))
],
    Case("latin_1_text_warned_without_utf_8", ["+t", "CAFE.TXT"], files={"CAFE.TXT": LATIN_1_TEXT},
         out=text_run("+t", "CAFE.TXT", PRODOS_NOTICE), after={"CAFE.TXT#040000": prodos_text(LATIN_1_TEXT)},
         err=("CAFE.TXT: warning: 1 byte of the text is not 7-bit ASCII (the first at offset 3), and the copy clears "
              "bit 7 of each, so each comes out as the ASCII character $80 below it (the first, E9, shows as \"i\"); "
              "convert the text to ASCII first, as with iconv -f LATIN1 -t ASCII//TRANSLIT (on Windows, PowerShell's Set-Content -Encoding ascii)\n")),
    Case("line_feeds_in_the_first_block_of_a_longer_text_warned", ["-h", "-t04", "PROG.BAS"],
         files={"PROG.BAS": LINE_FEEDS_IN_THE_FIRST_BLOCK},
         out=lines("-h Do Not Strip Header!", "-t FileType 04", "Infile  : PROG.BAS", "+a Aux Type 0000",
                   "Outfile : PROG.BAS#040000", "Done!"), after={"PROG.BAS#040000": LINE_FEEDS_IN_THE_FIRST_BLOCK},
         err="PROG.BAS: warning: the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text "
             "ends them with CR; give +t to convert them\n"),
    # A UTF-8 lead byte that ends a block, then ASCII: a lone byte, never
    # joined to a continuation byte a block further on.
    Case("lone_lead_byte_ending_a_block_is_named_alone", ["+t", "LONE.TXT"], files={"LONE.TXT": LONE_LEAD_BYTE},
         out=text_run("+t", "LONE.TXT", PRODOS_NOTICE), after={"LONE.TXT#040000": prodos_text(LONE_LEAD_BYTE)},
         err=(f"LONE.TXT: warning: 2 bytes of the text are not 7-bit ASCII (the first at offset {BLOCK - 1}), and the "
              "copy clears bit 7 of each, so each comes out as the ASCII character $80 below it (the first, C3, shows "
              "as \"C\"); convert the text to ASCII first, as with iconv -f LATIN1 -t ASCII//TRANSLIT (on Windows, "
              "PowerShell's Set-Content -Encoding ascii)\n")),
    Case("byte_order_mark_alone_named_once", ["+t", "EMPTY.TXT"], files={"EMPTY.TXT": b"\xEF\xBB\xBF"},
         out=text_run("+t", "EMPTY.TXT", PRODOS_NOTICE), after={"EMPTY.TXT#040000": b"o;?"},
         err="EMPTY.TXT: warning: the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" "
             "at the start of the copy; save the text without one\n"),
]
