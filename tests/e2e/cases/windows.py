"""What only the Windows program does: its lookup, its reserved characters, and its console."""

from .support import *  # noqa: F401,F403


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
        tool = subprocess.run(["winepath", "-w", command[-2]], capture_output=True, text=True,
                              check=True).stdout.strip()
        run, stderr, problems = run_behind_the_holder(
            holder, command[:-2] + ["cmd", "/c", f"cd /d {letter.upper()}\\work && {tool} G"], work, environment)
    finally:
        os.remove(os.path.join(devices, letter))
    judge_waiting_run(run, stderr, f"{letter.upper()}\\work", None, problems)
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


CASES = [
    Case("hash_in_a_directory_named_with_backslash_is_no_tag", ["C#\\HELLO"], files={"C#/HELLO": HELLO},
         out=converted("C#\\HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}, platforms=("windows",)),
    # Inputs and names that the platform makes hard.
    Case("directory_input_fails_at_open", ["sub"], files={"sub": Dir()},
         out=lines("Infile  : sub") + BIN_DEFAULTS, err=[re.compile(r"sub: .+")], status=1,
         platforms=("windows",)),
    Case("reserved_windows_character_refused", ["-t:x", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-t FileType :x", "Infile  : HELLO.BIN", "+h  Strip Header!",
                   "FileType :x can not be part of a file name!"), status=1, platforms=("windows",),
         err="brimwell: warning: -t:x: :x is not hex, so archivers will not read it as a file type\n"),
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
    # Under Wine, SIGINT reaches the program as Ctrl-C, whose console handler
    # removes the partial file; Wine's exit status after it is Wine's own.
    Case("ctrl_c_in_mid_copy_removes_the_partial_file", ["BIG"], files=BIG_INPUT,
         process=signalled(signal.SIGINT, status_checked=False), err=BIG_WARNINGS, platforms=("windows",)),
    Script("concurrent_runs_on_windows_end_with_one_run_s_pair", ["G"], script=concurrent_runs(rounds=15),
           platforms=("windows",)),
    # Windows strips a name's trailing dots and spaces and refuses control
    # characters: such type texts would make the Outfile line name another file.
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
    Script("one_turn_through_two_drive_letters", ["G"], script=one_turn_through_two_drive_letters,
           platforms=("windows",)),
]
