"""The run sequence and the options: the argument pass, names passed over, the usage screen,
the echoes, the type values, and the console's own failures."""

from .support import *  # noqa: F401,F403


NOT_AN_OPTION = "not an option (options: -txx -axxxx -h +s +p +b +n +t +d --applesoft --strict)"


AUX_TYPE_ADVICE = "an aux type takes four hex digits right after it, as in -a0803"


LONG_STORED_NAME = "N" * 250


def readable_to_all(root):
    os.chmod(root, 0o755)


READABLE_TO_ALL = Fixture(readable_to_all)



def pipe_as_input(root, command, environment):
    """A pipe that holds bytes, named as the input, is said to be one whose
    length cannot be told, never too small; nothing is written."""
    # Filled and closed before the run starts, so its bytes are there at once.
    reading, writing = os.pipe()
    os.write(writing, HELLO)
    os.close(writing)
    try:
        run = subprocess.run(command[:-1] + ["/dev/stdin"], cwd=root, env=environment, stdin=reading,
                             capture_output=True, timeout=60)
    finally:
        os.close(reading)
    problems = []
    if run.returncode != 1 or run.stderr.decode() != NO_LENGTH.format("/dev/stdin"):
        problems.append(f"exit {run.returncode}, {run.stderr!r}")
    if b"too small" in run.stdout or os.listdir(root):
        problems.append(f"said {run.stdout!r}, left {os.listdir(root)}")
    return problems


def help_fits_80_columns(root, command, environment):
    """The help screen, as a terminal of 80 columns shows it: no line wider."""
    run = subprocess.run(command, cwd=root, env=environment, capture_output=True, timeout=60)
    wide = [line for line in run.stdout.decode().replace("\r\n", "\n").split("\n") if len(line) > 80]
    return [f"exit {run.returncode}"] * (run.returncode != 0) + [f"{len(line)} columns: {line}" for line in wide]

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
    Case("directory_with_hash_is_no_tag", ["dir#060803/HELLO"], files={"dir#060803/HELLO": HELLO},
         out=converted("dir#060803/HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}),
    # The tag belongs to the file name alone, whatever its directory is called.
    Case("hash_in_a_short_directory_name_is_no_tag", ["C#/HELLO"], files={"C#/HELLO": HELLO},
         out=converted("C#/HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}),
    Case("hash_six_before_the_end_across_a_slash_is_no_tag", ["a#b/cdef"], files={"a#b/cdef": HELLO},
         out=converted("a#b/cdef", "cdef#060803"), after={"cdef#060803": CODE}),
    Case("dash_file_named_with_directory", ["./-x.bin"], files={"-x.bin": HELLO},
         out=converted("./-x.bin", "-x.bin#060803"), after={"-x.bin#060803": CODE},
         err=not_a_prodos_name("./-x.bin", "-x.bin", "X.x.bin")),
    Case("input_in_subdirectory_output_here", ["sub/HELLO.BIN"], files={"sub/HELLO.BIN": HELLO},
         out=converted("sub/HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
    Case("existing_output_overwritten", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": b"an older and longer copy" * 100},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}),
    Case("directory_input_reports_is_a_directory", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err="sub: Is a directory\n", status=1, platforms=("posix",)),
    # A name with a wildcard character that opens as typed gets no word
    # about wildcards: only the Windows lookup expands them.
    Case("directory_named_with_a_star_is_only_a_directory", ["d*"], files={"d*": Dir()},
         out=lines("Infile  : d*") + BIN_DEFAULTS, err="d*: Is a directory\n", status=1, platforms=("posix",)),
    # A FIFO whose writer has not written yet is no empty file.
    Case("fifo_input_does_not_hang", ["pipe"], files={"pipe": Fifo()},
         out=lines("Infile  : pipe"), err=NO_LENGTH.format("pipe"), status=1, platforms=("posix",)),
    Case("device_input_has_no_length", ["/dev/null"], out=lines("Infile  : /dev/null"),
         err=NO_LENGTH.format("/dev/null"), status=1, platforms=("posix",)),
    Case("very_long_argument_is_reported_and_passed_over", ["x" * 5000], out=NO_INPUT,
         err="x" * 5000 + ": warning: passed over: File name too long\n", status=1, platforms=("posix",)),
    Case("link_loop_is_reported_and_passed_over", ["LOOP"], files={"LOOP": Symlink("LOOP")}, out=NO_INPUT,
         err="LOOP: warning: passed over: Too many levels of symbolic links\n", status=1, platforms=("posix",)),
    Case("unreachable_name_reported_before_a_later_one_is_converted", ["LOOP", "HELLO.BIN"],
         files={"LOOP": Symlink("LOOP"), "HELLO.BIN": HELLO}, out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         err="LOOP: warning: passed over: Too many levels of symbolic links\n", after={"HELLO.BIN#060803": CODE},
         platforms=("posix",)),
    Case("standard_output_that_fails_is_an_error_and_the_copy_stays", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         process=stdout_to("/dev/full"), err="brimwell: write error: No space left on device\n", status=1,
         after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    # More than the console's buffer before the first write fails: the
    # reason is still the disk's.
    Case("standard_output_full_after_a_long_message_gives_its_reason", ["+b"] * 300 + ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO}, process=stdout_to("/dev/full"),
         err="brimwell: write error: No space left on device\n", status=1, after={"HELLO.BIN#060803": CODE},
         platforms=("posix",)),
    Case("stored_name_too_long_for_a_tag", [LONG_STORED_NAME], files={LONG_STORED_NAME: HELLO},
         out=lines(f"Infile  : {LONG_STORED_NAME}") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err=not_a_prodos_name(LONG_STORED_NAME, LONG_STORED_NAME, "N" * 15)
         + f"{LONG_STORED_NAME}#060803: File name too long\n", status=1, platforms=("posix",)),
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
    Case("help_alone_prints_the_usage_and_succeeds", ["--help"],
         out=USAGE + lines("Long options:",
                           "  --applesoft  tokenize an Applesoft BASIC listing into the stored program (FC),",
                           "               and warn of each line the Apple II would stop on when it runs it",
                           "  --strict     make every warning a failure: nothing is placed",
                           "  --for=TOOL   write the copy as TOOL reads it: nulib2 or ciderpress (the",
                           "               default: NAME#TTAAAA and NAME#TTAAAAr), cadius (the resource",
                           "               fork as NAME#TTAAAA_ResourceFork.bin) or applecommander (one",
                           "               AppleSingle file, NAME.as)",
                           "  --help       this screen, alone", "  --version    the banner, alone",
                           "Every option, message and warning: man brimwell")),
    Script("help_fits_80_columns", ["--help"], script=help_fits_80_columns),
    Case("version_alone_prints_the_banner_and_succeeds", ["--version"]),
    Case("help_among_other_arguments_is_passed_over", ["--help", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err="brimwell: warning: --help passed over: it is taken only alone, as in brimwell --help\n"),
    Case("version_among_other_arguments_is_passed_over", ["HELLO.BIN", "--Version"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         err="brimwell: warning: --Version passed over: it is taken only alone, as in brimwell --version\n"),
    Case("unchecked_type_values", ["-tZZ", "-aq1!x", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-t FileType zz", "-a Aux Type q1!x", "Infile  : HELLO.BIN", "+h  Strip Header!",
                   "Outfile : HELLO.BIN#zzq1!x", "Done!"),
         after={"HELLO.BIN#zzq1!x": CODE},
         err="brimwell: warning: -tZZ: zz is not hex, so archivers will not read it as a file type\n"
             "brimwell: warning: -aq1!x: q1!x is not hex, so archivers will not read it as an aux type\n"),
    Case("option_after_the_name_counts", ["HELLO.BIN", "+p"], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "+p FileType f8", "+h  Strip Header!", "+a Aux Type 0803",
                   "Outfile : HELLO.BIN#f80803", "Done!"),
         after={"HELLO.BIN#f80803": CODE}),
    Case("option_twice_echoed_twice", ["+b", "+B", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("+b FileType 06", "+b FileType 06") + converted("HELLO.BIN", "HELLO.BIN#060803",
                                                                   defaults=lines("+h  Strip Header!")),
         after={"HELLO.BIN#060803": CODE}),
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
    # (A control character, which would split the Outfile line, is refused:
    # see placement.)
    Case("names_of_any_bytes", ["h\u00e9llo world.bin"], files={"h\u00e9llo world.bin": HELLO},
         out=converted("h\u00e9llo world.bin", "h\u00e9llo world.bin#060803"),
         after={"h\u00e9llo world.bin#060803": CODE}, platforms=("posix",),
         err=not_a_prodos_name("h\u00e9llo world.bin", "h\u00e9llo world.bin", "h.llo.world.bin")),
    Case("standard_output_closed_at_start_is_a_write_error", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         process=without_streams(1), err="brimwell: write error: Bad file descriptor\n", status=1,
         after={"HELLO.BIN#060803": CODE}),
    Case("the_first_failed_write_gives_the_reason", ["Y"], files={"Y": bytes([0, 0x20, 2, 0, 0x41, 0x42]),
                                                                  "Y#062000": Dir()}, process=stdout_to("/dev/full"),
         err="Y#062000: Is a directory\nbrimwell: write error: No space left on device\n", status=1,
         platforms=("posix",)),
    # Both streams into one pipe, as make shows them: each warning right
    # after the line it follows.
    Case("warnings_keep_their_place_among_the_lines_in_one_stream", ["-tZZ", "HELLO.BIN"],
         files={"HELLO.BIN": HELLO * 64}, process=STREAMS_MERGED, out=lines("-t FileType zz",
                   "brimwell: warning: -tZZ: zz is not hex, so archivers will not read it as a file type",
                   "Infile  : HELLO.BIN", "+h  Strip Header!") + HELLO_64_WARNING.replace("-h +b", "-h -tzz")
         + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#zz0803", "Done!"),
         after={"HELLO.BIN#zz0803": (HELLO * 64)[4:]}),
    Case("standard_input_closed_alone_is_a_normal_run", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         process=without_streams(0), out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         platforms=("posix",)),
    Case("standard_output_into_a_pipe_without_a_reader_is_a_write_error", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         process=STDOUT_READER_GONE, err="brimwell: write error: Broken pipe\n", status=1,
         after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    # A closed pipe met before the turn, by a run that warns of its options
    # or finds no input: a write error too, never death by SIGPIPE.
    *[
    Case(f"standard_output_into_a_pipe_without_a_reader_before_the_turn_{what}", args, files={"HELLO.BIN": HELLO},
         process=STDOUT_READER_GONE, err=err + "brimwell: write error: Broken pipe\n", status=1, after=after,
         platforms=("posix",))
    for what, args, err, after in (
        ("with_a_warning", ["-tZZ", "HELLO.BIN"],
         "brimwell: warning: -tZZ: zz is not hex, so archivers will not read it as a file type\n",
         {"HELLO.BIN#zz0803": CODE}),
        ("without_an_input", ["NOPE"], "NOPE: warning: passed over: No such file or directory\n", {}))
    ],
    # As a user who is not root, whom the system refuses.
    # An input whose length the system does not give (a pipe, /proc) but
    # that holds bytes is said to be that, not too small.
    Case("input_without_a_length_but_with_bytes_in_proc", ["/proc/self/status"], out=lines("Infile  : /proc/self/status"),
         err=NO_LENGTH.format("/proc/self/status"), status=1, platforms=("posix",)),
    Script("input_without_a_length_but_with_bytes_in_a_pipe", ["/dev/stdin"], script=pipe_as_input,
           platforms=("posix",)),
    # A file taken for a directory: the system's own reason.
    Case("file_taken_for_a_directory_is_passed_over_with_its_reason", ["HI.BIN/X"], files={"HI.BIN": HELLO},
         out=NO_INPUT, err="HI.BIN/X: warning: passed over: Not a directory\n", status=1, platforms=("posix",)),
    Case("input_the_user_cannot_read", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, modes={"HELLO.BIN": 0},
         process=AS_NOBODY, fixture=WORLD_WRITABLE, out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS,
         err="HELLO.BIN: Permission denied\n", status=1, platforms=("posix",)),
    Case("directory_the_user_cannot_write", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, process=AS_NOBODY,
         fixture=READABLE_TO_ALL, out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Permission denied\n", status=1, platforms=("posix",)),
    Case("tagged_name_in_a_directory_refused", ["sub/X#060803"], files={"sub/X#060803": HELLO},
         out=lines("Skipping sub/X#060803. Attribute Flags already exist!"), status=1),
]
