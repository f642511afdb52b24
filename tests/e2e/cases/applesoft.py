"""Applesoft: a PC listing tokenized into the BAS file the Apple II stores, the warnings for
what the Apple II would do with it otherwise, and the check of a copy typed BAS by hand."""

import resource

from .support import *  # noqa: F401,F403


def stored(start, *lines_stored):
    """A program as the Apple II stores it from `start`: each (number, body)
    behind the link to the next line and its number, then the 00 00 end."""
    program = b""
    for number, body in lines_stored:
        following = start + len(program) + 5 + len(body)
        program += bytes([following & 0xFF, following >> 8, number & 0xFF, number >> 8]) + body + b"\x00"
    return program + b"\x00\x00"


def run_of(name, aux="0801", before=(), after=()):
    """What a run of --applesoft on `name` writes."""
    return lines(*before, "--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", f"Infile  : {name}",
                 f"+a Aux Type {aux}", f"Outfile : {name}#fc{aux}", *after, "Done!")


def warned(text, name="S", at=None):
    """A warning of the run on `name`; `at`, its place in the listing
    (line, column), which starts it as a compiler's does."""
    place = f":{at[0]}:{at[1]}" if at else ""
    return f"{name}{place}: warning: {text}\n"


STARTUP = b'10 HOME\r\n20 PRINT CHR$(4)"BRUN GAME"\r\n30 END\r\n'

STARTUP_STORED = stored(0x0801, (10, b"\x97"), (20, b'\xba\xe7(4)"BRUN GAME"'), (30, b"\x80"))


def listing_of(size):
    """A listing whose program is `size` bytes from $0801, and the program:
    REM lines of 200 bytes stored, the last one filling up."""
    listing, bodies, left = b"", [], size - 2
    while left > 0:
        body = min(left - 5, 200)
        number = len(bodies) + 1
        listing += f"{number} REM".encode() + b"X" * (body - 1) + b"\n"
        bodies.append((number, b"\xb2" + b"X" * (body - 1)))
        left -= body + 5
    return listing, stored(0x0801, *bodies)


def keyword_stops(line, statement, rest, keyword, at):
    """The warning for a line that stops with ?SYNTAX ERROR at a keyword read
    inside a name or across a blank, `at` (line, column) in the listing."""
    return warned(f'line {line}: the Apple II stops with ?SYNTAX ERROR when it runs "{statement}", at "{rest}": '
                  f"Applesoft reads the keyword {keyword} there, found inside a name or across a blank; rename the "
                  "name so that no keyword forms in it or with what follows it, or put it in parentheses", at=at)


# Where the name stops its line, the name's reading joins that warning.
SCORE_STOPS = keyword_stops(20, "SC OR E = 1", "OR E = 1", "OR", (2, 6))[:-1] + "; Applesoft reads the name SCORE as S C OR E\n"

NOT_STORED = ("the copy is typed as an Applesoft program (FC), but its bytes are no program in the form the Apple II "
              "stores (links that chain from $0801 to a 00 00 end link): it is a listing or other text, or a DOS 3.3 A "
              "file with its 2-byte length in front, and the Apple II will list garbage; give --applesoft to tokenize "
              "a listing")


# Lines as real programs hold them (Hammurabi, King and others as posted),
# each reduced to what the ROM stops on, beside lines it runs: what only a
# taken jump, a false IF, CALL, &, REM, DATA or GOSUB's return would read.
STOPPING = (b"10 HOME:ONERR GOTO 900\n20 INPUT \"HOW MANY\";Q:IF Q<A THEN 350\n30 IF F OR G THEN 10\n40 AT=5\n"
            b"50 ON X GOTO 10,20,600\n60 GOSUB 700\n70 CALL 768,A$:& GOTO 100\n80 IF 0 THEN PRINT (\n"
            b"90 GOTO 10:PRINT (\n100 DATA (((:REM (((\n110 GOSUB 350 JUNK\n120 DEF FN A(X)=(\n350 END\n")


def undefined(line, statement, target, at, first_error=False):
    """A jump to a missing line, `at` (line, column) the statement's start."""
    if first_error:
        return warned(f'line {line}: "{statement}" sends the first error to line {target}, which the program does not '
                      "hold, so the Apple II stops there with ?UNDEF'D STATEMENT ERROR, again and again; add line "
                      f"{target}, or name a line that is there", at=at)
    return warned(f'line {line}: "{statement}" jumps to line {target}, which the program does not hold, so the Apple '
                  f"II stops there with ?UNDEF'D STATEMENT ERROR; add line {target}, or name a line that is there",
                  at=at)


def warnings_of_a_listing(listing, expected):
    """A script: `listing` given to --applesoft as S must be placed, with
    exactly `expected` on the error stream (the program's bytes are the
    tokenizer's cases' to check)."""
    def script(root, command, environment):
        fill(root, {"S": listing})
        run = subprocess.run(command, cwd=root, env=environment, capture_output=True, timeout=60)
        problems = []
        if run.returncode != 0 or run.stderr.decode().replace("\r\n", "\n") != expected.replace("/scratch", root):
            problems.append(f"exit {run.returncode}, {run.stderr.decode()!r}")
        if "S#fc0801" not in os.listdir(root):
            problems.append(f"left {os.listdir(root)}")
        return problems
    return script


STOPPING_WARNINGS = (
    undefined(10, "ONERR GOTO 900", 900, (1, 9), first_error=True)
    + warned('line 20: the Apple II stops with ?SYNTAX ERROR when it runs "IF Q < AT HEN350", at "AT HEN350": A THEN '
             "is read AT HEN, for Applesoft finds its keywords across blanks; put A on the other side of the "
             "comparison, or in parentheses, (A) THEN", at=(2, 28))
    + keyword_stops(30, "IF FOR G THEN 10", "FOR G THEN 10", "FOR", (3, 7))
    + keyword_stops(40, "AT = 5", "AT = 5", "AT", (4, 4))
    + undefined(50, "ON X GOTO 10,20,600", 600, (5, 4))
    + undefined(60, "GOSUB 700", 700, (6, 4)))


# A hundred lines the ROM stops on are told; the one past them is counted.
MANY_STOPPING = b"".join(f"{n} X\n".encode() for n in range(1, 102))
MANY_STOPPING_WARNINGS = "".join(
    warned(f'line {n}: the Apple II stops with ?SYNTAX ERROR when it runs "X", at the end of the statement',
           at=(n, len(str(n)) + 3))
    for n in range(1, 101)) + warned("1 more such warnings of the program are not shown")


# 101 names that READ reads as S C OR E and two letters (none a keyword),
# and the first again.
TWO_LETTERS = [first + second for first in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" for second in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
               if first + second not in ("AT", "FN", "GR", "IF", "ON", "OR", "TO")]
MANY_NAMES = b"".join(f"{n} READ SCORE{suffix}\n".encode() for n, suffix in enumerate(TWO_LETTERS[:101], 1)) + \
    b"200 READ SCOREAA\n"


# Line 10 given 5,000 times, some 200 bytes each, between lines put before
# and after it.
REPLACED_AGAIN_AND_AGAIN = (b"300 END\n" + b"".join(b'10 PRINT "' + b"X" * 200 + str(i).encode() + b'"\n'
                                                    for i in range(5000)) + b"5 HOME\n30 GOTO 10\n")


def listing_that_fits_a_header(first_line=b"100 REM"):
    """A listing whose first four bytes read as a DOS 3.3 header whose length
    is exactly the rest: "100 " is one at $3031 of $2030 bytes (8,244 in
    all). The lines after the first are REMs, numbered on from it."""
    size = 4 + (first_line[2] | first_line[3] << 8)
    listing, number = first_line + b"\n", int(re.match(rb"\d+", first_line)[0]) + 10
    while len(listing) + 68 <= size - 100:
        listing += f"{number} REM ".encode() + b"X" * 60 + b"\n"
        number += 10
    head = f"{number} REM ".encode()
    return listing + head + b"Y" * (size - len(listing) - len(head) - 1) + b"\n"


def listing_that_grows(root, command, environment):
    """A listing that grows while --applesoft reads it (its first read held
    while a line is appended) fails the run: "File grew while it was
    read", exit 1, nothing placed."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    listing = b"10 HOME\n20 END\n"
    fill(root, {"G": listing})
    environment = traced_environment(environment)
    offset = calls_before_the_input_opens("read", command, root, environment)
    for name in os.listdir(root):
        if name != "G":
            os.remove(os.path.join(root, name))
    log = os.path.join(root, "..", "strace-grows.log")
    traced = ["strace", "-f", "-o", log, "-e", "trace=read", "-e",
              f"inject=read:delay_enter=1000000:when={offset + 1}"] + command
    run = subprocess.Popen(traced, cwd=root, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    with open(os.path.join(root, "G"), "ab") as f:
        f.write(b"30 PRINT\n")
    out, err = run.communicate(timeout=60)
    with open(log) as f:
        delayed = "(DELAYED)" in f.read()
    os.remove(log)
    problems = [] if delayed else ["the read was never held"]
    if run.returncode != 1 or err != b"G: File grew while it was read\n" or sorted(os.listdir(root)) != ["G"]:
        problems.append(f"exit {run.returncode}, {err!r}, left {sorted(os.listdir(root))}")
    return problems

def replaced_lines_fit_in_little_memory(root, command, environment):
    """A listing of some 12 MB that gives line 10 again and again is read in
    what its last line takes, not what the lines lost took: it is tokenized
    with its data held to 8 MiB (ulimit -d), where the tool needs some 2."""
    limit = 8 * 1024 * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))

    def run(name):
        return subprocess.run(command[:-1] + [name], cwd=root, env=environment, capture_output=True, timeout=120,
                              preexec_fn=limited)
    fill(root, {"T": b"10 END\n", "S": b"10 REM " + b"X" * 229 + b"\n"})
    with open(os.path.join(root, "S"), "ab") as listing:
        for _ in range(50000):
            listing.write(b"10 REM " + b"X" * 229 + b"\n")
    if run("T").returncode != 0:
        raise Skip("the tool needs more than 8 MiB of data to start (a sanitizer's build)")
    done = run("S")
    if done.returncode != 0 or "S#fc0801" not in os.listdir(root):
        return [f"exit {done.returncode}, {done.stderr.decode()[-200:]!r}"]
    return []


CASES = [
    # A listing with every kind of line end becomes the program SAVE writes.
    Case("applesoft_listing_becomes_the_stored_program", ["--applesoft", "STARTUP"], files={"STARTUP": STARTUP},
         out=run_of("STARTUP"), after={"STARTUP#fc0801": STARTUP_STORED}),
    Case("applesoft_lines_end_with_lf_cr_or_none", ["--applesoft", "S"],
         files={"S": b"10 HOME\n20 PRINT CHR$(4)\"BRUN GAME\"\r30 END"}, out=run_of("S"),
         after={"S#fc0801": STARTUP_STORED}),
    Case("applesoft_links_based_at_the_start_given", ["--applesoft", "-a4001", "S"], files={"S": b"10 END\n20 END\n"},
         out=lines("--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", "-a Aux Type 4001",
                   "Infile  : S", "Outfile : S#fc4001", "Done!"),
         after={"S#fc4001": stored(0x4001, (10, b"\x80"), (20, b"\x80"))}),
    Case("applesoft_lowercase_folded_outside_quotes_rem_and_data", ["--applesoft", "S"],
         files={"S": b'10 print "Hi": rem Hi\n20 data ab,"cd":print ef\n'}, out=run_of("S"),
         after={"S#fc0801": stored(0x0801, (10, b'\xba"Hi":\xb2 Hi'), (20, b'\x83 ab,"cd":\xbaEF'))}),
    # The last conversion asked is the one made.
    Case("applesoft_after_text_conversion_wins", ["+t", "--applesoft", "S"], files={"S": b"10 END\n"},
         out=run_of("S", before=["+t FileType 04", "   No Header. Convert to ProDOS Text!"]),
         err="brimwell: warning: +t ignored: --applesoft comes after it, and the last conversion asked is the one "
             "made\n",
         after={"S#fc0801": stored(0x0801, (10, b"\x80"))}),
    Case("text_conversion_after_applesoft_wins", ["--applesoft", "+T", "S"], files={"S": b"10 END\n"},
         out=lines("--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", "+t FileType 04",
                   "   No Header. Convert to ProDOS Text!", "Infile  : S", "+a Aux Type 0000", "Outfile : S#040000",
                   "Done!"),
         err="brimwell: warning: --applesoft ignored: +T comes after it, and the last conversion asked is the one "
             "made\n",
         after={"S#040000": b"10 END\r"}),
    # What the Apple II would do with a line, each said with what to do.
    Case("applesoft_line_numbers_at_their_limit", ["--applesoft", "S"], files={"S": b"63999 END\n64000 END\n"},
         out=run_of("S"),
         err=warned("line 64000: a line number above 63999 is a SYNTAX ERROR on the Apple II, which stores nothing "
                    "of the line, so it is left out; number it 63999 or below", at=(2, 1)),
         after={"S#fc0801": stored(0x0801, (63999, b"\x80"))}),
    Case("applesoft_lines_without_a_number_left_out", ["--applesoft", "S"],
         files={"S": b'PRINT "HI"\n10 END\n\t20 END\n'}, out=run_of("S"),
         err=warned("line 1 of the text has no line number, so an EXEC of the listing would run it at once, not "
                    "store it; it is left out: number it, or remove it", at=(1, 1))
         + warned("line 3 of the text has no line number (it starts with $09, a TAB, which Applesoft does not pass "
                  "over as it does a blank), so an EXEC of the listing would run it at once, not store it; it is left "
                  "out: number it, or remove it", at=(3, 1)),
         after={"S#fc0801": stored(0x0801, (10, b"\x80"))}),
    Case("applesoft_line_of_239_characters_kept_of_240_cut", ["--applesoft", "S"],
         files={"S": b"10 REM" + b"X" * 233 + b"\n20 REM" + b"Y" * 234 + b"\n"}, out=run_of("S"),
         err=warned("line 20: 240 characters, and Applesoft takes 239 at most (its number and blanks included): the "
                    "rest is cut off, as typing it would be; split the line", at=(2, 1)),
         after={"S#fc0801": stored(0x0801, (10, b"\xb2" + b"X" * 233), (20, b"\xb2" + b"Y" * 233))}),
    Case("applesoft_lines_sorted_replaced_and_deleted", ["--applesoft", "S"],
         files={"S": b"30 C\n10 A=1\n20 B\n10 B=2\n20\n"}, out=run_of("S"),
         err=warned("line 10 comes after line 30 in the text, and Applesoft keeps its lines in order of number: the "
                    "program is sorted so, as LIST will show it", at=(2, 1))
         + warned("line 10 is given again: the later line replaces the earlier, which is lost; give each line a "
                  "number of its own", at=(4, 1))
         + warned("line 20: a line number with nothing after it deletes the line of that number, as typing it does; "
                  "remove it unless that is meant", at=(5, 1))
         + warned('line 30: the Apple II stops with ?SYNTAX ERROR when it runs "C", at the end of the statement',
                  at=(1, 5)),
         after={"S#fc0801": stored(0x0801, (10, b"B\xd02"), (30, b"C"))}),
    Script("applesoft_lines_the_rom_stops_on_are_warned_and_no_others", ["--applesoft", "S"],
           script=warnings_of_a_listing(STOPPING, STOPPING_WARNINGS),
           warnings=[warning.partition(": warning: ")[2] for warning in STOPPING_WARNINGS.splitlines(True)]),
    # From 437760 to 440319 the ROM's line entry gets past its check and
    # ends in a BRK: no SYNTAX ERROR is promised there.
    *[Case(f"applesoft_line_number_{number}_past_63999_left_out", ["--applesoft", "S"],
           files={"S": f"{number} PRINT\n10 END\n".encode()}, out=run_of("S"), err=warned(words, at=(1, 1)),
           after={"S#fc0801": stored(0x0801, (10, b"\x80"))})
      for number, words in (
          (437760, "line 437760: a line number above 63999, which the Apple II's line entry, from 437760 to 440319, "
                   "does not refuse with a SYNTAX ERROR but runs on into other code, which stops at a BRK; nothing of "
                   "the line is stored, so it is left out: number it 63999 or below"),
          (440320, "line 440320: a line number above 63999 is a SYNTAX ERROR on the Apple II, which stores nothing "
                   "of the line, so it is left out; number it 63999 or below"))],
    # The program tokenized, typed as something else, or stored below $0801.
    *[Case(f"applesoft_program_{label}_is_warned", ["--applesoft", option, "S"], files={"S": b"10 END\n"},
           out=lines("--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", echo, "Infile  : S",
                     *(() if option.startswith("-a") else ("+a Aux Type " + aux,)), f"Outfile : S#{file_type}{aux}",
                     "Done!"),
           err=warned(words), after={f"S#{file_type}{aux}": stored(int(aux, 16), (10, b"\x80"))})
      for label, option, echo, file_type, aux, words in (
          ("typed_text", "-t04", "-t FileType 04", "04", "0801",
           "the copy is the program tokenized from the listing, but it is typed 04, not FC (BAS), so LOAD and RUN "
           "under BASIC.SYSTEM do not take it; leave the type to --applesoft, or give -tfc"),
          ("typed_bin", "+b", "+b FileType 06", "06", "0801",
           "the copy is the program tokenized from the listing, but it is typed 06, not FC (BAS), so LOAD and RUN "
           "under BASIC.SYSTEM do not take it; leave the type to --applesoft, or give -tfc"),
          ("stored_below_0801", "-a0400", "-a Aux Type 0400", "fc", "0400",
           "the program is stored for $0400, below $0801, where the zero page, the stack or the text page is, not a "
           "program; leave the aux type to --applesoft, or give -a0801"))],
    # An Apple II text ends its lines with $8D, which ends a line under EXEC
    # as $0D does, inside quotes too.
    Case("applesoft_lines_end_with_the_apple_ii_s_return", ["--applesoft", "S"],
         files={"S": bytes(c | 0x80 for c in b'10 HOME\r20 PRINT "A\r30 END\r')}, out=run_of("S"),
         after={"S#fc0801": stored(0x0801, (10, b"\x97"), (20, b'\xba"A'), (30, b"\x80"))}),
    # The four bytes are text up to "~", the last character before DEL.
    *[Script(f"applesoft_listing_whose_start_reads_as_a_fitting_header{label}_is_a_listing", ["--applesoft", "S"],
             script=warnings_of_a_listing(listing_that_fits_a_header(first_line), expected))
      for label, first_line, expected in (
          ("", b"100 REM", ""),
          ("_up_to_a_tilde", b"10~ ", warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "^", at "^"',
                                         at=(1, 3))))],
    # Line numbers past 63999 named whole in their warning, however long.
    *[Case(f"applesoft_line_number_{label}_named_whole", ["--applesoft", "S"],
           files={"S": f"{spaced} PRINT\n10 END\n".encode()}, out=run_of("S"),
           err=warned(f"line {digits}: a line number above 63999 is a SYNTAX ERROR on the Apple II, which stores "
                      "nothing of the line, so it is left out; number it 63999 or below", at=(1, 1)),
           after={"S#fc0801": stored(0x0801, (10, b"\x80"))})
      for label, digits, spaced in (("with_a_blank", "700001", "70000 1"), ("of_6_digits", "700000", "700000"),
                                    ("of_15_digits", "123456789012345", "123456789012345"),
                                    ("of_25_digits", "1234567890123456789012345", "1234567890123456789012345"))],
    # Said once, however many lines come out of order.
    Case("applesoft_out_of_order_said_once", ["--applesoft", "S"], files={"S": b"30 END\n10 HOME\n20 HOME\n5 HOME\n"},
         out=run_of("S"),
         err=warned("line 10 comes after line 30 in the text, and Applesoft keeps its lines in order of number: the "
                    "program is sorted so, as LIST will show it", at=(2, 1)),
         after={"S#fc0801": stored(0x0801, (5, b"\x97"), (10, b"\x97"), (20, b"\x97"), (30, b"\x80"))}),
    # An ON entry is a line number of 63999 at most, read as such whatever
    # the selector (a longer one stops the ROM at its digit past 6399, not
    # at a jump to a line past 63999); one that is no number stops the ROM
    # when it reads past it; a function's name is never an integer's.
    Case("applesoft_on_entries_and_fn_names_the_rom_stops_on", ["--applesoft", "S"],
         files={"S": b"10 ON X GOTO 100000\n20 ON X GOTO 500 2000 1000\n30 ON K GOSUB A,900\n"
                     b"40 PRINT FN A%(1)\n50 QQ=FN A%(1)\n60 ON 1 GOTO 70,64000\n70 END\n"},
         out=run_of("S"),
         err=warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "ON X GOTO 100000", at "0"',
                    at=(1, 19))
         + warned('line 20: the Apple II stops with ?SYNTAX ERROR when it runs "ON X GOTO 50020001000", at "001000"',
                  at=(2, 20))
         + warned('line 30: the Apple II stops with ?SYNTAX ERROR when it runs "ON K GOSUB A,900", at "A,900"',
                  at=(3, 15))
         + warned('line 40: the Apple II stops with ?SYNTAX ERROR when it runs "PRINT FN A%(1)", at "%(1)"',
                  at=(4, 14))
         + warned('line 50: the Apple II stops with ?SYNTAX ERROR when it runs "QQ = FN A%(1)", at "%(1)"',
                  at=(5, 11)),
         after={"S#fc0801": stored(0x0801, (10, b"\xb4X\xab100000"), (20, b"\xb4X\xab50020001000"),
                                   (30, b"\xb4K\xb0A,900"), (40, b"\xba\xc2A%(1)"), (50, b"QQ\xd0\xc2A%(1)"),
                                   (60, b"\xb41\xab70,64000"), (70, b"\x80"))}),
    # DEL L, with no second number: from the first line on it ends the
    # program, and what follows it is never reached; past the first line
    # it deletes nothing, and the run goes on.
    Case("applesoft_del_without_a_second_number", ["--applesoft", "S"],
         files={"S": b"10 DEL 5,:PRINT (\n20 DEL 15,:PRINT (\n"}, out=run_of("S"),
         err=warned('line 20: the Apple II stops with ?SYNTAX ERROR when it runs "PRINT (", at the end of the '
                    'statement', at=(2, 19)),
         after={"S#fc0801": stored(0x0801, (10, b"\x855,:\xba("), (20, b"\x8515,:\xba("))}),
    # A line feed at the start of a read block ends the line before it,
    # though a lone CR ended a line further back in the block before.
    Case("applesoft_line_feed_opening_a_block_after_a_lone_return_earlier", ["--applesoft", "S"],
         files={"S": b"10 PRINT 1\r20 REM" + b"X" * (65536 - 17) + b"\n30 END\n"}, out=run_of("S"),
         err=warned(f"line 20: {65536 - 11} characters, and Applesoft takes 239 at most (its number and blanks "
                    "included): the rest is cut off, as typing it would be; split the line", at=(2, 1)),
         after={"S#fc0801": stored(0x0801, (10, b"\xba1"), (20, b"\xb2" + b"X" * 233), (30, b"\x80"))}),
    # A line that stops is named by its whole number, past a byte and past
    # 25,599 (where a number's high byte goes past $63).
    Case("applesoft_stops_named_by_their_whole_line_numbers", ["--applesoft", "S"],
         files={"S": b"300 PRINT (\n25700 X=\n"}, out=run_of("S"),
         err=warned('line 300: the Apple II stops with ?SYNTAX ERROR when it runs "PRINT (", at the end of the '
                    'statement', at=(1, 12))
         + warned('line 25700: the Apple II stops with ?SYNTAX ERROR when it runs "X =", at the end of the statement',
                  at=(2, 9)),
         after={"S#fc0801": stored(0x0801, (300, b"\xba("), (25700, b"X\xd0"))}),
    # A CR LF ends one line, and an empty line after it counts, whether it
    # ends with CR LF or with LF alone.
    *[
    Case(f"applesoft_cr_lf_lines_counted_once{suffix}", ["--applesoft", "S"], files={"S": listing},
         out=run_of("S"),
         err=warned("line 3 of the text has no line number, so an EXEC of the listing would run it at once, not "
                    "store it; it is left out: number it, or remove it", at=(3, 1)),
         after={"S#fc0801": stored(0x0801, (10, b"A\xd01"))})
    for suffix, listing in (("", b"10 A=1\r\n\r\nPRINT\r\n"), ("_then_an_empty_lf_line", b"10 A=1\r\n\nPRINT\n"))
    ],
    # One finding past the hundred kept is counted.
    Script("applesoft_one_finding_past_a_hundred_is_counted", ["--applesoft", "S"],
           script=warnings_of_a_listing(b"10 END\n" + b"PRINT\n" * 101, "".join(
               warned(f"line {n} of the text has no line number, so an EXEC of the listing would run it at once, "
                      "not store it; it is left out: number it, or remove it", at=(n, 1)) for n in range(2, 102))
               + warned("1 more such warnings of the listing are not shown")),
           warnings=["1 more such warnings of the listing are not shown"]),
    # Names past the hundred said are counted; one said before is not.
    Script("applesoft_misread_names_past_a_hundred_are_counted", ["--applesoft", "S"],
           script=warnings_of_a_listing(MANY_NAMES, "".join(
               warned(f"line {n}: Applesoft reads the name SCORE{suffix} as S C OR E {' '.join(suffix)}, for it finds "
                      "its keywords even inside names; rename it so that it holds none (Applesoft tells names apart "
                      "by their first two letters)", at=(n, 1)) for n, suffix in enumerate(TWO_LETTERS[:100], 1))
               + warned("1 more such warnings of the listing are not shown")),
           warnings=["1 more such warnings of the listing are not shown"]),
    # A condition or selector of constants alone is worth what the ROM's
    # arithmetic makes of it, not its first number; where rounding or an
    # error decides, nothing is said of what it guards.
    *[Script(f"applesoft_constant_{label}", ["--applesoft", "S"], script=warnings_of_a_listing(listing, expected))
      for label, listing, expected in (
          ("equality_is_true", b"10 IF 0=0 THEN AT\n",
           keyword_stops(10, "IF 0 = 0 THEN AT", "AT", "AT", (1, 16))),
          ("or_is_true", b"10 IF 0 OR 1 GOTO 900\n", undefined(10, "IF 0 OR 1 GOTO 900", 900, (1, 4))),
          ("sum_is_true", b"10 IF 0+1 THEN PRINT (\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "IF 0 + 1 THEN PRINT (", at the end '
                  "of the statement", at=(1, 23))),
          ("sum_chooses_its_entry", b"10 ON 1+1 GOTO 900,1000\n900 END\n",
           undefined(10, "ON 1 + 1 GOTO 900,1000", 1000, (1, 4))),
          ("entry_taken_ends_the_line", b"10 ON 0+1 GOTO 1000:PRINT (\n1000 END\n", ""),
          ("selector_of_a_name_names_every_entry", b"10 X=2: ON 1+X GOTO 100,200,300\n100 END\n200 END\n",
           undefined(10, "ON 1 + X GOTO 100,200,300", 300, (1, 9))),
          ("false_equality_skips_the_line", b"10 IF 1=0 THEN PRINT (\n", ""),
          ("minus_zero_is_false", b"10 IF -0 GOTO 900\n", ""),
          ("selector_in_parentheses", b"10 ON (1) GOTO 1000,900\n1000 END\n", ""),
          ("read_as_zero_says_nothing", b"10 IF .0000000000000000000000000000000000000000001 THEN PRINT (\n", ""),
          ("selector_rounding_may_move_says_nothing", b"10 ON 1.9999999999 GOTO 5,6\n", ""),
          ("division_by_zero_says_nothing_after", b"10 IF 0 AND 1/0 THEN PRINT (\n", ""))],
    # A warning's place is the PC file's line and byte column (blanks, a tab
    # and CR LF line ends counted as they stand), and a word one slip off a
    # statement's keyword is named.
    *[Script(f"applesoft_warned_{label}", ["--applesoft", "S"], script=warnings_of_a_listing(listing, expected))
      for label, listing, expected in (
          ("at_the_place_in_the_pc_file", b"10 HOME\r\n\r\n   20  PRINT  (\r\n",
           warned('line 20: the Apple II stops with ?SYNTAX ERROR when it runs "PRINT (", at the end of the '
                  "statement", at=(3, 16))),
          ("of_a_word_one_slip_off_a_keyword", b'10 PRITN "HELLO"\n20 INPUUT A\n30 GOSUP 100\n40 HOEM\n100 END\n',
           "".join(warned(f'line {number}: the Apple II stops with ?SYNTAX ERROR when it runs "{statement}", at '
                          f"{where}: {word} is no keyword; {keyword} was likely meant", at=at)
                   for number, statement, where, word, keyword, at in (
                       (10, 'PRITN"HELLO"', '""HELLO""', "PRITN", "PRINT", (1, 10)),
                       (20, "INPUUTA", "the end of the statement", "INPUUT", "INPUT", (2, 12)),
                       (30, "GOSUP100", "the end of the statement", "GOSUP", "GOSUB", (3, 13)),
                       (40, "HOEM", "the end of the statement", "HOEM", "HOME", (4, 8))))),
          ("of_no_keyword_for_a_name_given_a_value", b"10 HOEM =\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "HOEM =", at the end of the statement',
                  at=(1, 10))))],
    # What the program is sure to reach through another statement: a DEF's
    # body where FN calls it, a DATA item where every READ reads numbers.
    *[Script(f"applesoft_reached_{label}", ["--applesoft", "S"], script=warnings_of_a_listing(listing, expected))
      for label, listing, expected in (
          ("data_typo_under_numeric_reads", b"10 FOR I=1 TO 3:READ A:NEXT\n300 DATA 1,2,3O\n",
           warned('line 300: the Apple II stops with ?SYNTAX ERROR when it runs "DATA  1,2,3O", at "O": every READ '
                  "of the program reads a number, and the item is none", at=(2, 15))),
          ("numbers_as_fin_reads_them", b"10 READ A\n20 DATA  - 1, 1 2,1E,+,.,\n", ""),
          ("data_under_a_string_read", b"10 READ A,B$\n20 DATA 1,X\n", ""),
          ("data_with_no_read", b"10 DATA X,Y\n", ""),
          ("body_that_fn_calls", b"10 DEF FN AB(X)=X*\n20 PRINT FN ABC(2)\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "DEF FN AB(X) = X *", at the end of '
                  "the statement: FN reads a function's body each time the program calls it", at=(1, 19))),
          ("body_that_no_fn_calls", b"10 DEF FN AB(X)=X*\n20 PRINT FN A(2)\n", ""))],
    # A line given again and again, its lost bodies squeezed out of the
    # table several times over: the lines kept come out whole.
    Case("applesoft_line_replaced_thousands_of_times_comes_out_whole", ["--applesoft", "S"],
         files={"S": REPLACED_AGAIN_AND_AGAIN}, out=run_of("S"),
         err=warned("line 10 comes after line 300 in the text, and Applesoft keeps its lines in order of number: the "
                    "program is sorted so, as LIST will show it", at=(2, 1))
         + "".join(warned("line 10 is given again: the later line replaces the earlier, which is lost; give each "
                          "line a number of its own", at=(n, 1)) for n in range(3, 102))
         + warned("4900 more such warnings of the listing are not shown"),
         after={"S#fc0801": stored(0x0801, (5, b"\x97"), (10, b'\xba"' + b"X" * 200 + b'4999"'), (30, b"\xab10"),
                                   (300, b"\x80"))}),
    Script("applesoft_replaced_lines_fit_in_little_memory", ["--applesoft", "S"],
           script=replaced_lines_fit_in_little_memory, platforms=("posix",)),
    # A string name holding a keyword stops its line.
    Script("applesoft_string_name_holding_a_keyword_is_warned", ["--applesoft", "S"],
           script=warnings_of_a_listing(b'10 SCORE$ = "A"\n', warned(
               'line 10: the Apple II stops with ?SYNTAX ERROR when it runs "SC OR E$ = "A"", at "OR E$ = "A"": '
               "Applesoft reads the keyword OR there, found inside a name or across a blank; rename the name so that "
               "no keyword forms in it or with what follows it, or put it in parentheses; Applesoft reads the name "
               "SCORE as S C OR E", at=(1, 6))),
           warnings=["the Apple II stops with ?SYNTAX ERROR when it runs"]),
    # The statement a warning quotes, the name a keyword is read in, and the
    # edges of what the run is sure to reach: each line as the ROM takes it.
    *[Script(f"applesoft_run_check_{label}", ["--applesoft", "S"], script=warnings_of_a_listing(listing, expected))
      for label, listing, expected in (
          ("quotes_an_assignment_cut_at_its_colon", b"10 X=:PRINT 1\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "X =", at the end of the statement',
                  at=(1, 6))),
          ("quotes_a_for_without_to", b"10 FOR I=1:NEXT\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "FOR I = 1", at the end of the '
                  'statement', at=(1, 11))),
          ("shows_a_del_in_quotes_as_a_question_mark", b'10 X="A\x7fB"+\n',
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "X = "A?B" +", at the end of the '
                  'statement', at=(1, 12))),
          ("names_the_name_before_then", b"10 IF X=B9A THEN 20\n20 END\n",
           warned('line 10: the Apple II stops with ?SYNTAX ERROR when it runs "IF X = B9 AT HEN20", at "AT HEN20": '
                  "B9A THEN is read B9 AT HEN, for Applesoft finds its keywords across blanks; put B9A on the other "
                  "side of the comparison, or in parentheses, (B9A) THEN", at=(1, 11))),
          ("names_a_keyword_ending_a_name", b"10 LET ZINT=1\n",
           keyword_stops(10, "LET Z INT = 1", "INT = 1", "INT", (1, 9))[:-1] + "; Applesoft reads the name ZINT as Z INT\n"),
          # READ looks for its DATA before it reads past the name.
          ("reads_a_name_a_read_gives", b"10 READ SCORE\n",
           warned("line 10: Applesoft reads the name SCORE as S C OR E, for it finds its keywords even inside names; "
                  "rename it so that it holds none (Applesoft tells names apart by their first two letters)", at=(1, 1))),
          # FOR takes no string: FORM$ is a name, read FOR M$ (the run's
          # TYPE MISMATCH).
          ("reads_a_for_of_a_string_as_a_name", b'10 FORM$="A"\n',
           warned("line 10: Applesoft reads the name FORM as FOR M, for it finds its keywords even inside names; "
                  "rename it so that it holds none (Applesoft tells names apart by their first two letters)",
                  at=(1, 1))),
          ("stops_at_a_keyword_in_a_name_get_gives", b"10 GET SCORE\n",
           keyword_stops(10, "GET SC OR E", "OR E", "OR", (1, 10))[:-1] + "; Applesoft reads the name SCORE as S C OR E\n"),
          ("reads_no_keyword_across_two_lines", b"10 ABCDE=1\n20 LOAD0\n", ""),
          ("stops_at_the_type_first", b"10 DEF FN A$(X)=1:X=\n", ""),
          ("leaves_what_follows_usr_to_the_run", b"10 X=USR(1):Y=\n", ""),
          ("takes_list_of_a_range", b"10 LIST 100,200\n", ""),
          ("reads_a_colon_in_a_quoted_body_as_text", b'10 DEF FN F(X)="X:Y"\n', ""),
          ("leaves_the_tape_to_the_run", b"10 STORE A(\n", ""),
          ("rounds_no_selector_down_to_nothing", b"10 ON 1.5 GOTO 30\n", undefined(10, "ON 1.5 GOTO 30", 30, (1, 4))),
          ("parses_no_onerr_line_number", b"10 ONERR GOTO 64000\n",
           undefined(10, "ONERR GOTO 64000", 64000, (1, 4), first_error=True)),
          # A selector of 0, or past the list, goes on along the line.
          ("reads_on_past_an_on_the_run_decides", b'10 ON A GOSUB 0:SCORE$="A"\n',
           undefined(10, "ON A GOSUB 0", 0, (1, 4))
           + keyword_stops(10, 'SC OR E$ = "A"', 'OR E$ = "A"', "OR", (1, 19))[:-1]
           + "; Applesoft reads the name SCORE as S C OR E\n"),
          ("reads_no_further_than_an_on_that_jumps", b"10 ON 1 GOTO 5:PRINT (\n", undefined(10, "ON 1 GOTO 5", 5, (1, 4))))],
    Script("applesoft_listing_that_grows_while_read_fails", ["--applesoft", "G"], script=listing_that_grows,
           platforms=("posix",)),
    Script("applesoft_lines_past_a_hundred_that_stop_are_counted", ["--applesoft", "S"],
           script=warnings_of_a_listing(MANY_STOPPING, MANY_STOPPING_WARNINGS),
           warnings=[warning.partition(": warning: ")[2] for warning in MANY_STOPPING_WARNINGS.splitlines(True)][-2:]),
    Case("applesoft_keyword_inside_a_name_said_once", ["--applesoft", "S"],
         files={"S": b"10 FORI=1TO9:PRINTI:NEXT\n20 SCORE=1\n30 IF A OR B THEN SCORE=2\n"}, out=run_of("S"),
         err=SCORE_STOPS + keyword_stops(30, "IF A OR B THEN SC OR E = 2", "OR E = 2", "OR", (3, 21)),
         after={"S#fc0801": stored(0x0801, (10, b"\x81I\xd01\xc19:\xbaI:\x82"), (20, b"SC\xceE\xd01"),
                                   (30, b"\xadA\xceB\xc4SC\xceE\xd02"))}),
    Case("applesoft_control_character_outside_quotes", ["--applesoft", "S"], files={"S": b'10 PRINT "\x07"\x09X\n'},
         out=run_of("S"),
         err=warned("line 10: a control character ($09, a TAB) outside quotes, which Applesoft keeps in the line and "
                    "refuses when it runs (SYNTAX ERROR); remove it", at=(1, 1)),
         after={"S#fc0801": stored(0x0801, (10, b'\xba"\x07"\x09X'))}),
    Case("applesoft_nul_ends_its_line", ["--applesoft", "S"], files={"S": b'10 PRINT "A\x00B"\n20 END\n'},
         out=run_of("S"),
         err=warned("line 10: a $00 byte, where Applesoft ends the line, so what follows it is lost; remove it",
                    at=(1, 1)),
         after={"S#fc0801": stored(0x0801, (10, b'\xba"A'), (20, b"\x80"))}),
    # A listing of any length says at most a hundred of them, and counts the rest.
    Case("applesoft_warnings_past_a_hundred_counted", ["--applesoft", "S"], files={"S": b"HOME\n" * 103},
         out=run_of("S"),
         err="".join(warned(f"line {number} of the text has no line number, so an EXEC of the listing would run it at "
                            "once, not store it; it is left out: number it, or remove it", at=(number, 1)) for number in range(1, 101))
         + warned("3 more such warnings of the listing are not shown")
         + warned("the text holds no program line (a line number, then what it does), so the copy is an empty "
                  "program"),
         after={"S#fc0801": b"\x00\x00"}),
    Case("applesoft_bytes_that_are_not_ascii", ["--applesoft", "S"], files={"S": '10 PRINT "café"\n'.encode()},
         out=run_of("S"),
         err=warned("2 bytes of the text are not 7-bit ASCII (UTF-8, the first at offset 13), and Applesoft clears "
                    "bit 7 of each, so each comes out as the ASCII character $80 below it (the first, C3 A9, shows as "
                    "\"C\" and \")\"); convert the text to ASCII first, as with iconv -f UTF-8 -t ASCII//TRANSLIT (on Windows, "
                    "PowerShell's Set-Content -Encoding ascii)"),
         after={"S#fc0801": stored(0x0801, (10, b'\xba"cafC)"'))}),
    Case("applesoft_text_with_no_program_line", ["--applesoft", "S"], files={"S": b"HOME\n\n"}, out=run_of("S"),
         err=warned("line 1 of the text has no line number, so an EXEC of the listing would run it at once, not store "
                    "it; it is left out: number it, or remove it", at=(1, 1))
         + warned("the text holds no program line (a line number, then what it does), so the copy is an empty "
                  "program"),
         after={"S#fc0801": b"\x00\x00"}),
    # A listing larger than a ProDOS file is no copy larger than one: its
    # program is what is written (and a line of 17 MiB is held as 239).
    Case("applesoft_listing_past_16_mib_gives_a_small_program", ["--applesoft", "S"],
         files={"S": Large(17 * 1024 * 1024, head=b"10 END\n", tail=b"\n")}, out=run_of("S"),
         err=warned(f"line 2 of the text: {17 * 1024 * 1024 - 8} characters, and Applesoft takes 239 at most (its "
                    "number and blanks included): the rest is cut off, as typing it would be; split the line", at=(2, 1))
         + warned("line 2 of the text: a $00 byte, where Applesoft ends the line, so what follows it is lost; remove it",
                  at=(2, 1)),
         after={"S#fc0801": stored(0x0801, (10, b"\x80"))}),
    # BASIC.SYSTEM loads a program that ends below HIMEM, $9600.
    Case("applesoft_program_of_36350_bytes_loads", ["--applesoft", "S"], files={"S": listing_of(36350)[0]},
         out=run_of("S"), after={"S#fc0801": listing_of(36350)[1]}),
    Case("applesoft_program_of_36351_bytes_is_too_large", ["--applesoft", "S"], files={"S": listing_of(36351)[0]},
         out=run_of("S"),
         err=warned("the program is 36351 bytes from $0801 and ends at $9600, not below HIMEM ($9600) under "
                    "BASIC.SYSTEM, so LOAD and RUN refuse it (PROGRAM TOO LARGE): from $0801 a program may be 36350 "
                    "bytes at most; make it smaller, or have it load the rest itself"),
         after={"S#fc0801": listing_of(36351)[1]}),
    Case("applesoft_program_past_ffff_is_not_written", ["--applesoft", "S"], files={"S": listing_of(63488)[0]},
         out=lines("--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", "Infile  : S",
                   "+a Aux Type 0801", "Outfile : S#fc0801"),
         err="S: the program is 63488 bytes from $0801 and would reach past $FFFF, where its 16-bit links cannot "
             "point, so it cannot be written; nothing written\n",
         status=1),
    Case("applesoft_warning_under_strict_places_nothing", ["--strict", "--applesoft", "S"],
         files={"S": b"10 END\n20 SCORE=1\n"},
         out=lines("--applesoft FileType fc", "   No Header. Tokenize Applesoft BASIC!", "Infile  : S",
                   "+a Aux Type 0801", "Outfile : S#fc0801"),
         err=SCORE_STOPS + "brimwell: --strict: a warning ends the run, so no copy is made\n", status=1),
    # A copy typed BAS by hand: a listing is warned, a stored program is not.
    Case("listing_typed_bas_by_hand_is_warned", ["-h", "-tfc", "-a0801", "S"], files={"S": STARTUP},
         out=lines("-h Do Not Strip Header!", "-t FileType fc", "-a Aux Type 0801", "Infile  : S", "Outfile : S#fc0801",
                   "Done!"),
         err=warned(NOT_STORED), after={"S#fc0801": STARTUP}),
    Case("dos_3_3_a_file_typed_bas_is_warned", ["-h", "-tfc", "S"],
         files={"S": bytes([len(STARTUP_STORED), 0]) + STARTUP_STORED},
         out=lines("-h Do Not Strip Header!", "-t FileType fc", "Infile  : S", "+a Aux Type 0000", "Outfile : S#fc0000",
                   "Done!"),
         err=warned(NOT_STORED.replace("$0801", "$0000")),
         after={"S#fc0000": bytes([len(STARTUP_STORED), 0]) + STARTUP_STORED}),
    # A program stored for $0801 with no -a: the address to give is named.
    Case("stored_program_typed_bas_without_its_address_is_told_it", ["-h", "-tfc", "S"], files={"S": STARTUP_STORED},
         out=lines("-h Do Not Strip Header!", "-t FileType fc", "Infile  : S", "+a Aux Type 0000", "Outfile : S#fc0000",
                   "Done!"),
         err=warned("the copy is an Applesoft program stored for $0801 (its links chain from there), but its aux type "
                    "is $0000, the address it is taken as saved from; give -a0801"),
         after={"S#fc0000": STARTUP_STORED}),
    # Line numbers past 63999 cannot be typed, but a stored program holds
    # them and runs (PHONE LIST on the DOS 3.3 System Master).
    Case("stored_program_with_lines_past_63999_is_a_program", ["-h", "-tfc", "-a0801", "S"],
         files={"S": stored(0x0801, (65533, b"\xba\"PHONE\""), (65535, b"\x80"))},
         out=lines("-h Do Not Strip Header!", "-t FileType fc", "-a Aux Type 0801", "Infile  : S", "Outfile : S#fc0801",
                   "Done!"),
         after={"S#fc0801": stored(0x0801, (65533, b"\xba\"PHONE\""), (65535, b"\x80"))}),
    Case("stored_program_typed_bas_by_hand_is_not_warned", ["-h", "-tfc", "-a0801", "S"],
         files={"S": STARTUP_STORED},
         out=lines("-h Do Not Strip Header!", "-t FileType fc", "-a Aux Type 0801", "Infile  : S", "Outfile : S#fc0801",
                   "Done!"),
         after={"S#fc0801": STARTUP_STORED}),
]
