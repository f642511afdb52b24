"""Safety and placement: partial files, signals, permissions, pairs of forks placed as one,
the turn that runs take, and the faults injected into every step of a placement."""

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


def immutable(name):
    """Makes `name` immutable for the case (root, and a file system that has
    the flag), and mutable again afterwards."""
    def prepare(root):
        if shutil.which("chattr") is None or subprocess.run(
                ["chattr", "+i", os.path.join(root, name)], capture_output=True).returncode != 0:
            raise Skip("chattr +i does not work here")

    def cleanup(root):
        if os.path.exists(os.path.join(root, name)):
            subprocess.run(["chattr", "-i", os.path.join(root, name)], capture_output=True)
    return prepare, cleanup


def sticky_directory(root):
    os.chmod(root, 0o1777)


PAIR_OUT = lines("Infile  : G", "AppleSingle: FileType 06, Aux Type 0803", "+h  Strip Header!", "+a Aux Type 0803",
                 "Outfile : G#060803", "Outfile : G#060803r")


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
    return prepare, cleanup


OLD_PAIR = {"G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}


LINKS = links_to_the_limit("G#060803r")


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


# The numbers of the flock system call, for telling that a run waits in it:
# x86_64, and i386 (a 32-bit build on a 64-bit kernel).
FLOCK_SYSCALLS = ("73", "143")


IMMUTABLE_DATA = immutable("G#060803")


# The system calls of a placement, each made to fail or to kill the run in
# turn: what is left must be what the README promises.
PLACEMENT_SYSCALLS = ("renameat2", "linkat", "rename", "unlink", "dup", "close", "flock")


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
            for what, files in starts:
                work = os.path.join(root, "strace")
                for when, run, left in runs_under_strace(syscall, action, command, work, files, environment):
                    # The lock file stays where its removal fails, where
                    # it cannot be locked (another run may hold it), and
                    # after a run killed while it held it: empty, for the
                    # next run to take.
                    if (kill or syscall in ("unlink", "flock")) and left.get("brimwell-lock.tmp") == b"":
                        del left["brimwell-lock.tmp"]
                    problems += [f"{what}, {syscall} {action} at call {when}: {problem}"
                                 for problem in judge_placement(files, left, run, kill, linux_calls(environment))]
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


def mount_fat_image(directory):
    """Mounts a new 32 MiB FAT image on directory/mnt through FUSE (no
    kernel module needed); the mount point, or Skip."""
    for tool in ("fusefat", "mkfs.vfat"):
        if shutil.which(tool) is None:
            raise Skip(f"needs {tool}")
    if not os.path.exists("/dev/fuse"):
        raise Skip("needs /dev/fuse")
    image, mount_point = os.path.join(directory, "fat.img"), os.path.join(directory, "mnt")
    with open(image, "wb") as f:
        f.truncate(32 * 1024 * 1024)
    subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
    os.makedirs(mount_point)
    if subprocess.run(["fusefat", "-o", "rw+", image, mount_point], capture_output=True).returncode != 0:
        raise Skip("fusefat cannot mount here")
    return mount_point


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


def placement_steps_signalled(number):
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
            for what, files in starts:
                work = os.path.join(root, "strace")
                for when, run, left in runs_under_strace(syscall, action, command, work, files, environment):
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
        return problems
    return check


def pair_input(data, resource):
    return apple_single([(11, BIN_INFO), (2, resource), (1, data)])


def single_input(data):
    return apple_single([(11, BIN_INFO), (1, data)])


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
        time.sleep(0.5)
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
    # The resource fork is linked to its name first, then the data fork.
    traced = ["strace", "-o", "/dev/null", "-e", "trace=linkat", "-e",
              "inject=linkat:delay_enter=2000000:when=2"] + command[:-1] + ["../a/G"]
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
    if mixed and first.returncode == 0 and second.returncode == 0:
        problems.append(f"data {data!r} beside resource {resource!r}, and both runs ended well")
    if mixed and first.returncode != 0 and b"G#060803r: another run placed its own file under this name" not in rest:
        problems.append(f"the first run failed without saying why: {rest!r}")
    if not warned.endswith(b"this run checks its own once placed\n"):
        problems.append(f"the first run did not say that it had no turn: {warned!r}")
    return problems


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


def lock_file_made_under_a_narrow_umask_signalled(root, command, environment):
    """Root, with umask 077, in a sticky directory that others may write in
    (1333), is interrupted (SIGINT) right after it makes the lock file: the
    lock file is never left with a mode that shuts others out, so a run of
    nobody's there takes its turn as ever."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    work = os.path.join(root, "work")
    fill(work, {"G": WRAPPED_PAIR})
    os.chmod(root, 0o755)
    os.chmod(work, 0o1333)
    # Matched by the name as the run opens it: the file is not there yet.
    traced = ["strace", "-o", "/dev/null", "-P", "brimwell-lock.tmp", "-e", "trace=openat,open", "-e",
              "inject=openat,open:signal=INT:when=1"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60,
                         preexec_fn=lambda: os.umask(0o077))
    problems = []
    if run.returncode != -signal.SIGINT:
        problems.append(f"the interrupted run: exit {run.returncode}, {run.stderr!r}")
    lock_path = os.path.join(work, "brimwell-lock.tmp")
    if os.path.exists(lock_path) and os.stat(lock_path).st_mode & 0o777 != 0o666:
        problems.append(f"the lock file was left with mode {os.stat(lock_path).st_mode & 0o777:o}")
    for name in ("G#060803", "G#060803r"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    after = subprocess.run(command, cwd=work, env=environment, capture_output=True, timeout=60, **user_of(True))
    if after.returncode != 0 or after.stderr:
        problems.append(f"a run of nobody's after it: exit {after.returncode}, {after.stderr!r}")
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


def lock_file_open_to_all_while_held(root, command, environment):
    """A run under umask 077 holds the lock file it made, open to all (mode
    0666) from the start, so that another user's run can wait for it."""
    work = os.path.join(root, "work")
    fill(work, {})
    fill(os.path.join(root, "a"), {"G": pair_input(b"DP1." * 64, b"RP1." * 16)})
    held = start_held(command[:-1] + ["../a/G"], work, environment, user={"umask": 0o077})
    problems = []
    try:
        lock_path = os.path.join(work, "brimwell-lock.tmp")
        if not wait_until_locked(lock_path):
            problems.append("the held run never locked the lock file")
        elif os.stat(lock_path).st_mode & 0o777 != 0o666:
            problems.append(f"the lock file has mode {os.stat(lock_path).st_mode & 0o777:o} while held")
    finally:
        held.communicate(timeout=60)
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
    # The second open of the lock file is the one after "it exists".
    traced = ["strace", "-o", "/dev/null", "-P", os.path.join(work, "brimwell-lock.tmp"), "-e", "trace=openat,open",
              "-e", "inject=openat,open:error=ENOENT:when=2"] + command
    run = subprocess.run(traced, cwd=work, env=traced_environment(environment), capture_output=True, timeout=60)
    if run.returncode != 0 or run.stderr:
        return [f"exit {run.returncode}, {run.stderr!r}"]
    return [] if contents_of(work).get("G#060803r") == RESOURCE else [f"left {sorted(contents_of(work))}"]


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


CASES = [
    Case("keep_header_defaults_to_non", ["-H", "HELLO.BIN"], files={"HELLO.BIN": HELLO},
         out=lines("-h Do Not Strip Header!", "Infile  : HELLO.BIN", "+n FileType f2 (NON)", "+a Aux Type 0000",
                   "Outfile : HELLO.BIN#f20000", "Done!"),
         after={"HELLO.BIN#f20000": HELLO}),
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
         process=AS_NOBODY, fixture=Fixture(world_writable), out=PAIR_RUN, after=NEW_PAIR, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced", ["G"], files=dict(OLD_PAIR, G=WRAPPED_PAIR),
         fixture=Fixture(LINKS[0], LINKS[1]), out=PAIR_RUN, after=NEW_PAIR, platforms=("posix",)),
    Case("old_resource_fork_with_the_most_links_replaced_through_named_partial_files", ["G"],
         files=dict(OLD_PAIR, G=WRAPPED_PAIR), process=NAMED_PARTIAL_FILES, fixture=Fixture(LINKS[0], LINKS[1]),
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
    # Runs at once on one pair take turns, and end with one run's pair.
    Script("concurrent_runs_on_one_pair_end_with_one_run_s_pair", ["G"], script=concurrent_runs(),
           platforms=("posix",)),
    Script("concurrent_runs_in_a_directory_they_cannot_read_take_turns", ["G"],
           script=concurrent_runs(runs=4, rounds=40, as_nobody=True, work_mode=0o333), process=AS_NOBODY,
           platforms=("posix",), fixture=Fixture(world_writable)),
    Script("interrupt_while_waiting_for_the_turn_ends_the_run", ["G"], script=interrupted_while_waiting,
           platforms=("posix",)),
    # A pair of forks is placed whole or not at all: a run that fails leaves
    # both names as they were.
    Case("pair_kept_whole_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}, process=NEEDS_ROOT,
         fixture=Fixture(IMMUTABLE_DATA[0], IMMUTABLE_DATA[1]), out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("no_resource_fork_left_when_the_data_name_cannot_be_replaced", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA}, process=NEEDS_ROOT,
         fixture=Fixture(IMMUTABLE_DATA[0], IMMUTABLE_DATA[1]), out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("no_resource_fork_left_in_a_sticky_directory", ["G"], files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA},
         process=AS_NOBODY, fixture=Fixture(sticky_directory), out=PAIR_OUT, err="G#060803: Operation not permitted\n",
         status=1, platforms=("posix",)),
    Case("old_pair_kept_in_a_sticky_directory", ["G"],
         files={"G": WRAPPED_PAIR, "G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}, process=AS_NOBODY,
         fixture=Fixture(sticky_directory), out=PAIR_OUT, err="G#060803r: Operation not permitted\n", status=1,
         platforms=("posix",)),
    # Ctrl-C, kill, a hang-up, Ctrl-\\ and a signal of a user's own.
    *[Script(f"placement_{how}_{signal.Signals(number).name.lower()}_ends_with_the_new_files_or_the_old", ["G"],
             script=placement_steps_signalled(number), process=NEEDS_ROOT + (NAMED_PARTIAL_FILES if hidden else PLAIN),
             platforms=("posix",))
      for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1)
      for how, hidden in (("with_each_system_call", False), ("through_named_partial_files", True))],
    Script("placement_with_each_system_call_failing_ends_with_the_new_files_or_the_old", ["G"],
           script=placement_steps_under_strace(kill=False), process=NEEDS_ROOT, platforms=("posix",)),
    Script("placement_killed_at_each_system_call_leaves_what_the_readme_says", ["G"],
           script=placement_steps_under_strace(kill=True), process=NEEDS_ROOT, platforms=("posix",)),
    Script("pairs_replaced_again_and_again_on_fat", ["G"], script=pairs_on_fat, process=NEEDS_ROOT,
           platforms=("posix",)),
    Case("single_copy_that_cannot_take_its_name_fails", ["HELLO.BIN"],
         files={"HELLO.BIN": HELLO, "HELLO.BIN#060803": b"the earlier copy"},
         fixture=Fixture(immutable("HELLO.BIN#060803")[0], immutable("HELLO.BIN#060803")[1]),
         out=lines("Infile  : HELLO.BIN") + BIN_DEFAULTS + lines("+a Aux Type 0803", "Outfile : HELLO.BIN#060803"),
         err="HELLO.BIN#060803: Operation not permitted\n", status=1, platforms=("posix",)),
    Case("sighup_ignored_at_start_stays_ignored_in_mid_copy", ["BIG"], files=BIG_INPUT,
         process=signalled(signal.SIGHUP) + ignoring(signal.SIGHUP), out=converted("BIG", "BIG#064000", aux="4000"),
         err=BIG_WARNINGS, after={"BIG#064000": Large(BIG_SIZE - 4, head=b"\xA9", tail=b"\x60")}, platforms=("posix",)),
    Script("single_copy_takes_the_turn_that_a_pair_waits_for", ["S"], script=single_copy_holds_the_turn_of_a_pair,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("root_and_other_users_take_one_turn_in_a_directory_they_cannot_read", ["G"],
           script=root_holds_the_lock_file_of_an_unreadable_directory, process=ROOT_BESIDE_NOBODY,
           platforms=("posix",)),
    Script("run_waiting_on_a_lock_file_that_is_replaced_keeps_waiting", ["G"], script=waiting_on_a_lock_file_replaced,
           process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    *[
    # A lock file no run can use gives no turn: the run says so, places its
    # copy, checks it, and leaves the lock file as it found it.
    Case(f"lock_file_that_is_{kind}_gives_no_turn_and_says_so", ["G"],
         files={"G": WRAPPED_PAIR, "brimwell-lock.tmp": lock_file(kind)}, modes=modes, process=AS_NOBODY,
         fixture=Fixture(unreadable_directory), out=PAIR_RUN, after=NEW_PAIR,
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
    Script("failed_close_before_an_unnamed_copy_is_named_fails_the_run", ["G"], script=failed_close_of_an_unnamed_copy,
           process=NEEDS_ROOT, platforms=("linux",)),
    Script("partial_file_that_cannot_be_removed_is_named", ["G"], script=cleanup_failing_after_a_failure,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("placeholder_that_cannot_be_closed_on_fat_is_removed", ["G"], script=placeholder_close_failing_on_fat,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("run_waits_for_a_turn_held_elsewhere_and_says_so", ["G"], script=runs_wait_for_a_turn_held_elsewhere),
    Script("runs_take_one_turn_where_an_acl_lets_some_write_but_not_read", ["G"],
           script=runs_meet_whatever_the_access_rules, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("run_refused_the_lock_leaves_the_lock_file_to_its_holder", ["G"],
           script=failed_lock_leaves_the_lock_file_of_another, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("signal_in_placement_places_the_new_files_then_ends_the_run", ["G"],
           script=signal_in_placement_over_an_old_copy, process=NEEDS_ROOT, platforms=("posix",)),
    Script("strict_fails_a_warning_once_the_pair_stands_and_says_it_stays", ["G"],
           script=strict_warning_once_the_pair_stands, process=NEEDS_ROOT, platforms=("posix",),
           warnings=(KEPT_FORK_NOT_REMOVED,)),
    Script("lock_file_is_never_left_shut_to_others_by_a_signal", ["G"],
           script=lock_file_made_under_a_narrow_umask_signalled, process=ROOT_BESIDE_NOBODY, platforms=("posix",)),
    Script("failed_undo_of_a_pair_says_what_each_name_holds", ["G"], script=double_fault_says_what_stands,
           process=NEEDS_ROOT, platforms=("posix",)),
    Script("run_waits_where_the_holder_cannot_be_told", ["G"], script=waits_where_the_holder_cannot_be_told,
           platforms=("posix",)),
    Script("lock_file_made_under_umask_077_is_open_to_all", ["G"], script=lock_file_open_to_all_while_held,
           platforms=("posix",)),
    Script("lock_file_gone_between_its_opens_is_tried_again", ["G"], script=lock_file_gone_between_its_opens,
           platforms=("posix",)),
    Script("faults_in_the_system_give_its_reason", ["G"], script=reasons_under_faults, process=NEEDS_ROOT,
           platforms=("posix",)),
    Script("faults_at_each_read_write_and_seek_end_the_run_cleanly", ["G"], script=faults_in_the_transfer,
           process=NEEDS_ROOT, platforms=("posix",)),
]
