"""Faults injected into every step of a placement and of the transfer (strace): whatever fails or
kills the run, the names hold the new files or the old, and the run says what stands."""

from .support import *  # noqa: F401,F403


# The system calls of a placement, each made to fail or to kill the run in
# turn: what is left must be what the README promises.
PLACEMENT_SYSCALLS = ("renameat2", "linkat", "rename", "unlink", "dup", "close", "flock")


def unlanded(syscall, landings, environment, unnamed_copies=True):
    """A problem when no layout made `syscall`, so that nothing was injected;
    without Linux's own calls renameat2, linkat and its dup are never made, and
    without unnamed copies neither linkat nor its dup."""
    never_made = (() if linux_calls(environment) else ("renameat2", "linkat", "dup")) + (
        () if unnamed_copies else ("linkat", "dup"))
    if any(landings) or syscall in never_made:
        return []
    return [f"{syscall}: no layout made the call, so nothing was injected"]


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
            # Not every layout makes every call (no old pair, no renameat2);
            # each call must land in one of them.
            landings = []
            for what, files in starts:
                work = os.path.join(root, "strace")
                for when, run, left in runs_under_strace(syscall, action, command, work, files, environment,
                                                         landed_counter=landings):
                    # The lock file stays where its removal fails, where
                    # it cannot be locked (another run may hold it), and
                    # after a run killed while it held it: empty, for the
                    # next run to take.
                    if (kill or syscall in ("unlink", "flock")) and left.get("brimwell-lock.tmp") == b"":
                        del left["brimwell-lock.tmp"]
                    problems += [f"{what}, {syscall} {action} at call {when}: {problem}"
                                 for problem in judge_placement(files, left, run, kill, linux_calls(environment))]
            problems += unlanded(syscall, landings, environment)
        return problems
    return check


def judge_placement(before, left, run, killed, unnamed_copies):
    """What is wrong with `left` after a placement from `before` by `run`,
    by a tool that makes unnamed copies or not."""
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
        # What a run may leave, named on the error stream: the old resource
        # fork it could not remove, once its pair stands, and a partial file
        # it could not remove.
        for name, content in list(partials.items()):
            if ((returncode == 0 and content == OLD_RESOURCE and
                 f"{name}: warning: {KEPT_FORK_NOT_REMOVED}".encode()
                 in run.stderr) or f"{name}: a partial file of this run that could not be removed".encode() in run.stderr):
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
    if unnamed_copies and not has_fork and not old and partials:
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


def placement_steps_signalled(number, unnamed_copies=True):
    """A check: signal `number` arriving at each system call of a placement
    (a pair over an old pair, a new pair, a copy over an old copy, a new
    copy), at its first, second and third call: every signal that can be
    held off waits until the files stand or are undone, so the names hold
    the old files or the new ones, never a mix, no partial file is left,
    and the run then dies of the signal, without saying Done!."""
    def check(root, command, environment):
        problems = []
        starts = [("pair over an old pair", dict(OLD_PAIR, G=WRAPPED_PAIR)), ("new pair", {"G": WRAPPED_PAIR}),
                  ("copy over an old copy", {"G": NO_FORK, "G#060803": OLD_DATA}), ("new copy", {"G": NO_FORK})]
        action = f"signal={signal.Signals(number).name[3:]}"
        for syscall in PLACEMENT_SYSCALLS:
            landings = []
            for what, files in starts:
                work = os.path.join(root, "strace")
                for when, run, left in runs_under_strace(syscall, action, command, work, files, environment,
                                                         landed_counter=landings):
                    has_fork = files["G"] == WRAPPED_PAIR
                    new = {"G#060803": PROGRAM, "G#060803r": RESOURCE} if has_fork else {"G#060803": PROGRAM}
                    old = {name: content for name, content in files.items() if name != "G"}
                    named = {name: content for name, content in left.items() if name.startswith("G#")}
                    partials = sorted(name for name in left if name.startswith("brimwell-"))
                    ended = (run.returncode == -number and b"Done!" not in run.stdout if run.signalled
                             else run.returncode == 0)
                    if named not in (new, old) or partials or not ended:
                        problems.append(f"{what}, {syscall} {action} at call {when}: exit {run.returncode}, "
                                        f"names {sorted(named)} "
                                        f"{'new' if named == new else 'old' if named == old else 'mixed'}, "
                                        f"partial files {partials}")
            problems += unlanded(syscall, landings, environment, unnamed_copies)
        return problems
    return check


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
    # The pair takes its new resource fork back first (the first unlink; the
    # second, where an empty placeholder was claimed and removed before
    # it), then removes the data fork's partial file.
    pair_when = 2 if linux_calls(environment) else 3
    for input_bytes, when, new in ((NO_FORK, 1, PROGRAM), (WRAPPED_PAIR, pair_when, PROGRAM)):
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
            made = next(index for index, line in enumerate(trace)
                        if "brimwell-partial-" in line and "O_EXCL" in line and "0600" in line)
            placeholder = re.search(r"= (\d+)$", trace[made]).group(1)
            # Which close of the run's closes that one is (an earlier close
            # of the same descriptor number may stand before it).
            closes = [index for index, line in enumerate(trace) if line.startswith("close(")]
            number = next(count for count, index in enumerate(closes, 1)
                          if index > made and trace[index].startswith(f"close({placeholder})"))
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


def signal_in_placement_over_an_old_copy(root, command, environment):
    """Ctrl-C as a placement replaces an old copy (its rename), and as a
    pair moves its old resource fork aside (its renameat2): the placement
    is finished first, so the new files stand, and then the run dies of
    the signal without saying Done!."""
    problems = []
    work = os.path.join(root, "strace")
    # A pair moves its old resource fork aside by renameat2, or (without
    # it) onto a placeholder by rename.
    aside = "renameat2" if linux_calls(environment) else "rename"
    for syscall, files, new in (("rename", {"G": NO_FORK, "G#060803": OLD_DATA}, {"G#060803": PROGRAM}),
                                (aside, dict(OLD_PAIR, G=WRAPPED_PAIR), NEW_PAIR)):
        for _, run, left in runs_under_strace(syscall, "signal=INT", command, work, files, environment, calls=(1,)):
            if run.returncode != -signal.SIGINT or b"Done!" in run.stdout or left != dict(new, G=files["G"]):
                problems.append(f"{syscall} signalled: exit {run.returncode}, left {sorted(left)}")
    return problems


# A warning only a run under strace can be made to give.
KEPT_FORK_NOT_REMOVED = "the old G#060803r, kept here while the pair was placed, could not be removed"


def strict_warning_once_the_pair_stands(root, command, environment):
    """Under --strict, the old resource fork kept aside cannot be removed
    once the new pair stands (its unlink fails): the pair stays placed, the
    run says so, and the exit status is 1."""
    problems = []
    work = os.path.join(root, "strace")
    for _, run, left in runs_under_strace("unlink", "error=EIO", command[:-1] + ["--strict", "G"], work,
                                          dict(OLD_PAIR, G=WRAPPED_PAIR), environment, calls=(1,)):
        kept = [name for name in left if name.startswith("brimwell-partial-")]
        expected = (f"{kept[0] if kept else '?'}: warning: {KEPT_FORK_NOT_REMOVED} (Input/output error); remove it by "
                    "hand\n"
                    "brimwell: --strict: a warning came once the copies stood, so they stay placed and the run "
                    "fails\n").encode()
        if (run.returncode != 1 or run.stderr != expected or len(kept) != 1 or left.get(kept[0]) != OLD_RESOURCE
                or {name: left[name] for name in left if name.startswith("G#")} != NEW_PAIR):
            problems.append(f"exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


def double_fault_says_what_stands(root, command, environment):
    """A pair over an old pair whose data fork cannot replace the old one
    (its rename fails), nor the old resource fork be put back (the next
    rename fails too): the error stream says what each name holds, where
    the old resource fork is kept, and what to do, and the files are where
    it says."""
    problems = []
    work = os.path.join(root, "strace")
    # Without renameat2 and unnamed copies, two renames come first: the old
    # resource fork onto its placeholder, the new one to its name.
    calls = "1..2" if linux_calls(environment) else "3..4"
    for _, run, left in runs_under_strace("rename", "error=EIO", command, work, dict(OLD_PAIR, G=WRAPPED_PAIR),
                                          environment, calls=(calls,)):
        kept = [name for name in left if name.startswith("brimwell-partial-")]
        name = kept[0] if len(kept) == 1 else "?"
        expected = ("G#060803: Input/output error\n"
                    "G#060803r: the old file could not be put back (Input/output error): this name holds the new "
                    f"resource fork, G#060803 is as it was, and the old resource fork is kept as {name}; rename "
                    "that to G#060803r for the old pair, or remove it and run the tool again for the new one\n")
        if (run.returncode != 1 or run.stderr.decode() != expected or left.get(name) != OLD_RESOURCE
                or left.get("G#060803r") != RESOURCE or left.get("G#060803") != OLD_DATA):
            problems.append(f"exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


def reasons_under_faults(root, command, environment):
    """Faults the system can hand a run, each ending it with the system's
    reason or passed by as the system allows: the input's fstat failing
    (the open's and the measure's), a write interrupted a thousand times in
    a row, and a file system whose renameat2 says EOPNOTSUPP (the old
    resource fork is then moved aside onto a placeholder)."""
    problems = []
    work = os.path.join(root, "strace")
    files = {"G": HELLO}
    for when, run, left in runs_under_strace("?newfstatat,?fstat64,?fstat,?statx", "error=EIO", command, work, files,
                                             environment, calls=(1, 2)):
        if run.returncode != 1 or run.stderr != b"G: Input/output error\n" or left != files:
            problems.append(f"fstat {when} failing: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    for _, run, left in runs_under_strace("write", "error=EINTR", command, work, files, environment,
                                          calls=("1..1000",)):
        if run.returncode != 1 or run.stderr != b"G#060803: Interrupted system call\n" or left != files:
            problems.append(f"a write interrupted 1000 times: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    if linux_calls(environment):
        pair = dict(OLD_PAIR, G=WRAPPED_PAIR)
        for _, run, left in runs_under_strace("renameat2", "error=EOPNOTSUPP", command, work, pair, environment,
                                              calls=(1,)):
            if run.returncode != 0 or run.stderr or left != dict(NEW_PAIR, G=WRAPPED_PAIR):
                problems.append(f"renameat2 refused: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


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
        # A 32-bit build seeks through _llseek.
        for when, run, left in runs_under_strace("lseek,?_llseek", "error=EIO", command, work, files, environment):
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
        expected = no_turn_warning(work, "brimwell-lock.tmp: Interrupted system call").encode()
        if run.returncode != 0 or run.stderr != expected or contents_of(work) != {"G": HELLO, "G#060803": CODE,
                                                                                  "brimwell-lock.tmp": b""}:
            problems.append(f"every flock interrupted: exit {run.returncode}, {run.stderr!r}")
    except subprocess.TimeoutExpired:
        problems.append("every flock interrupted: the run tried again for more than a minute")
    shutil.rmtree(work)
    return problems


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



def memory_running_out(root, command, environment):
    """The system refuses the memory a text's conversion asks for (a data
    limit, as ulimit -d or -v sets): the run fails as any run that cannot go
    on does, exit 1 with the system's reason, no partial file, the old copy
    kept. A small copy under the same limit goes through, so it is the
    memory the large one asks for that is refused."""
    with open(command[-2], "rb") as tool:
        if b"__asan_init" in tool.read():
            raise Skip("a sanitizer's allocator maps memory far past any such limit")
    import resource
    limit = lambda: resource.setrlimit(resource.RLIMIT_DATA, (300_000, 300_000))
    problems = []
    small = {"HELLO.BIN": HELLO}
    fill(os.path.join(root, "small"), small)
    run = subprocess.run(command[:-1] + ["HELLO.BIN"], cwd=os.path.join(root, "small"), env=environment,
                         capture_output=True, timeout=60, preexec_fn=limit)
    if run.returncode != 0:
        problems.append(f"a small copy under the limit: exit {run.returncode}, {run.stderr!r}")
    # Large enough that its conversion buffer is more than the limit.
    files = {"G": b"HELLO WORLD\n" * 100_000, "G#040000": b"the old copy"}
    fill(os.path.join(root, "large"), files)
    run = subprocess.run(command[:-1] + ["+t", "G"], cwd=os.path.join(root, "large"), env=environment,
                         capture_output=True, timeout=60, preexec_fn=limit)
    left = contents_of(os.path.join(root, "large"))
    if run.returncode != 1 or run.stderr != b"G: Cannot allocate memory\n" or left != files:
        problems.append(f"exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems

def each_allocation_failing(root, command, environment):
    """Each allocation of a run failing in turn, and every one from it on
    (an allocator put before the C library's, in the tool linked
    dynamically): a pair over an old pair, and a single copy over an old one
    beside a resource fork from before (a warning said under the turn). The
    run ends well with the new copies or exits 1 with "Cannot allocate
    memory" and the old copies as they were; never an abort, a mixed pair,
    a partial file or a lock file left."""
    failing = shlex.split(environment.get("BRIMWELL_FAILING_ALLOCATOR", ""))
    if len(failing) != 2:
        raise Skip("needs the dynamically linked tool and the failing allocator (--failing-allocator)")
    tool, allocator = failing
    stray = resource_fork_warning("G#060803").encode()
    scenarios = [("a pair over a pair", dict(OLD_PAIR, G=WRAPPED_PAIR), NEW_PAIR, b""),
                 ("a single copy beside a fork", {"G": NO_FORK, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE},
                  {"G#060803": PROGRAM, "G#060803r": OLD_RESOURCE}, stray)]
    problems = []
    for what, files, new, warned in scenarios:
        old = {name: content for name, content in files.items() if name != "G"}
        work = os.path.join(root, what.replace(" ", "-"))
        count_file = os.path.join(root, "allocations")

        def run(failing_at):
            fill(work, files)
            for name in os.listdir(work):
                if name not in files:
                    os.unlink(os.path.join(work, name))
            extra = {"BRIMWELL_FAIL_ALLOCATION": failing_at} if failing_at else {"BRIMWELL_ALLOCATIONS_FILE": count_file}
            return subprocess.run(command[:-1] + ["G"] if command[0] == tool else [tool, "G"], cwd=work,
                                  env=dict(environment, LD_PRELOAD=allocator, **extra), capture_output=True,
                                  timeout=60)
        clean = run(None)
        with open(count_file) as f:
            count = int(f.read())
        if clean.returncode != 0 or clean.stderr != warned:
            problems.append(f"{what}: with nothing failing, exit {clean.returncode}, {clean.stderr!r}")
        # The first allocation is the C++ runtime's own reserve for
        # exceptions, made before main: with it and every one after failing,
        # not even an exception can be thrown.
        settings = [str(n) for n in range(1, count + 2)] + [f"{n}+" for n in range(2, count + 2)]
        for setting in settings:
            result = run(setting)
            left = {name: content for name, content in contents_of(work).items() if name != "G"}
            if result.returncode == 0 and (left != new or result.stderr != warned):
                problems.append(f"{what}, allocation {setting} failing: ended well with {sorted(left)}, "
                                f"{result.stderr!r}")
            elif result.returncode == 1 and (left != old or not result.stderr.endswith(b": Cannot allocate memory\n")):
                problems.append(f"{what}, allocation {setting} failing: exit 1 with {sorted(left)} "
                                f"({'the old copies' if left == old else 'not the old copies'}), {result.stderr!r}")
            elif result.returncode not in (0, 1):
                problems.append(f"{what}, allocation {setting} failing: exit {result.returncode}, {result.stderr!r}")
    return problems


# Large enough that the kernel copies it (one MiB or more, unchanged, from
# the start of the file: kept whole with -h).
KERNEL_COPY = bytes([0x00, 0x08, 0xFF, 0xFF]) + bytes(range(256)) * (8 * 1024 + 1)


def kernel_copy_refused_or_failing(root, command, environment):
    """A large copy moved by the kernel (copy_file_range): where the system
    cannot (no such call, two file systems it will not copy between, a file
    system that cannot) the run's own loop moves every byte; interrupted, it
    is tried again; failing (a full disk) or ending early (the input
    shrank), it fails the run with nothing placed."""
    problems = []
    work = os.path.join(root, "work")
    files = {"G": KERNEL_COPY}
    whole = dict(files, **{"G#f20000": KERNEL_COPY})
    for action, ends_well, said in (("error=ENOSYS", True, b""), ("error=EXDEV", True, b""),
                                    ("error=EINVAL", True, b""), ("error=EOPNOTSUPP", True, b""),
                                    ("error=EINTR", True, b""),
                                    ("error=ENOSPC", False, b"G#f20000: No space left on device\n"),
                                    ("retval=0", False, b"G: File ended before its measured length; it changed "
                                                        b"while it was read\n")):
        for _, run, left in runs_under_strace("copy_file_range", action, command, work, files, environment,
                                              calls=(1,)):
            warnings = run.stderr
            if ends_well and (run.returncode != 0 or left != whole):
                problems.append(f"copy_file_range {action}: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
            elif not ends_well and (run.returncode != 1 or left != files or not warnings.endswith(said)):
                problems.append(f"copy_file_range {action}: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


def first_read_of_a_whole_input_failing(root, command, environment):
    """-h: the read that tells what the input is, and the copy's read,
    each failing with EIO: the run fails with the reason and places
    nothing, never a copy of zeros where the bytes could not be read."""
    problems = []
    work = os.path.join(root, "strace")
    for number, run, left in runs_under_strace("read", "error=EIO", command, work, {"G": HELLO}, environment,
                                               calls=(1, 2)):
        if run.returncode != 1 or run.stderr != b"G: Input/output error\n" or left != {"G": HELLO}:
            problems.append(f"read {number} failing: exit {run.returncode}, {run.stderr!r}, left {sorted(left)}")
    return problems


def signals_not_held_off(root, command, environment):
    """The call that holds signals off while the run places its copy
    failing: the run goes on without it, places the copy and ends with
    Done! and exit 0."""
    problems = []
    work = os.path.join(root, "strace")
    # A 32-bit build names the call sigprocmask where it has it.
    for _, run, left in runs_under_strace("rt_sigprocmask,?sigprocmask", "error=EINVAL", command, work, {"G": HELLO},
                                          environment, calls=(1,)):
        if run.returncode != 0 or run.stderr or not run.stdout.replace(b"\r\n", b"\n").endswith(b"Done!\n") or \
                left != {"G": HELLO, "G#060803": CODE}:
            problems.append(f"exit {run.returncode}, {run.stdout[-40:]!r}, {run.stderr!r}, left {sorted(left)}")
    return problems


def wait_for_the_stream_failing(root, command, environment):
    """The look whether standard output can take bytes, while the signals
    are held off, failing: the closing line is not written, the run says
    why and exits 1, and the copy it placed stays."""
    problems = []
    work = os.path.join(root, "strace")
    # A 32-bit build may call the 64-bit-time variant.
    for _, run, left in runs_under_strace("pselect6,?pselect6_time64", "error=ENOMEM", command, work, {"G": HELLO},
                                          environment, calls=(1,)):
        if run.returncode != 1 or run.stderr != b"brimwell: write error: Cannot allocate memory\n" or \
                b"Done!" in run.stdout or left != {"G": HELLO, "G#060803": CODE}:
            problems.append(f"exit {run.returncode}, {run.stdout[-40:]!r}, {run.stderr!r}, left {sorted(left)}")
    return problems


# Each way the C library asks for a name's status, on 64-bit and 32-bit builds.
STAT_BY_NAME = "?newfstatat,?lstat,?lstat64,?fstatat64,?statx"


def turn_never_current(root, command, environment):
    """A lock file that is never the one the run holds (its name always
    gone when asked): the run tries the thousand times it promises, no
    fewer and never without end, then says it has no turn and places its
    copy."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": HELLO})
    log = os.path.join(root, "strace.log")
    # Only the calls that name the lock file: the run's own stat of it.
    traced = ["strace", "-f", "-o", log, "-P", "brimwell-lock.tmp", "-e", f"trace={STAT_BY_NAME}", "-e",
              f"inject={STAT_BY_NAME}:error=ENOENT"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=120)
    with open(log) as f:
        tries = f.read().count("(INJECTED)")
    problems = [] if tries == 1000 else [f"{tries} tries, not 1000"]
    expected = no_turn_warning(work, "it was replaced again and again while this run waited for it").encode()
    if run.returncode != 0 or run.stderr != expected or \
            {name: data for name, data in contents_of(work).items() if name != "brimwell-lock.tmp"} != \
            {"G": HELLO, "G#060803": CODE}:
        problems.append(f"exit {run.returncode}, {run.stderr!r}, left {sorted(contents_of(work))}")
    return problems


CASES = [
    # Ctrl-C, kill, a hang-up, Ctrl-\\ and a signal of a user's own.
    *[Script(f"placement_{how}_{signal.Signals(number).name.lower()}_ends_with_the_new_files_or_the_old", ["G"],
             script=placement_steps_signalled(number, unnamed_copies=not hidden),
             process=NEEDS_ROOT + (NAMED_PARTIAL_FILES if hidden else PLAIN),
             platforms=("posix",))
      for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1)
      for how, hidden in (("with_each_system_call", False), ("through_named_partial_files", True))],
    Script("placement_with_each_system_call_failing_ends_with_the_new_files_or_the_old", ["G"],
           script=placement_steps_under_strace(kill=False), process=NEEDS_ROOT, platforms=("posix",)),
    Script("placement_killed_at_each_system_call_leaves_what_the_readme_says", ["G"],
           script=placement_steps_under_strace(kill=True), process=NEEDS_ROOT, platforms=("posix",)),
    Script("failed_close_before_an_unnamed_copy_is_named_fails_the_run", ["G"], script=failed_close_of_an_unnamed_copy,
           process=NEEDS_ROOT, platforms=("linux",)),
    Script("partial_file_that_cannot_be_removed_is_named", ["G"], script=cleanup_failing_after_a_failure,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("placeholder_that_cannot_be_closed_on_fat_is_removed", ["G"], script=placeholder_close_failing_on_fat,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("signal_in_placement_places_the_new_files_then_ends_the_run", ["G"],
           script=signal_in_placement_over_an_old_copy, process=NEEDS_ROOT, platforms=("posix",)),
    Script("strict_fails_a_warning_once_the_pair_stands_and_says_it_stays", ["G"],
           script=strict_warning_once_the_pair_stands, process=NEEDS_ROOT, platforms=("posix",),
           warnings=(KEPT_FORK_NOT_REMOVED,)),
    Script("failed_undo_of_a_pair_says_what_each_name_holds", ["G"], script=double_fault_says_what_stands,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("faults_in_the_system_give_its_reason", ["G"], script=reasons_under_faults, process=NEEDS_ROOT,
           platforms=("posix",)),
    Script("faults_at_each_read_write_and_seek_end_the_run_cleanly", ["G"], script=faults_in_the_transfer,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("memory_that_runs_out_fails_the_run_and_keeps_the_old_copy", ["G"], script=memory_running_out,
           platforms=("posix",)),
    Script("each_allocation_failing_in_turn_keeps_the_old_copies_or_places_the_new", ["G"],
           script=each_allocation_failing, platforms=("linux",)),
    Script("a_kernel_copy_refused_falls_back_and_one_that_fails_fails_the_run", ["-h", "G"],
           script=kernel_copy_refused_or_failing, platforms=("linux",)),
    Script("a_failed_read_anywhere_in_the_input_fails_the_run", ["G"], script=read_of_the_input_failing,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("a_failed_read_of_an_input_kept_whole_fails_the_run", ["-h", "G"], script=first_read_of_a_whole_input_failing,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("signals_that_cannot_be_held_off_still_end_with_done", ["G"], script=signals_not_held_off,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("turn_never_current_is_tried_a_thousand_times", ["G"], script=turn_never_current, platforms=("posix",)),
    Script("a_failed_wait_for_standard_output_is_a_write_error_and_the_copy_stays", ["G"],
           script=wait_for_the_stream_failing, process=NEEDS_ROOT, platforms=("posix",)),
]
