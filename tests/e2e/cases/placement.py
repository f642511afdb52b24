"""Safety and placement: partial files, permissions, signals in mid-copy, pairs of forks placed
as one, old pairs replaced wherever their files cannot be linked."""

import threading

from .support import *  # noqa: F401,F403


def default_permissions(name):
    def check(root, *_):
        umask = os.umask(0)
        os.umask(umask)
        mode = os.stat(os.path.join(root, name)).st_mode & 0o777
        return [] if mode == 0o666 & ~umask else [f"{name!r} has mode {mode:o}, expected {0o666 & ~umask:o}"]
    return check


# Started without standard streams, with enough output buffered to be
# flushed while the copy is open: none of it may land in the copy.
LONG_PATH = "./" * 1988 + "HELLO.BIN"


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


def sticky_directory(root):
    os.chmod(root, 0o1777)


STICKY_DIRECTORY = Fixture(sticky_directory)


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
    return Fixture(prepare, cleanup)


LINKS = links_to_the_limit("G#060803r")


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


def copies_on_fat_with_the_caches_dropped(root, command, environment):
    """FAT numbers a file anew each time the kernel forgets it: with the
    caches dropped while each rename is held, a run alone in its directory
    (a pair over a pair, a single copy beside a resource fork from before,
    a single copy over its old self) still finds its own files under its
    names and ends well."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3")
    except OSError:
        raise Skip("cannot drop the caches here")
    scratch = tempfile.mkdtemp(prefix="brimwell-fat-")
    problems = []
    try:
        mount_point = mount_fat_image(scratch)
        stop = threading.Event()

        def drop_caches():
            while not stop.wait(0.05):
                with open("/proc/sys/vm/drop_caches", "w") as f:
                    f.write("3")
        dropper = threading.Thread(target=drop_caches)
        dropper.start()
        try:
            runs = [("a pair over a pair", {"G": WRAPPED_PAIR}, dict(OLD_PAIR)),
                    ("a single copy beside a resource fork", {"G": NO_FORK}, {"G#060803r": OLD_RESOURCE}),
                    ("a single copy over its old self", {"G": NO_FORK}, {"G#060803": OLD_DATA})]
            for what, inputs, before in runs:
                for name in os.listdir(mount_point):
                    os.unlink(os.path.join(mount_point, name))
                fill(mount_point, dict(inputs, **before))
                traced = ["strace", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                          "-e", "inject=rename,renameat,renameat2:delay_exit=300000"] + command
                run = subprocess.run(traced, cwd=mount_point, env=traced_environment(environment),
                                     capture_output=True, timeout=60)
                if run.returncode != 0 or b"another run" in run.stderr:
                    problems.append(f"{what}: exit {run.returncode}, {run.stderr!r}")
        finally:
            stop.set()
            dropper.join()
            subprocess.run(["umount", mount_point], capture_output=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return problems


def copy_not_kept_open_for_its_check(root, command, environment):
    """The second descriptor that holds a copy open for the check once
    placed cannot be had (EMFILE): the check tells the copy by the identity
    noted before its rename, and the run places it and ends well."""
    files = {"G": HELLO, "G#060803": b"the earlier copy"}
    problems = []
    # A 32-bit build calls fcntl64.
    for _, run, left in runs_under_strace("fcntl,?fcntl64", "error=EMFILE", command, os.path.join(root, "work"), files,
                                          environment, calls=(1,)):
        if run.returncode != 0 or run.stderr or left != dict(files, **{"G#060803": CODE}):
            problems.append(f"exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


def signals_at_the_closing_writes(root, command, environment):
    """SIGINT, SIGTERM or SIGHUP at each write a pair run makes, the copies'
    and the closing lines' on standard output: the words and the status
    agree. A run that says Done! ends well with the new pair; one that a
    signal ends says no Done!, dies of that signal, and leaves the new pair
    or the old one, never one of each, and no partial file."""
    problems = []
    files = dict(OLD_PAIR, G=WRAPPED_PAIR)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = signal.Signals(number).name
        signalled_at = 0
        for call, run, left in runs_under_strace("write", f"signal={name[3:]}", command,
                                                 os.path.join(root, name), files, environment, calls=range(1, 5)):
            signalled_at += run.reached
            said_done = b"Done!" in run.stdout
            kept = {name: content for name, content in left.items() if name != "G"}
            if said_done and (run.returncode != 0 or kept != NEW_PAIR):
                problems.append(f"{name} at write {call}: Done! said, then exit {run.returncode}, left {sorted(left)}")
            elif not said_done and (run.returncode != -number or kept not in (NEW_PAIR, OLD_PAIR)):
                problems.append(f"{name} at write {call}: no Done!, exit {run.returncode}, left {sorted(left)}")
        if signalled_at < 3:
            problems.append(f"{name} met the run at {signalled_at} writes, fewer than the three it makes")
    return problems


CASES = [
    # Nothing lost on faults. The file-size limit comes with SIGXFSZ at its
    # default, which would kill a tool that did not ignore it.
    Case("full_disk_leaves_nothing_partial", ["HELLO.BIN"], files={"HELLO.BIN": HELLO * 64}, process=size_limit(4096),
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
    Case("full_disk_keeps_the_earlier_output", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO * 64, "HELLO.BIN#060803": b"the earlier copy"}, process=size_limit(4096),
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
    Case("symbolic_link_output_replaced_not_written_through", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "OTHER": b"must stay", "HELLO.BIN#060803": Symlink("OTHER")},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    Case("output_gets_new_file_permissions", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         check=default_permissions("HELLO.BIN#060803"), platforms=("posix",)),
    # Messages that cannot reach anyone make the run a failure, but the copy,
    # complete, stays.
    Case("no_standard_streams_keeps_messages_out_of_the_copy", [LONG_PATH, LONG_PATH], files={"HELLO.BIN": HELLO},
         process=without_streams(0, 1, 2), status=1, after={"HELLO.BIN#060803": CODE}, platforms=("posix",)),
    # A signal in mid-copy: the tool dies of it and leaves no partial file. A
    # kill cannot be caught, so only an unnamed partial file (O_TMPFILE, on
    # Linux) leaves nothing then.
    *[
    Case(f"{name}_in_mid_copy_leaves_nothing", ["BIG"], files=BIG_INPUT, process=signalled(number), err=BIG_WARNINGS,
         platforms=("linux",) if number == signal.SIGKILL else ("posix",))
    for name, number in (("sigint", signal.SIGINT), ("sigterm", signal.SIGTERM), ("sighup", signal.SIGHUP),
                         ("sigkill", signal.SIGKILL))
],
    # Where the partial file has a name, the tool removes it itself.
    Case("named_partial_file_becomes_the_copy", ["HELLO.BIN"], files={"HELLO.BIN": HELLO}, process=NAMED_PARTIAL_FILES,
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         check=default_permissions("HELLO.BIN#060803"), platforms=("posix",)),
    Case("named_partial_file_removed_on_a_full_disk", ["HELLO.BIN"], files={"HELLO.BIN": HELLO * 64},
         process=size_limit(4096) + NAMED_PARTIAL_FILES,
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err=HELLO_64_WARNING + "HELLO.BIN#060803: File too large\n", status=1, platforms=("posix",)),
    *[
    Case(f"{name}_in_mid_copy_removes_a_named_partial_file", ["BIG"], files=BIG_INPUT,
         process=signalled(number) + NAMED_PARTIAL_FILES, err=BIG_WARNINGS, platforms=("posix",))
    for name, number in (("sigint", signal.SIGINT), ("sigterm", signal.SIGTERM), ("sighup", signal.SIGHUP))
],
    # The copy is never more open than its input: it gets the input's
    # permission bits, the umask applied, as cp gives a new copy.
    Case("private_input_gives_a_private_copy", ["S"], files={"S": S_INPUT}, modes={"S": 0o600},
         process=with_umask(0o022), out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"},
         check=mode_of("S#062000", 0o600), platforms=("posix",)),
    Case("group_readable_input_over_a_private_old_copy", ["S"], files={"S": S_INPUT, "S#062000": b"old"},
         modes={"S": 0o640, "S#062000": 0o600}, process=with_umask(0o022), out=converted("S", "S#062000", aux="2000"),
         after={"S#062000": b"AB"}, check=mode_of("S#062000", 0o640), platforms=("posix",)),
    Case("executable_input_with_umask_022", ["S"], files={"S": S_INPUT}, modes={"S": 0o777}, process=with_umask(0o022),
         out=converted("S", "S#062000", aux="2000"), after={"S#062000": b"AB"}, check=mode_of("S#062000", 0o755),
         platforms=("posix",)),
    Case("resource_fork_gets_the_input_s_permissions", ["G"], files={"G": WRAPPED_PAIR}, modes={"G": 0o600},
         process=with_umask(0o022), out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803",
                         extra_outfiles=["G#060803r"]), after={"G#060803": PROGRAM, "G#060803r": RESOURCE},
         check=modes_of({"G#060803": 0o600, "G#060803r": 0o600}), platforms=("posix",)),
    Case("named_partial_file_gets_the_input_s_permissions", ["S"], files={"S": S_INPUT}, modes={"S": 0o600},
         process=with_umask(0o022) + NAMED_PARTIAL_FILES, out=converted("S", "S#062000", aux="2000"),
         after={"S#062000": b"AB"}, check=mode_of("S#062000", 0o600), platforms=("posix",)),
    # An old pair is replaced whole wherever its files cannot be linked: the old
    # resource fork moves aside to a name of its own, never to one the run uses.
    Case("old_pair_of_another_user_replaced_under_protected_hardlinks", ["G"], files=dict(OLD_PAIR, G=WRAPPED_PAIR),
         process=AS_NOBODY, fixture=WORLD_WRITABLE, out=PAIR_RUN, after=NEW_PAIR, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced", ["G"], files=dict(OLD_PAIR, G=WRAPPED_PAIR),
         fixture=LINKS, out=PAIR_RUN, after=NEW_PAIR, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced_through_named_partial_files", ["G"],
         files=dict(OLD_PAIR, G=WRAPPED_PAIR), process=NAMED_PARTIAL_FILES, fixture=LINKS,
         out=PAIR_RUN, after=NEW_PAIR, platforms=("posix",)),
    Case("old_pair_replaced", ["G"], files=dict(OLD_PAIR, G=WRAPPED_PAIR), out=PAIR_RUN, after=NEW_PAIR),
    Case("resource_fork_from_before_named_beside_a_copy_without_one", ["G"],
         files={"G": NO_FORK, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE},
         out=wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803"),
         err=resource_fork_warning("G#060803"), after={"G#060803": PROGRAM}),
    Case("resource_fork_from_before_named_beside_a_headered_copy", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803r": OLD_RESOURCE},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), err=resource_fork_warning("HELLO.BIN#060803"),
         after={"HELLO.BIN#060803": CODE}),
    # A pair of forks is placed whole or not at all: a run that fails leaves
    # both names as they were.
    Case("pair_kept_whole_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}, process=NEEDS_ROOT,
         fixture=IMMUTABLE_DATA, out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("no_resource_fork_left_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA}, process=NEEDS_ROOT,
         fixture=IMMUTABLE_DATA, out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("no_resource_fork_left_in_a_sticky_directory", ["G"], files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA},
         process=AS_NOBODY, fixture=STICKY_DIRECTORY, out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("old_pair_kept_in_a_sticky_directory", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}, process=AS_NOBODY,
         fixture=STICKY_DIRECTORY, out=PAIR_OUT, err="G#060803r: Operation not permitted\n", status=1,
         platforms=("posix",)),
    Script("pairs_replaced_again_and_again_on_fat", ["G"], script=pairs_on_fat, process=NEEDS_ROOT,
           platforms=("posix",)),
    Script("copy_not_kept_open_is_checked_by_its_identity", ["G"], script=copy_not_kept_open_for_its_check,
           platforms=("posix",)),
    Script("copies_on_fat_with_the_caches_dropped_end_well", ["G"], script=copies_on_fat_with_the_caches_dropped,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("signal_at_the_closing_lines_never_follows_done", ["G"], script=signals_at_the_closing_writes,
           platforms=("posix",)),
    Case("single_copy_that_cannot_take_its_name_fails", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": b"the earlier copy"},
         fixture=immutable("HELLO.BIN#060803"),
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err="HELLO.BIN#060803: Operation not permitted\n", status=1, platforms=("posix",)),
    Case("sighup_ignored_at_start_stays_ignored_in_mid_copy", ["BIG"], files=BIG_INPUT,
         process=signalled(signal.SIGHUP) + ignoring(signal.SIGHUP), out=converted("BIG", "BIG#064000", aux="4000"),
         err=BIG_WARNINGS, after={"BIG#064000": Large(BIG_SIZE - 4, head=b"\xA9", tail=b"\x60")}, platforms=("posix",)),
    Case("symbolic_link_from_output_to_input_refused", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": Symlink("HELLO.BIN")},
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Output would replace the input file itself; nothing written\n", status=1),
    Case("hard_link_from_output_to_input_refused", ["sub/HELLO.BIN"],
         files={"sub/HELLO.BIN": HELLO, "HELLO.BIN#060803": Hardlink("sub/HELLO.BIN")},
         out=lines("Infile  : sub/HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Output would replace the input file itself; nothing written\n", status=1),
    # A control character would split the line that names the copy, and
    # with it a stamp file made of those lines: no copy is written.
    *[
    Case(f"{what}_in_a_name_writes_no_copy", [name], files={name: HELLO},
         out=lines(f"Infile  : {name}") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err=not_a_prodos_name(name, name, suggestion) + f"{shown}#060803: the name holds a control character, which "
         "no ProDOS name can hold and which would split the lines that name the copy; nothing written (rename the "
         "input)\n", status=1, platforms=("posix",))
    for what, name, shown, suggestion in (("newline", "A\nB", "A\\x0AB", "A.B"),
                                          ("escape", "HELLO\x1b.BIN", "HELLO\\x1B.BIN", "HELLO.BIN"))
    ],
    # Six descriptors (the three streams and three more) are enough for a
    # single copy, new or replacing an old one: the input is closed before
    # the turn's lock file is opened.
    *[
    Case(f"six_open_files_are_enough_for_a_single_copy{suffix}", ["HELLO.BIN"], files=dict({"HELLO.BIN": HELLO}, **old),
         process=open_files_limit(6), out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         after={"HELLO.BIN#060803": CODE}, platforms=("posix",))
    for suffix, old in (("", {}), ("_over_an_old_one", {"HELLO.BIN#060803": b"the earlier copy"}))
    ],
    Case("output_name_held_by_a_directory", ["HELLO.BIN"], files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": Dir()},
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803"),
         err="HELLO.BIN#060803: Is a directory\n", status=1),
]
