"""The turn that runs take to place files in one directory: runs at once, runs that wait and say
so, the lock file whatever the access rules, and where no turn can be had."""

import itertools

from .support import *  # noqa: F401,F403


def interrupted_while_waiting(root, command, environment):
    """Another process holds the lock file; Ctrl-C (SIGINT) must end the run
    while it waits, with the old pair untouched and nothing left but that
    lock file."""
    work = os.path.join(root, "wait")
    os.makedirs(work)
    for name, content in dict(OLD_PAIR, G=WRAPPED_PAIR).items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)
    problems = []
    lock = os.open(os.path.join(work, "brimwell-lock.tmp"), os.O_RDONLY | os.O_CREAT, 0o666)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        # Waiting: both forks are written and the run sleeps in flock.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and run.poll() is None:
            try:
                with open(f"/proc/{run.pid}/syscall") as f:
                    fields = f.read().split()
            except OSError:
                fields = []
            if fields and fields[0] in FLOCK_SYSCALLS:
                break
            time.sleep(0.005)
        run.send_signal(signal.SIGINT)
        try:
            run.wait(timeout=5)
        except subprocess.TimeoutExpired:
            problems.append("SIGINT did not end the run while it waited for its turn")
    finally:
        os.close(lock)
    run.communicate(timeout=60)
    if run.returncode != -signal.SIGINT:
        problems.append(f"exit status {run.returncode}, expected death by SIGINT")
    for name, content in OLD_PAIR.items():
        with open(os.path.join(work, name), "rb") as f:
            if f.read() != content:
                problems.append(f"{name} was changed")
    leftovers = [name for name in os.listdir(work) if name not in ("G", "brimwell-lock.tmp", *OLD_PAIR)]
    if leftovers:
        problems.append(f"files left behind: {leftovers}")
    shutil.rmtree(work)
    return problems


def full_pipe():
    """A pipe that cannot take one more byte and that nobody reads: the
    read end (kept open, so writes block rather than fail) and the write
    end."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def full_streams_never_outlast_a_signal(root, command, environment):
    """A run whose standard streams cannot take its words (a pipe nobody
    reads, as `make 2>&1 | less` with the screen full) ends within a second
    of SIGINT, SIGTERM or SIGHUP wherever it writes them: its warning under
    the turn, its wait behind another run, its closing lines. It dies of the
    signal and leaves its copy whole or none, and no lock file."""
    problems = []
    stray = {"HELLO.BIN": HELLO, "HELLO.BIN#060803r": b"another step's file"}
    stages = [
        # A warning is due under the turn: the stray resource fork.
        ("the warning under the turn", stray, False, "stderr"),
        # The waiting line is due while another run holds the turn.
        ("the waiting line", {"HELLO.BIN": HELLO}, True, "stderr"),
        # Every line of the run, Done! among them, is due on standard output.
        ("the closing lines", {"HELLO.BIN": HELLO}, False, "stdout"),
    ]
    hello = command[:-1] + ["HELLO.BIN"]
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for stage, files, behind_holder, stream in stages:
            what = f"{signal.Signals(number).name} at {stage}"
            work = os.path.join(root, f"{signal.Signals(number).name}-{stage.replace(' ', '-')}")
            fill(work, files)
            holder = start_turn_holder(work, environment) if behind_holder else None
            read_end, write_end = full_pipe()
            streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: write_end}
            try:
                run = subprocess.Popen(hello, cwd=work, env=environment, **streams)
                # Long enough to reach the write and, behind the holder, the
                # quiet second of the wait.
                time.sleep(2)
                if run.poll() is not None:
                    problems.append(f"{what}: the run ended (exit {run.returncode}) with its stream full")
                    continue
                run.send_signal(number)
                try:
                    run.wait(timeout=1)
                except subprocess.TimeoutExpired:
                    problems.append(f"{what}: the run did not end within a second of the signal")
                    run.kill()
                    run.wait()
                    continue
                if run.returncode != -number:
                    problems.append(f"{what}: exit {run.returncode}, expected death by the signal")
            finally:
                os.close(write_end)
                os.close(read_end)
                if holder is not None:
                    holder.stdin.close()
                    holder.wait(timeout=60)
            left = contents_of(work)
            if left.get("HELLO.BIN#060803", CODE) != CODE:
                problems.append(f"{what}: the copy is not whole")
            extra = sorted(set(left) - set(files) - {"HELLO.BIN#060803"})
            if extra:
                problems.append(f"{what}: left behind {extra}")
            shutil.rmtree(work)
    return problems


# The numbers of the flock system call, for telling that a run waits in it:
# x86_64, and i386 (a 32-bit build on a 64-bit kernel).
FLOCK_SYSCALLS = ("73", "143")


def user_of(as_nobody):
    return {"user": NOBODY_ID, "group": NOBODY_ID, "extra_groups": []} if as_nobody else {}


def start_held(command, work, environment, user=None, delay_us=2_000_000):
    """Starts `command` in `work` under strace, held for `delay_us` inside
    its placement: its first link of a copy to its name (its first rename,
    where the tool has no unnamed copies) waits that long before it is made.
    A run that holds its turn holds it all that time."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    # Neither the loader nor a sanitizer's runtime calls linkat or rename:
    # every call counted is the tool's.
    call = "linkat" if linux_calls(environment) else "rename"
    traced = ["strace", "-o", "/dev/null", "-e", f"trace={call}", "-e",
              f"inject={call}:delay_enter={delay_us}:when=1"] + command
    environment = traced_environment(environment)
    return subprocess.Popen(traced, cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            **(user or {}))


def wait_until_locked(*paths, deadline_s=20):
    """Waits until something holds an exclusive flock on one of `paths`;
    whether it did."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        for path in paths:
            try:
                descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            except FileNotFoundError:
                continue
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(descriptor, fcntl.LOCK_UN)
            except BlockingIOError:
                return True
            finally:
                os.close(descriptor)
        time.sleep(0.005)
    return False


def held_then_waited_for(work, environment, held, locked, waiting, user, name, held_user=None):
    """Runs `held` in `work` (as `held_user`) held inside its placement,
    where one of `locked` must stay locked, and `waiting` (as `user`)
    meanwhile: the held run must end well and silent, the waiting one wait
    and say so, and both forks of `name` must be the waiting run's, whose
    data starts DP2. and resource fork RP2."""
    problems = []
    run = start_held(held, work, environment, user=held_user)
    try:
        if not wait_until_locked(*locked):
            return [f"the held run never locked {' or '.join(os.path.basename(path) for path in locked)}"]
        other = subprocess.run(waiting, cwd=work, env=environment, capture_output=True, timeout=60, **user)
    finally:
        _, held_err = run.communicate(timeout=60)
    if run.returncode != 0 or held_err:
        problems.append(f"the held run: exit {run.returncode}, {held_err!r}")
    judge_waiting_run(other, other.stderr, work, "brimwell" if linux_calls(environment) else None, problems)
    left = contents_of(work)
    data, resource = left.get(name, b"")[:4], left.get(name + "r", b"")[:4]
    if data != b"DP2." or resource != b"RP2.":
        problems.append(f"the forks are {data!r} and {resource!r}")
    if "brimwell-lock.tmp" in left:
        problems.append("the lock file was left behind")
    return problems


def single_copy_holds_the_turn_of_a_pair(root, command, environment):
    """A single copy S held inside its turn: the directory is locked, and a
    pair run G that comes meanwhile waits, says so, and places its pair
    after S, so that both forks are G's."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "s"), {"S": single_input(b"DS1." * 64)})
    fill(os.path.join(root, "g"), {"S": pair_input(b"DP2." * 64, b"RP2." * 16)})
    return held_then_waited_for(work, environment, command[:-1] + ["../s/S"], [os.path.join(work, "brimwell-lock.tmp")],
                                command[:-1] + ["../g/S"], {}, "S#060803")


def root_holds_the_lock_file_of_an_unreadable_directory(root, command, environment):
    """In a directory of mode 0333, root (who can open it) and nobody (who
    cannot) take the same turn: root, held inside it, holds the lock file
    too, and a run of nobody's waits for it."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
    fill(os.path.join(root, "b"), {"G": pair_input(b"DP2." * 64, b"RP2." * 16)})
    for directory in ("a", "b"):
        os.chmod(os.path.join(root, directory), 0o755)
    os.chmod(root, 0o755)
    os.chmod(work, 0o333)
    return held_then_waited_for(work, environment, command[:-1] + ["../a/G"], [os.path.join(work, "brimwell-lock.tmp")],
                                command[:-1] + ["../b/G"], user_of(True), "G#060803")


def unreadable_work_of_nobody(root):
    """root/work, holding a pair's input, nobody's and of mode 0333, so
    that nobody may write and search it but not read it; and its lock
    file's path."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    os.chmod(root, 0o755)
    os.chown(work, NOBODY_ID, NOBODY_ID)
    os.chmod(work, 0o333)
    return work, os.path.join(work, "brimwell-lock.tmp")


def waiting_on_a_lock_file_replaced(root, command, environment):
    """A run waiting on the lock file of a 0333 directory, whose lock file is
    then replaced by a new one that another process locks, keeps waiting
    (the turn is the new file's), and places its pair once that is free."""
    work, lock_path = unreadable_work_of_nobody(root)
    old = os.open(lock_path, os.O_RDONLY | os.O_CREAT, 0o666)
    os.chmod(lock_path, 0o666)
    fcntl.flock(old, fcntl.LOCK_EX)
    new = None
    problems = []
    run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           **user_of(True))
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and run.poll() is None and not in_flock(run.pid):
            time.sleep(0.005)
        os.unlink(lock_path)
        new = os.open(lock_path, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o666)
        fcntl.flock(new, fcntl.LOCK_EX)
        os.close(old)
        old = None
        # Past the quiet second of the run's wait on the new lock file, so
        # that a run saying each wait would say this one too.
        time.sleep(1.5)
        if run.poll() is not None or os.path.exists(os.path.join(work, "G#060803")):
            problems.append("the run placed its pair while another process held the new lock file")
    finally:
        for descriptor in (old, new):
            if descriptor is not None:
                os.close(descriptor)
    _, stderr = run.communicate(timeout=60)
    # It waited for the old lock file and then for the new one: said once.
    judge_waiting_run(run, stderr, work, None, problems)
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


def short_wait_not_said(root, command, environment):
    """A lock held half a second by another process: the run waits for it
    without a word (a wait is said only after about a second), and places
    its pair."""
    work = os.path.join(root, "work")
    fill(work, dict(OLD_PAIR, G=WRAPPED_PAIR))
    lock = os.open(os.path.join(work, "brimwell-lock.tmp"), os.O_RDONLY | os.O_CREAT, 0o666)
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(0.5)
    finally:
        os.close(lock)
    _, stderr = run.communicate(timeout=60)
    problems = []
    if run.returncode != 0 or stderr:
        problems.append(f"a wait of half a second: exit {run.returncode}, said {stderr!r}")
    if {name: content for name, content in contents_of(work).items() if name in NEW_PAIR} != NEW_PAIR:
        problems.append("the pair was not placed")
    return problems


def in_flock(pid):
    """Whether process `pid` waits in the flock system call."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    return bool(fields) and fields[0] in FLOCK_SYSCALLS


def lock_file(kind):
    """A brimwell-lock.tmp that no run can use, for a directory of mode 0333."""
    return {"fifo": Fifo(), "directory": Dir(), "link": Symlink("/etc/passwd"), "private": b""}[kind]


def every_flock_failing(root, command, environment):
    """Every flock refused (ENOLCK, a file system without locks), as root
    in a directory it may read and as nobody in one of mode 0333: no turn,
    said so; the pair is placed and checked, and the lock file that could
    not be locked stays (another run may hold it), empty and open to all."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    problems = []
    for as_nobody in (False, True):
        work = os.path.join(root, "nobody" if as_nobody else "root")
        fill(work, {"G": WRAPPED_PAIR})
        os.chmod(root, 0o755)
        if as_nobody:
            os.chown(work, NOBODY_ID, NOBODY_ID)
            os.chmod(work, 0o333)
        traced = ["strace", "-f", "-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"] + command
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                             **user_of(as_nobody))
        expected = no_turn_warning(work, "brimwell-lock.tmp: No locks available").encode()
        if run.returncode != 0 or run.stderr != expected:
            problems.append(f"{work}: exit {run.returncode}, {run.stderr!r}, expected {expected!r}")
        left = contents_of(work)
        if {name: left[name] for name in left if name != "G"} != dict(NEW_PAIR, **{"brimwell-lock.tmp": b""}):
            problems.append(f"{work}: left {sorted(left)}")
        elif os.stat(os.path.join(work, "brimwell-lock.tmp")).st_mode & 0o777 != 0o666:
            problems.append(f"{work}: the lock file is not open to all")
    return problems


def pair_without_a_turn_overtaken(root, command, environment):
    """Two pair runs where no turn can be had (the lock file is a FIFO in a
    0333 directory), the first held just before it places its data fork
    while the second places its whole pair: the first then finds its
    resource fork replaced, and fails saying so. Never a mixed pair with
    both runs ending well."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {})
    os.mkfifo(os.path.join(work, "brimwell-lock.tmp"))
    for name, number in (("a", 1), ("b", 2)):
        fill(os.path.join(root, name), {"G": pair_input(f"DP{number}.".encode() * 64, f"RP{number}.".encode() * 16)})
        os.chmod(os.path.join(root, name), 0o755)
    os.chmod(root, 0o755)
    os.chown(work, NOBODY_ID, NOBODY_ID)
    os.chmod(work, 0o333)
    # The resource fork is linked to its name first, then the data fork;
    # where there are no unnamed copies, renamed (the first rename only
    # finds no old resource fork to move aside). The log is nobody's too.
    logs = os.path.join(root, "logs")
    os.mkdir(logs)
    os.chmod(logs, 0o777)
    log = os.path.join(logs, "strace.log")
    call, when = ("linkat", 2) if linux_calls(environment) else ("rename", 3)
    traced = ["strace", "-o", log, "-e", f"trace={call}", "-e",
              f"inject={call}:delay_enter=2000000:when={when}"] + command[:-1] + ["../a/G"]
    first = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, **user_of(True))
    # Its warning comes just before it places its files.
    warned = first.stderr.readline()
    second = subprocess.run(command[:-1] + ["../b/G"], cwd=work, env=environment, capture_output=True, timeout=60,
                            **user_of(True))
    rest = first.communicate(timeout=60)[1]
    problems = []
    os.remove(os.path.join(work, "brimwell-lock.tmp"))
    left = contents_of(work)
    data, resource = left.get("G#060803", b"")[:4], left.get("G#060803r", b"")[:4]
    mixed = data[2:] != resource[2:]
    if not delay_landed(log):
        problems.append("the first run was never held between its forks")
    if mixed and first.returncode == 0 and second.returncode == 0:
        problems.append(f"data {data!r} beside resource {resource!r}, and both runs ended well")
    if mixed and first.returncode != 0 and b"G#060803r: another run placed its own file under this name" not in rest:
        problems.append(f"the first run failed without saying why: {rest!r}")
    if not warned.endswith(b"this run checks its own once placed\n"):
        problems.append(f"the first run did not say that it had no turn: {warned!r}")
    return problems


def turn_of_a_holder_that_died_holding_it(root, command, environment):
    """The process that holds the turn ends holding it, giving nothing back
    (on Windows its mutex is then abandoned): the run that waits takes the
    turn, says nothing but that it waited, and places its pair."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    holder = start_turn_holder(work, environment)
    problems = []
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        waiting = run.stderr.readline()
        holder.stdin.write(b"x")
        holder.stdin.flush()
        holder.wait(timeout=60)
        _, rest = run.communicate(timeout=60)
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
    if not WAITING.match(waiting.decode(errors="replace").replace("\r\n", "\n")):
        problems.append(f"the run did not say that it waits: {waiting!r}")
    if run.returncode != 0 or rest:
        problems.append(f"exit {run.returncode}, then {rest!r}")
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


def runs_wait_for_a_turn_held_elsewhere(root, command, environment):
    """Another process holds the turn in the directory: a run there waits,
    says once (after about a second) that it waits, and what holds it where
    the system tells, and places its pair once the turn is free."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    run, stderr, problems = run_behind_the_holder(start_turn_holder(work, environment), command, work, environment)
    # Wine shows the directory under a drive letter of its own, and Windows
    # cannot tell what holds a mutex.
    under_wine = "wine" in os.path.basename(command[0])
    judge_waiting_run(run, stderr, None if under_wine else work,
                      "brimwell_turn_h" if linux_calls(environment) else None, problems)
    left = contents_of(work)
    if left.get("G#060803") != PROGRAM or left.get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(left)}")
    return problems


def runs_meet_whatever_the_access_rules(root, command, environment):
    """A directory whose mode bits say everyone may read it, while an ACL
    lets nobody only write and search it: root (or an ordinary user), held
    inside its placement, and a pair run of nobody's meanwhile take one turn,
    so both forks end as the second run's."""
    if shutil.which("setfacl") is None:
        raise Skip("needs setfacl (Debian's acl)")
    problems = []
    for mode, held_user in ((0o755, {}), (0o777, {"user": 4242, "group": 4242, "extra_groups": []})):
        scratch = os.path.join(root, f"{mode:o}")
        work = os.path.join(scratch, "work")
        fill(work, {})
        fill(os.path.join(scratch, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
        fill(os.path.join(scratch, "b"), {"G": pair_input(b"DP2." * 64, b"RP2." * 16)})
        for directory in (scratch, os.path.join(scratch, "a"), os.path.join(scratch, "b")):
            os.chmod(directory, 0o755)
        os.chmod(work, mode)
        acl = subprocess.run(["setfacl", "-m", f"u:{NOBODY_ID}:wx", work], capture_output=True)
        if acl.returncode != 0:
            raise Skip(f"setfacl does not work here: {acl.stderr.decode(errors='replace').strip()}")
        # Whichever lock the held run takes its turn by.
        problems += [f"{mode:o}: {problem}" for problem in
                     held_then_waited_for(work, environment, command[:-1] + ["../a/G"],
                                          [os.path.join(work, "brimwell-lock.tmp"), work], command[:-1] + ["../b/G"],
                                          user_of(True), "G#060803", held_user)]
    return problems


def failed_lock_leaves_the_lock_file_of_another(root, command, environment):
    """In a 0333 directory a run makes the lock file, and its flock is then
    refused (ENOLCK), while another process has taken the lock on that very
    file: the run warns that it has no turn, but leaves the lock file, so
    that a run that comes next waits for its holder."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work, lock_path = unreadable_work_of_nobody(root)
    traced = ["strace", "-o", "/dev/null", "-e", "trace=flock", "-e",
              "inject=flock:error=ENOLCK:delay_enter=1000000:when=1"] + command
    refused = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, **user_of(True))
    problems = []
    lock = None
    try:
        deadline = time.monotonic() + 20
        while lock is None and time.monotonic() < deadline:
            try:
                lock = os.open(lock_path, os.O_RDONLY)
            except FileNotFoundError:
                time.sleep(0.005)
        if lock is None:
            return ["the run never made the lock file"]
        fcntl.flock(lock, fcntl.LOCK_EX)
        _, stderr = refused.communicate(timeout=60)
        if stderr != no_turn_warning(work, "brimwell-lock.tmp: No locks available").encode():
            problems.append(f"the refused run said {stderr!r}")
        if not os.path.exists(lock_path) or os.stat(lock_path).st_ino != os.fstat(lock).st_ino:
            problems.append("the refused run removed the lock file that another holds")
        waiting = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, **user_of(True))
        time.sleep(1.5)
        if waiting.poll() is not None:
            problems.append("the next run did not wait for the holder of the lock file")
    finally:
        if lock is not None:
            os.close(lock)
    if lock is not None:
        _, stderr = waiting.communicate(timeout=60)
        if waiting.returncode != 0:
            problems.append(f"the next run: exit {waiting.returncode}, {stderr!r}")
    return problems


def shared_work_under_strace(root, mode):
    """A directory `work` of `mode` (one that others may write in), holding
    a pair input, for a run under strace."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    os.chmod(root, 0o755)
    os.chmod(work, mode)
    return work


def left_open_to_all(work, command, environment, problems):
    """After a run under umask 077 has made the lock file and ended: the
    lock file, if it is left, is open to all, and a run of nobody's there
    takes its turn as ever."""
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    if os.path.exists(lock_path) and os.stat(lock_path).st_mode & 0o777 != 0o666:
        problems.append(f"the lock file was left with mode {os.stat(lock_path).st_mode & 0o777:o}")
    for name in ("G#060803", "G#060803r"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    after = subprocess.run(command, cwd=work, env=environment, capture_output=True, timeout=60, **user_of(True))
    if after.returncode != 0 or after.stderr:
        problems.append(f"a run of nobody's after it: exit {after.returncode}, {after.stderr!r}")


def lock_file_made_under_a_narrow_umask_signalled(root, command, environment):
    """Root, with umask 077, in a sticky directory that others may write in
    (1333), is interrupted (SIGINT) right after it makes the lock file: the
    lock file is never left with a mode that shuts others out, so a run of
    nobody's there takes its turn as ever."""
    work = shared_work_under_strace(root, 0o1333)
    # Matched by the name as the run opens it: the file is not there yet.
    traced = ["strace", "-o", "/dev/null", "-P", "brimwell-lock.tmp", "-e", "trace=openat,open", "-e",
              "inject=openat,open:signal=INT:when=1"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                         preexec_fn=lambda: os.umask(0o077))
    problems = []
    if run.returncode != -signal.SIGINT:
        problems.append(f"the interrupted run: exit {run.returncode}, {run.stderr!r}")
    left_open_to_all(work, command, environment, problems)
    return problems


def waits_where_the_holder_cannot_be_told(root, command, environment):
    """Where /proc/locks cannot be opened (as on systems without it), a run
    behind the turn holder still says that it waits, without a holder, and
    places its pair once the turn is free."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    traced = ["strace", "-o", "/dev/null", "-P", "/proc/locks", "-e", "trace=openat,open", "-e",
              "inject=openat,open:error=ENOENT"] + command
    run, stderr, problems = run_behind_the_holder(start_turn_holder(work, environment), traced, work,
                                                  traced_environment(environment))
    judge_waiting_run(run, stderr, work, None, problems)
    if b", held by" in stderr:
        problems.append(f"the run named a holder it cannot know: {stderr!r}")
    if contents_of(work).get("G#060803r") != RESOURCE:
        problems.append(f"the directory holds {sorted(contents_of(work))}")
    return problems


def judge_mode_while_held(held, lock_path, mode, problems):
    """While the run `held` holds its turn, its lock file must have `mode`;
    waits for the run's end."""
    try:
        if not wait_until_locked(lock_path):
            problems.append("the held run never locked the lock file")
        elif os.stat(lock_path).st_mode & 0o777 != mode:
            problems.append(f"the lock file has mode {os.stat(lock_path).st_mode & 0o777:o} while held, not "
                            f"{mode:o}")
    finally:
        held.communicate(timeout=60)


def lock_file_open_to_all_while_held(root, command, environment):
    """A run under umask 077 holds the lock file it made, open to all (mode
    0666) from the start, so that another user's run can wait for it."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
    held = start_held(command[:-1] + ["../a/G"], work, environment, user={"umask": 0o077})
    problems = []
    judge_mode_while_held(held, os.path.join(work, "brimwell-lock.tmp"), 0o666, problems)
    return problems


def lock_file_gone_between_its_opens(root, command, environment):
    """A lock file that is there when the run tries to make one, and gone
    when it opens it (its holder removed it in between): the run tries
    again, and takes its turn, with no word of having none."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR, "brimwell-lock.tmp": b""})
    os.chmod(os.path.join(work, "brimwell-lock.tmp"), 0o666)
    # The second open of the lock file is the one after "it exists";
    # matched by the name as the run opens it, relative to its directory.
    log = os.path.join(root, "strace.log")
    traced = ["strace", "-o", log, "-P", "brimwell-lock.tmp", "-e", "trace=openat,open",
              "-e", "inject=openat,open:error=ENOENT:when=2"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60)
    with open(log) as f:
        if "(INJECTED)" not in f.read():
            return ["the lock file's second open was never made to fail"]
    # strace's own word on the path it watches is not the run's.
    stderr = b"".join(line for line in run.stderr.splitlines(True) if not line.startswith(b"strace: "))
    if run.returncode != 0 or stderr:
        return [f"exit {run.returncode}, {stderr!r}"]
    return [] if contents_of(work).get("G#060803r") == RESOURCE else [f"left {sorted(contents_of(work))}"]


def lock_file_made_on_a_second_try(root, command, environment):
    """Under umask 077, a run whose first try finds a lock file (made to
    fail with EEXIST) that is gone when it opens it (none is there) makes
    the lock file on its second try: open to all from its first instant,
    so that it never needs the mode mended after (a run killed in between
    would leave it shut). A mend is the fault here: the run is killed at it."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    log = os.path.join(root, "strace.log")
    # The opens name it as the run does; fchmod names a descriptor, which
    # strace matches by the file's whole path.
    traced = ["strace", "-o", log, "-P", "brimwell-lock.tmp", "-P", os.path.realpath(lock_path),
              "-e", "trace=openat,open,fchmod", "-e", "inject=openat,open:error=EEXIST:when=1",
              "-e", "inject=fchmod:signal=SIGKILL"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                         preexec_fn=lambda: os.umask(0o077))
    with open(log) as f:
        calls = f.read()
    if "EEXIST (File exists) (INJECTED)" not in calls:
        return ["the lock file's first open was never made to find one"]
    problems = []
    if "fchmod(" in calls:
        problems.append("the lock file made on the second try had its mode mended after it was made")
    if os.path.exists(lock_path) and os.stat(lock_path).st_mode & 0o777 != 0o666:
        problems.append(f"the lock file was left with mode {os.stat(lock_path).st_mode & 0o777:o}")
    stderr = b"".join(line for line in run.stderr.splitlines(True) if not line.startswith(b"strace: "))
    if run.returncode != 0 or stderr:
        problems.append(f"exit {run.returncode}, {stderr!r}")
    return problems


def with_longer_holds(scenario, holds=(2, 4, 8)):
    """Runs `scenario(seconds)`, its held run held that long, and again held
    longer while it returns None: the held run ended before the others had
    done what the case needs of them meanwhile (a loaded machine), which
    tells nothing of the tool. Its problems otherwise."""
    for seconds in holds:
        problems = scenario(seconds)
        if problems is not None:
            return problems
    return [f"the held run ended before the others were done, even held {holds[-1]} s"]


def held_between_its_forks(command, work, environment, user=None, seconds=2):
    """Starts a pair run in an empty `work` held for `seconds` just before
    it places its data fork, with its resource fork placed and its turn
    held; returns it and the log that shows the delay landed."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    # The data fork's link; where there are no unnamed copies, its rename
    # (the first rename only finds no old resource fork to move aside).
    call, when = ("linkat", 2) if linux_calls(environment) else ("rename", 3)
    log = os.path.join(work, "..", f"strace-held-{os.getpid()}-{time.monotonic_ns()}.log")
    traced = ["strace", "-o", log, "-e", f"trace={call}", "-e",
              f"inject={call}:delay_enter={seconds * 1000000}:when={when}"] + command
    run = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, **(user or {}))
    return run, log


def delay_landed(log):
    """Whether strace's log shows the delay it was asked for; the log goes."""
    try:
        with open(log) as f:
            landed = "(DELAYED)" in f.read()
        os.remove(log)
    except FileNotFoundError:
        landed = False
    return landed


# What a clean-up or another user does to the lock file while a run holds
# it: removes it, or puts an empty file, a link or a FIFO in its place.
TOUCHES = {"removed": 'rm -f "$1"', "empty file": 'rm -f "$1" && : >"$1"',
           "link": 'rm -f "$1" && ln -s elsewhere "$1"', "fifo": 'rm -f "$1" && mkfifo "$1"'}


def lock_file_touched_while_held(root, command, environment):
    """Root's pair run A holds its turn, held between its two forks, while
    its lock file is removed (a clean-up of *.tmp) or replaced by another
    user (an empty file, a link, a FIFO), and a pair run B of nobody's
    places its whole pair meanwhile: the pair left is B's resource fork
    beside A's data fork, and A, which placed last, must say so and fail;
    never a mixed pair with both runs ending well."""
    problems = []
    for kind in TOUCHES:
        problems += with_longer_holds(lambda seconds, kind=kind: touched_while_held(root, command, environment, kind,
                                                                                   seconds))
    return problems


def touched_while_held(root, command, environment, kind, seconds):
    """One touch of lock_file_touched_while_held, A held `seconds`; None
    when A ended before B did."""
    problems = []
    scratch = os.path.join(root, kind.replace(" ", "-"))
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    work = os.path.join(scratch, "work")
    fill(work, {})
    for name, number in (("a", 1), ("b", 2)):
        fill(os.path.join(scratch, name),
             {"G": pair_input(f"DP{number}.".encode() * 64, f"RP{number}.".encode() * 16)})
    for directory in (root, scratch, os.path.join(scratch, "a"), os.path.join(scratch, "b")):
        os.chmod(directory, 0o755)
    os.chmod(work, 0o777)
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    first, log = held_between_its_forks(command[:-1] + ["../a/G"], work, environment, seconds=seconds)
    try:
        if not wait_until_locked(lock_path):
            return [f"{kind}: the held run never locked the lock file"]
        # As nobody, in a directory open to all.
        toucher = subprocess.run(["sh", "-c", TOUCHES[kind], "sh", lock_path], capture_output=True, timeout=60,
                                 **user_of(True))
        if toucher.returncode != 0:
            problems.append(f"{kind}: could not touch the lock file: {toucher.stderr!r}")
        second = subprocess.run(command[:-1] + ["../b/G"], cwd=work, env=environment, capture_output=True,
                                timeout=60, **user_of(True))
        overtaken = first.poll() is not None
    finally:
        _, first_err = first.communicate(timeout=60)
    if not delay_landed(log):
        problems.append(f"{kind}: the held run was never held")
    elif overtaken:
        return None
    left = os.listdir(work)
    data, resource = (open(os.path.join(work, name), "rb").read(4) if name in left else b""
                      for name in ("G#060803", "G#060803r"))
    if (data, resource) != (b"DP1.", b"RP2."):
        problems.append(f"{kind}: the forks are {data!r} and {resource!r}, not the mix this case makes")
    if second.returncode != 0:
        problems.append(f"{kind}: the run that placed its whole pair first: exit {second.returncode}, "
                        f"{second.stderr!r}")
    expected = ("G#060803r: another run placed its own file under this name while this one placed its copy, "
                "with no turn to keep them apart; run the tool again\n")
    if first.returncode != 1 or first_err.decode() != expected:
        problems.append(f"{kind}: the run that placed last: exit {first.returncode}, {first_err!r}")
    if kind == "removed" and "brimwell-lock.tmp" in left:
        problems.append(f"{kind}: a lock file was left behind")
    return problems


def holder_leaves_a_lock_file_made_since(root, command, environment):
    """Run A holds its turn; its lock file is removed, and B (the turn
    holder) makes a new one and takes its turn on it: A, finishing, must
    leave B's lock file where it is, so that a run C that comes next waits
    for B, and places its pair once B lets the turn go."""
    return with_longer_holds(lambda seconds: lock_file_made_since(root, command, environment, seconds))


def lock_file_made_since(root, command, environment, seconds):
    """holder_leaves_a_lock_file_made_since with A held `seconds`; None
    when A ended before B had its turn. Each run is let go by what the
    one before has done, not after a time."""
    work = os.path.join(root, "work")
    if os.path.exists(work):
        shutil.rmtree(work)
    fill(work, {})
    for name, number in (("a", 1), ("c", 3)):
        fill(os.path.join(root, name), {"G": pair_input(f"DP{number}.".encode() * 64, f"RP{number}.".encode() * 16)})
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    problems = []
    first, first_log = held_between_its_forks(command[:-1] + ["../a/G"], work, environment, seconds=seconds)
    holder = third = None
    try:
        if not wait_until_locked(lock_path):
            return ["the first run never locked the lock file"]
        os.remove(lock_path)
        holder = start_turn_holder(work, environment)
        if first.poll() is not None:
            return None
        made_by_second = os.stat(lock_path).st_ino
        first.communicate(timeout=60)
        if not os.path.exists(lock_path) or os.stat(lock_path).st_ino != made_by_second:
            problems.append("the first run removed the lock file that the second run holds")
        third = subprocess.Popen(command[:-1] + ["../c/G"], cwd=work, env=environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        # Said once the third run has waited a second for B.
        said = third.stderr.readline()
        holder.stdin.close()
        holder.wait(timeout=60)
        _, rest = third.communicate(timeout=60)
        judge_waiting_run(third, said + rest, work, None, problems)
    finally:
        if holder is not None and holder.poll() is None:
            holder.stdin.close()
            holder.wait(timeout=60)
        first.communicate(timeout=60)
        if third is not None:
            third.communicate(timeout=60)
    if not delay_landed(first_log):
        problems.append("the first run was never held")
    left = contents_of(work)
    if (left.get("G#060803", b"")[:4], left.get("G#060803r", b"")[:4]) != (b"DP3.", b"RP3."):
        problems.append(f"the forks are {left.get('G#060803', b'')[:4]!r} and {left.get('G#060803r', b'')[:4]!r}, "
                        "not the third run's, which came last")
    return problems


def single_copy_mixed_into_a_pair(root, command, environment):
    """A single copy's run S holds its turn, held before it places its copy,
    while its lock file is removed (a clean-up of *.tmp) and a pair run P
    places its whole pair meanwhile; S then places its copy over P's data
    fork, beside P's resource fork, which every archiver takes for one
    file: S, which placed last, must name that resource fork and fail."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    return with_longer_holds(lambda seconds: single_copy_held(root, command, environment, seconds), holds=(3, 6, 12))


def single_copy_held(root, command, environment, seconds):
    """single_copy_mixed_into_a_pair with S held `seconds`; None when S
    ended before P did."""
    work = os.path.join(root, "work")
    if os.path.exists(work):
        shutil.rmtree(work)
    fill(work, {})
    fill(os.path.join(root, "s"), {"G": single_input(b"SINGLE.." * 64)})
    fill(os.path.join(root, "p"), {"G": pair_input(b"PAIRDATA" * 64, b"PAIRFORK" * 16)})
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    # The single copy's first link (or, with no unnamed copies, its rename)
    # gives it its name.
    call = "linkat" if linux_calls(environment) else "rename"
    log = os.path.join(root, "strace.log")
    traced = ["strace", "-o", log, "-e", f"trace={call}", "-e",
              f"inject={call}:delay_enter={seconds * 1000000}:when=1"]
    single = subprocess.Popen(traced + command[:-1] + ["../s/G"], cwd=work, env=traced_environment(environment),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    problems = []
    try:
        if not wait_until_locked(lock_path):
            return ["the single copy's run never locked the lock file"]
        os.remove(lock_path)
        pair = subprocess.run(command[:-1] + ["../p/G"], cwd=work, env=environment, capture_output=True, timeout=60)
        if pair.returncode != 0:
            problems.append(f"the pair run: exit {pair.returncode}, {pair.stderr!r}")
        overtaken = single.poll() is not None
    finally:
        _, stderr = single.communicate(timeout=60)
    if not delay_landed(log):
        problems.append("the single copy's run was never held")
    elif overtaken:
        return None
    left = contents_of(work)
    forks = (left.get("G#060803", b"")[:8], left.get("G#060803r", b"")[:8])
    said = (b"G#060803r: another run placed its own file under this name while this one placed its copy, with no "
            b"turn to keep them apart; run the tool again\n")
    if forks == (b"SINGLE..", b"PAIRFORK") and (single.returncode != 1 or said not in stderr):
        problems.append(f"the single copy mixed into the pair ended with exit {single.returncode}, {stderr!r}")
    elif forks != (b"SINGLE..", b"PAIRFORK"):
        problems.append(f"the forks are {forks}, not the single copy beside the pair's resource fork")
    return problems


def killed_as_it_makes_the_lock_file(root, command, environment):
    """Root, with umask 077, in a sticky directory open to all (1777), is
    killed outright (SIGKILL) the moment the call that makes the lock file
    returns: the lock file it leaves is open to all, so that a run of
    nobody's takes its turn there as ever."""
    work = shared_work_under_strace(root, 0o1777)
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    log = os.path.join(root, "strace.log")
    # Matched by the name as the run opens it: its first open makes it.
    traced = ["strace", "-o", log, "-P", "brimwell-lock.tmp", "-e", "trace=openat,open", "-e",
              "inject=openat,open:delay_exit=3000000:when=1"] + command
    run = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, preexec_fn=lambda: os.umask(0o077), start_new_session=True)
    problems = []
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(lock_path) and time.monotonic() < deadline:
            time.sleep(0.005)
    finally:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate(timeout=60)
    with open(log) as f:
        if "(DELAYED)" not in f.read():
            problems.append("the open that makes the lock file was never held")
    if not os.path.exists(lock_path):
        return problems + ["the killed run made no lock file"]
    left_open_to_all(work, command, environment, problems)
    return problems


def lock_file_opened_for_writing_where_it_can_be(root, command, environment):
    """The lock file is opened for writing, as NFS needs for an exclusive
    lock; one that the run may only read (another user's, of mode 0644) is
    opened for reading instead and serves as ever: nobody's run there takes
    its turn, places its pair and says nothing more."""
    work = shared_work_under_strace(root, 0o777)
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    problems = []
    for who, mode, wanted in (("root", None, ["O_RDWR"]), ("nobody", 0o644, ["O_RDWR", "O_RDONLY"])):
        for name in ("G#060803", "G#060803r"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        if mode is not None:
            fill(work, {"brimwell-lock.tmp": b""})
            os.chown(lock_path, 4242, 4242)
            os.chmod(lock_path, mode)
        log = os.path.join(work, f"strace-{who}.log")
        traced = ["strace", "-o", log, "-e", "trace=open,openat"] + command
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                             **user_of(who == "nobody"))
        with open(log) as f:
            opens = [line for line in f if "brimwell-lock.tmp" in line]
        os.remove(log)
        # The access mode of each open of the lock file, in order.
        modes = [re.search(r"O_RDWR|O_RDONLY|O_WRONLY", line).group(0) for line in opens]
        if [m for m, _ in itertools.groupby(modes)] != wanted:
            problems.append(f"{who}: the lock file was opened {modes}, not {wanted}")
        if run.returncode != 0 or run.stderr:
            problems.append(f"{who}: exit {run.returncode}, {run.stderr!r}")
        if {n: c for n, c in contents_of(work).items() if n in NEW_PAIR} != NEW_PAIR:
            problems.append(f"{who}: the pair was not placed")
    return problems


def private_lock_file_of_another_kept_private(root, command, environment):
    """A lock file of mode 0600 that another user left: a run of root's
    takes its turn on it and leaves its mode as it is while it holds it
    (only a lock file the run made itself is opened to all)."""
    work = os.path.join(root, "work")
    fill(work, {"brimwell-lock.tmp": b""})
    fill(os.path.join(root, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    os.chown(lock_path, 4242, 4242)
    os.chmod(lock_path, 0o600)
    held, log = held_between_its_forks(command[:-1] + ["../a/G"], work, environment)
    problems = []
    judge_mode_while_held(held, lock_path, 0o600, problems)
    if not delay_landed(log):
        problems.append("the held run was never held")
    return problems


def interrupted_placing_after_a_wait(root, command, environment):
    """A run that waited for the turn (another process held its lock file a
    moment) and is then interrupted (SIGINT) in the middle of placing a pair
    over an old one: the placement is finished, the names hold the new pair,
    the old resource fork is not left behind, the lock file is removed, and
    the run dies of SIGINT without Done!."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, dict(OLD_PAIR, G=WRAPPED_PAIR))
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    lock = os.open(lock_path, os.O_RDONLY | os.O_CREAT, 0o666)
    fcntl.flock(lock, fcntl.LOCK_EX)
    # Held at the first rename of its placement, once its turn is taken.
    log = os.path.join(root, "strace.log")
    traced = ["strace", "-f", "-o", log, "-e", "trace=rename,renameat,renameat2,linkat", "-e",
              "inject=rename:delay_enter=1500000:when=1"] + command
    run = subprocess.Popen(traced, cwd=work, env=traced_environment(environment), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, start_new_session=True)
    problems = []
    # Past the quiet second: the run says it waits, and waits blocked in
    # the lock with the signals let in, before it takes its turn.
    said = run.stderr.readline()
    os.close(lock)
    # Once the run is held inside its placement, Ctrl-C.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(log) as f:
            if re.search(r"(?m)^\d+ +rename\(", f.read()):
                break
        time.sleep(0.01)
    tool = [int(pid) for pid in open(f"/proc/{run.pid}/task/{run.pid}/children").read().split()]
    for pid in tool:
        os.kill(pid, signal.SIGINT)
    out, err = run.communicate(timeout=60)
    err = said + err
    with open(log) as f:
        traced_calls = f.read()
    if "(DELAYED)" not in traced_calls or not tool:
        problems.append("the run was never held inside its placement")
    if b"Done!" in out or "+++ killed by SIGINT" not in traced_calls:
        problems.append(f"the run did not die of SIGINT without Done!: {out[-40:]!r}, {err!r}")
    if b"waiting for the turn" not in err:
        problems.append(f"the run did not say that it waited: {err!r}")
    left = contents_of(work)
    if {name: left[name] for name in left if name != "G"} != NEW_PAIR:
        problems.append(f"left {sorted(left)}")
    return problems


def waiting_long_said_once(root, command, environment):
    """A run behind the turn holder, held two and a half seconds more once
    it has said that it waits, says so once, on one line, however often it
    looks again."""
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    holder = start_turn_holder(work, environment)
    said = b""
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = run.stderr.readline()
        time.sleep(2.5)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    _, stderr = run.communicate(timeout=60)
    problems = []
    judge_waiting_run(run, said + stderr, None, None, problems)
    return problems


def lock_refused_after_a_wait_said(root, command, environment):
    """A lock held by another past the quiet second, then refused (ENOLCK)
    when the run blocks for it: the run says it waits, then that it has no
    turn for that reason, not that the lock file was replaced; it places its
    pair all the same."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    log = os.path.join(root, "strace.log")
    # The run looks 101 times, 10 ms apart, before it says the wait and
    # blocks: its 102nd flock is the blocking one.
    traced = ["strace", "-f", "-o", log, "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK:when=102"] + command
    holder = start_turn_holder(work, environment)
    try:
        run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    problems = []
    with open(log) as f:
        if not re.search(r"flock\(\d+, LOCK_EX\) += -1 ENOLCK .*\(INJECTED\)", f.read()):
            problems.append("the blocking flock was not the one refused")
    said, _, rest = run.stderr.decode().partition("\n")
    judge_waiting_run(run, (said + "\n").encode(), work, None, problems)
    if rest != no_turn_warning(work, "brimwell-lock.tmp: No locks available"):
        problems.append(f"then said {rest!r}")
    if {name: data for name, data in contents_of(work).items() if name in NEW_PAIR} != NEW_PAIR:
        problems.append("the pair was not placed")
    return problems


CASES = [
    # Ctrl-C ends a run whatever its streams do.
    Script("full_streams_never_outlast_a_signal", ["G"], script=full_streams_never_outlast_a_signal,
           platforms=("posix",)),
    Script("lock_file_opened_for_writing_where_it_can_be", ["G"], script=lock_file_opened_for_writing_where_it_can_be,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("single_copy_mixed_into_a_pair_fails", ["G"], script=single_copy_mixed_into_a_pair, platforms=("posix",)),
    # Runs at once on one pair take turns, and end with one run's pair.
    Script("concurrent_runs_on_one_pair_end_with_one_run_s_pair", ["G"], script=concurrent_runs(),
           platforms=("posix",)),
    Script("concurrent_runs_in_a_directory_they_cannot_read_take_turns", ["G"],
           script=concurrent_runs(runs=4, rounds=40, as_nobody=True, work_mode=0o333), process=AS_NOBODY,
           platforms=("posix",), fixture=WORLD_WRITABLE),
    Script("interrupt_while_waiting_for_the_turn_ends_the_run", ["G"], script=interrupted_while_waiting,
           platforms=("posix",)),
    Script("single_copy_takes_the_turn_that_a_pair_waits_for", ["S"], script=single_copy_holds_the_turn_of_a_pair,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("root_and_other_users_take_one_turn_in_a_directory_they_cannot_read", ["G"],
           script=root_holds_the_lock_file_of_an_unreadable_directory, process=ROOT_BESIDE_NOBODY,
           platforms=("posix",)),
    Script("a_wait_shorter_than_a_second_is_not_said", ["G"], script=short_wait_not_said, platforms=("posix",)),
    Script("run_waiting_on_a_lock_file_that_is_replaced_keeps_waiting", ["G"], script=waiting_on_a_lock_file_replaced,
           process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    *[
    # A lock file no run can use gives no turn: the run says so, places its
    # copy, checks it, and leaves the lock file as it found it.
    Case(f"lock_file_that_is_{kind}_gives_no_turn_and_says_so", ["G"],
         files={"G": WRAPPED_PAIR, "brimwell-lock.tmp": lock_file(kind)}, modes=modes, process=AS_NOBODY,
         fixture=UNREADABLE_DIRECTORY, out=PAIR_RUN, after=NEW_PAIR,
         err=lambda root, reason=reason: no_turn_warning(root, reason), platforms=("posix",))
    for kind, modes, reason in (
        ("fifo", {}, NOT_REGULAR), ("directory", {}, NOT_REGULAR),
        ("link", {}, "brimwell-lock.tmp: Too many levels of symbolic links"),
        ("private", {"brimwell-lock.tmp": 0o600}, "brimwell-lock.tmp: Permission denied"))
],
    Script("every_lock_refused_gives_no_turn_and_keeps_the_lock_file", ["G"], script=every_flock_failing,
           process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("pair_placed_without_a_turn_and_overtaken_fails", ["G"], script=pair_without_a_turn_overtaken,
           process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("run_waits_for_a_turn_held_elsewhere_and_says_so", ["G"], script=runs_wait_for_a_turn_held_elsewhere),
    Script("turn_of_a_holder_that_died_holding_it_is_taken", ["G"], script=turn_of_a_holder_that_died_holding_it),
    Script("runs_take_one_turn_where_an_acl_lets_some_write_but_not_read", ["G"],
           script=runs_meet_whatever_the_access_rules, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("run_refused_the_lock_leaves_the_lock_file_to_its_holder", ["G"],
           script=failed_lock_leaves_the_lock_file_of_another, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("lock_file_is_never_left_shut_to_others_by_a_signal", ["G"],
           script=lock_file_made_under_a_narrow_umask_signalled, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("run_waits_where_the_holder_cannot_be_told", ["G"], script=waits_where_the_holder_cannot_be_told,
           platforms=("posix",)),
    Script("lock_file_made_under_umask_077_is_open_to_all", ["G"], script=lock_file_open_to_all_while_held,
           platforms=("posix",)),
    Script("lock_file_gone_between_its_opens_is_tried_again", ["G"], script=lock_file_gone_between_its_opens,
           platforms=("posix",)),
    Script("lock_file_made_on_a_second_try_is_open_to_all", ["G"], script=lock_file_made_on_a_second_try,
           platforms=("posix",)),
    # Whatever the lock file meets while a run holds it, the names end with
    # one run's pair, or the run that placed last says they do not.
    Script("lock_file_removed_or_replaced_while_held_never_leaves_a_silent_mix", ["G"],
           script=lock_file_touched_while_held, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("holder_leaves_the_lock_file_another_run_made_since", ["G"], script=holder_leaves_a_lock_file_made_since,
           platforms=("posix",)),
    Script("lock_file_of_a_run_killed_as_it_makes_it_is_open_to_all", ["G"], script=killed_as_it_makes_the_lock_file,
           process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("private_lock_file_of_another_user_is_not_opened_to_all", ["G"],
           script=private_lock_file_of_another_kept_private, process=NEEDS_ROOT, platforms=("posix",)),
    Script("interrupt_in_placement_after_waiting_finishes_the_pair_then_ends", ["G"],
           script=interrupted_placing_after_a_wait, platforms=("posix",)),
    Script("long_wait_for_the_turn_said_once", ["G"], script=waiting_long_said_once),
    Script("lock_refused_after_a_wait_said_gives_its_reason", ["G"], script=lock_refused_after_a_wait_said,
           platforms=("posix",)),
]
