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


# Another file, where a lookup that changed the name would find it.
OTHER_HELLO = bytes([0x00, 0x20, 0x00, 0x02]) + bytes(512)


def name_matching_two_files_by_case(root, command, environment):
    """Windows, in a folder that tells case apart (Wine's on Linux): with
    HELLO.BIN and hello.bin both there, Hello.Bin matches either, and the
    copy must be named after the file whose bytes and type it holds."""
    work = os.path.join(root, "work")
    fill(work, {"HELLO.BIN": HELLO, "hello.bin": OTHER_HELLO})
    run = subprocess.run(command[:-1] + ["Hello.Bin"], cwd=work, env=environment, capture_output=True, timeout=60)
    left = {name: content for name, content in contents_of(work).items() if "#" in name}
    if run.returncode != 0 or left not in ({"HELLO.BIN#060803": CODE}, {"hello.bin#062000": bytes(512)}):
        return [f"exit {run.returncode}, {run.stderr!r}, left {sorted(left)}"]
    return []


# What a Windows process ended by Ctrl-C exits with (STATUS_CONTROL_C_EXIT),
# as Wine hands it to Linux: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def ctrl_c_while_waiting_for_the_turn(root, command, environment):
    """Windows: Ctrl-C (SIGINT to Wine) while the run waits for the turn
    that the helper holds ends the run with the status Windows gives a
    process that Ctrl-C ended, never 0, with the old pair untouched and no
    partial file."""
    work = os.path.join(root, "work")
    fill(work, dict(OLD_PAIR, G=WRAPPED_PAIR))
    holder = start_turn_holder(work, environment)
    problems = []
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The waiting line comes once the run has waited about a second.
        waiting = run.stderr.readline()
        if not WAITING.match(waiting.decode(errors="replace").replace("\r\n", "\n")):
            problems.append(f"the run did not say that it waits: {waiting!r}")
        run.send_signal(signal.SIGINT)
        try:
            run.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            run.kill()
            run.communicate()
            problems.append("Ctrl-C did not end the waiting run")
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    if run.returncode != CONTROL_C_EXIT:
        problems.append(f"exit status {run.returncode}, not that of a process Ctrl-C ended ({CONTROL_C_EXIT})")
    left = contents_of(work)
    if left != dict(OLD_PAIR, G=WRAPPED_PAIR):
        problems.append(f"the directory holds {sorted(left)}")
    return problems


CASES = [
    Case("hash_in_a_directory_named_with_backslash_is_no_tag", ["C#\\HELLO"], files={"C#/HELLO": HELLO},
         out=converted("C#\\HELLO", "HELLO#060803"), after={"HELLO#060803": CODE}, platforms=("windows",)),
    # Inputs and names that the platform makes hard.
    *[
    Case(f"device_{name.replace('.', '_').lower()}_has_no_length", [name], files=files, out=lines(f"Infile  : {name}"),
         err=NO_LENGTH.format(name), status=1, platforms=("windows",))
    for name, files in (("NUL", {}), ("AUX.BIN", {"AUX.BIN": HELLO}))
    ],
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
    Case("aux_type_ending_in_one_dot_refused_on_windows", ["HELLO.BIN", "-a080."], files={"HELLO.BIN": HELLO},
         out=lines("Infile  : HELLO.BIN", "-a Aux Type 080.") + BIN_DEFAULTS
         + lines("Aux Type 080. can not be part of a file name!"),
         err="brimwell: warning: -a080.: 080. is not hex, so archivers will not read it as an aux type\n", status=1,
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
    Script("ctrl_c_while_waiting_for_the_turn_ends_as_ctrl_c_does", ["G"], script=ctrl_c_while_waiting_for_the_turn,
           platforms=("windows",)),
    # Names as the system gives them, in wide characters: a name that the
    # console's code page cannot hold is that file's, never a look-alike's
    # (Hello.BIN), a fullwidth solidus is no directory separator, and a
    # Greek letter stays one.
    *[Case(f"name_beyond_the_code_page_copies_that_file_{label}", [name],
           files={name: HELLO, "Hello.BIN": OTHER_HELLO, "sub/HELLO.BIN": OTHER_HELLO, "OPROG": OTHER_HELLO},
           out=converted(name, name + "#060803"), err=not_a_prodos_name(name, name, suggestion),
           after={name + "#060803": CODE}, platforms=("windows",))
      for label, name, suggestion in (("latin", "Hełło.BIN", "He.o.BIN"),
                                      ("fullwidth_solidus", "sub／HELLO.BIN", "sub.HELLO.BIN"),
                                      ("greek", "ΩPROG", "X.PROG"))],
    # In a folder that tells case apart (Wine's own folders on Linux), with
    # HELLO.BIN and hello.bin both there, the copy is named after the file
    # whose bytes it holds.
    Script("name_matching_two_files_by_case_copies_the_one_it_names", ["Hello.Bin"],
           script=name_matching_two_files_by_case, platforms=("windows",)),
]
