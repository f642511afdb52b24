"""What the end-to-end cases share: the kinds of entry a case lays out, the Case record, and the
fixtures, expectations and helpers that more than one behaviour uses. Standard output is given
without the two banner lines, which the runner puts in front of every expectation. Files a
case sets up must be left unchanged unless `after` names them (None: the file is gone)."""

import calendar
import re
import errno
import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field, replace
from typing import Callable, Optional


@dataclass(frozen=True)
class Dir:
    pass


@dataclass(frozen=True)
class Symlink:
    target: str


@dataclass(frozen=True)
class Hardlink:
    target: str


@dataclass(frozen=True)
class Fifo:
    pass


@dataclass(frozen=True)
class Large:
    """A big file by its size and ends; the middle is a hole (zero bytes)."""
    size: int
    head: bytes = b""
    tail: bytes = b""
    threshold = 4 * 1024 * 1024
    ends = 64


class Skip(Exception):
    """Raised while a case is set up: this machine cannot give it what it needs."""


@dataclass(frozen=True)
class Process:
    """How the tool's process starts, beyond its directory and arguments. The named ones below are
    the fixtures; `+` joins two."""
    file_size_limit: Optional[int] = None
    open_files_limit: Optional[int] = None  # the most descriptors it may hold open (ulimit -n)
    closed: tuple = ()  # the standard descriptors (0, 1, 2) the tool starts without
    streams_merged: bool = False  # errors go to standard output, as with 2>&1; `out` holds both
    umask: Optional[int] = None  # the tool's umask, when the case depends on it
    as_nobody: bool = False  # run as the user nobody, in a directory of /tmp (needs root)
    others_reach: bool = False  # a scratch directory in /tmp, for scripts that run the tool as nobody
    needs_root: bool = False
    stdout_device: Optional[str] = None  # standard output goes there, not to the runner
    stdout_reader_gone: bool = False  # standard output is a pipe whose reading end is closed
    signal: Optional[int] = None  # sent once the tool has its output open; it must die of it, unless ignored
    ignored_signals: tuple = ()  # ignored from the start, as under nohup
    signal_status_checked: bool = True  # False where the platform's exit status after it is its own
    hide_fd_links: bool = False  # run where /proc/self/fd is empty (needs root), so the partial file has a name

    def __add__(self, other):
        changes = {name: value for name, value in vars(other).items() if value != getattr(Process(), name)}
        return replace(self, **changes)


PLAIN = Process()
AS_NOBODY = Process(as_nobody=True)
NEEDS_ROOT = Process(needs_root=True)
# Root, in a directory of /tmp that the user nobody reaches too.
ROOT_BESIDE_NOBODY = Process(needs_root=True, others_reach=True)
# /proc/self/fd hidden: the partial file cannot be unnamed and gets a name.
NAMED_PARTIAL_FILES = Process(hide_fd_links=True)
STREAMS_MERGED = Process(streams_merged=True)
STDOUT_READER_GONE = Process(stdout_reader_gone=True)


def size_limit(limit):
    return Process(file_size_limit=limit)


def open_files_limit(limit):
    return Process(open_files_limit=limit)


def with_umask(mask):
    return Process(umask=mask)


def without_streams(*descriptors):
    return Process(closed=descriptors)


def stdout_to(device):
    return Process(stdout_device=device)


def signalled(number, status_checked=True):
    """Sent the signal once the tool has its output open."""
    return Process(signal=number, signal_status_checked=status_checked)


def ignoring(*numbers):
    return Process(ignored_signals=numbers)


@dataclass(frozen=True)
class Fixture:
    """What a case changes in its directory once the files are made, and undoes whatever happened;
    `prepare` may raise Skip."""
    prepare: Callable
    cleanup: Optional[Callable] = None


@dataclass
class Case:
    """One run of the tool in a directory of its own, and all it must write and leave there."""
    name: str
    args: list
    files: dict = field(default_factory=dict)
    out: str = ""
    # The whole error stream: a text, a list of lines (texts, or patterns for a
    # system's own wording), or a function of the case's directory giving
    # either; None: empty.
    err: object = None
    status: int = 0
    after: dict = field(default_factory=dict)
    times: dict = field(default_factory=dict)  # name -> (access ns, write ns)
    after_times: dict = field(default_factory=dict)  # name -> (access ns, write ns); whole seconds on Windows
    modes: dict = field(default_factory=dict)  # name -> permission bits, set after the files are made
    platforms: tuple = ("posix", "windows")
    process: Process = PLAIN
    fixture: Optional[Fixture] = None
    check: Optional[Callable] = None  # check(root): a list of problems, for what the files cannot show


@dataclass
class Script:
    """A behaviour that takes more than one run, or runs the runner cannot stage (at once, under
    strace, as other users): `script(root, command, environment)` runs the tool as it needs, where
    `command` runs it with `args`, and returns its problems. `warnings` are the warnings it sees the
    tool write, for the check of the man page's list."""
    name: str
    args: list
    script: Callable
    # Of a script's process the runner takes only what stages it: root, the
    # user nobody, a directory others reach, /proc/self/fd hidden in `command`.
    process: Process = PLAIN
    fixture: Optional[Fixture] = None
    platforms: tuple = ("posix", "windows")
    warnings: tuple = ()


def lines(*texts):
    return "".join(text + "\n" for text in texts)


USAGE = lines(
    'Usage:  "Brimwell [infile] (options -txx -axxxx -h +s +p +b +n +t +d)"',
    "Input:  BIN File with 4 byte binary header - FileType 06 (BIN)",
    "        Use Option -txx to over-ride FileType 06 (BIN)",
    "        Use Option -axxxx to over-ride Aux Type in header.",
    "        Single File - Wildcards and Multiple infiles are not supported!",
    "Optional Input: -h",
    "        Headless File (any file without 4 byte binary header)",
    "        Headered File (any file that requires header intact)",
    "Optional FileType Over-ride: -txx (2 digit hex value)",
    "        Headered FileType Default is 06 (BIN)",
    "        Headless FileType Default is F2 (NON)",
    "Optional Aux Type: -axxxx (4 digit hex value - Default is 0000 if no header)",
    "Automatic FileTypes:",
    "+s SYS +p Shell PRG +b BIN +n NON +t ProDOS Text +d DOS 3.3 Text",
    "Output: Headless File with CiderPress File Attribute Preservation Tags",
    "        For Optional Output of Headered Files (i.e Aztec C Overlays) use -h",
    "TimeStamp: Output File will inherit Input File TimeStamp.",
    "See the Brimwell Source Code for more information.",
)


# Every byte value twice, behind a header that loads at $0803 and whose
# length field (512) agrees.
CODE = bytes(range(256)) * 2


HELLO = bytes([0x03, 0x08, 0x00, 0x02]) + CODE


BIN_DEFAULTS = lines("+b FileType 06", "+h  Strip Header!")


# Sixty-four copies of HELLO in one file: the first header's length no
# longer agrees.
HELLO_64_WARNING = ("HELLO.BIN: warning: the file holds 64 segments, each with its own 4-byte header; the copy "
                    "keeps the later headers in the program. Have the assembler write one image (dasm -f3, then "
                    "-h +b -a0803; 64tass --apple-ii)\n")


# A length field longer than what follows, with no load address to tell
# which of the two likeliest causes it is: the advice, both ways.
NO_HEADER_MOST_LIKELY = ("so its first four bytes are most likely no header. If the file has no header, give -h "
                         "with its type and load address, as in -h +b -a0803. If it starts with a 2-byte load "
                         "address (ACME's cbm format, its default when !to names none; dasm -f1; 64tass without "
                         "--apple-ii), the copy loses 2 bytes of code: have the assembler write the 4-byte header "
                         "(ACME apple, dasm -f2, 64tass --apple-ii)\n")


NO_INPUT = BIN_DEFAULTS + USAGE + lines("No Input File!")


PASSED_OVER = "{}: warning: passed over: No such file or directory\n"


FILE_TYPE_ADVICE = "a file type takes two hex digits right after it, as in -t06"


NO_LENGTH = ("{}: its length cannot be told (not a regular file, or one whose length the system gives as 0, as in "
             "/proc), so it cannot be copied; copy it to a regular file first\n")


def not_a_prodos_name(input_name, stored, suggestion):
    """The warning for a stored name that ProDOS does not take."""
    return (f'{input_name}: warning: "{stored}" is not a ProDOS name (1 to 15 letters, digits and dots, a letter '
            f"first), so cadius refuses it and CiderPress II changes it on the way in; rename the input, e.g. to "
            f"{suggestion}\n")


def beyond_bload(input_name, length, first, last, overlaps, refused=True):
    """The warning for a BIN that BRUN and BLOAD cannot load where its aux type says."""
    verdict = (", so BRUN and BLOAD under BASIC.SYSTEM refuse it (NO BUFFERS AVAILABLE)" if refused
               else ": BLOAD takes it, but BASIC.SYSTEM's later file commands use those buffers, and may fail "
               "once the load has written there")
    return (f"{input_name}: warning: a BIN of {length} bytes at ${first} occupies ${first}-${last}, which overlaps "
            f"{overlaps}{verdict}; load it within $0800-$95FF (or $0200-$03FF), or, if a program of its own reads it "
            "in, tag it -a0000\n")


TEXT_PAGE = "text page 1 ($0400-$07FF)"


HIMEM = "HIMEM and BLOAD's file buffer ($9600-$99FF)"


BASIC_SYSTEM = "BASIC.SYSTEM ($9A00-$B9FF)"


BASIC_BUFFERS = "BASIC.SYSTEM's own buffers ($BA00-$BDFF)"


BASIC_GLOBALS = "BASIC.SYSTEM's global page ($BE00-$BEFF)"


PRODOS_GLOBALS = "ProDOS's global page ($BF00-$BFFF)"


ROM = "the I/O space and ROM ($C000-$FFFF)"


def past_the_top(input_name, length, first):
    """The warning for a BIN that reaches past $FFFF."""
    return (f"{input_name}: warning: a BIN of {length} bytes at ${first} reaches past $FFFF, the top of the Apple II's "
            "memory, so BRUN and BLOAD refuse it; load it within $0800-$95FF (or $0200-$03FF), or, if a program of "
            "its own reads it in, tag it -a0000\n")


def larger_than_prodos(input_name, length, what="the copy"):
    """The warning for a copy larger than a ProDOS file holds."""
    return (f"{input_name}: warning: {what} is {length} bytes, and a ProDOS file holds at most 16777215 (its length "
            "is 24 bits), so no ProDOS disk image or archive takes it whole; split it\n")


def sys_built_for(input_name, address):
    """The warning for a system program built to run elsewhere than $2000."""
    return (f"{input_name}: warning: ProDOS loads a system program (FF) at $2000 and starts it there, whatever its "
            f"aux type, but this one is built for ${address} and will crash; assemble it for $2000, or tag it as a "
            "BIN with +b\n")


def converted(infile, output, aux="0803", defaults=BIN_DEFAULTS):
    """What a default run that succeeds writes."""
    return lines(f"Infile  : {infile}") + defaults + lines(f"+a Aux Type {aux}", f"Outfile : {output}", "Done!")


def seconds(*utc):
    return calendar.timegm(utc)


def ns(*utc, fraction_ns=0):
    return seconds(*utc) * 10**9 + fraction_ns


# 2001-02-03 04:05:06.7 UTC, and an access time far enough before it that
# reading the input moves the access time under relatime.
WRITTEN = ns(2001, 2, 3, 4, 5, 6, fraction_ns=700_000_000)


ACCESSED = ns(1999, 12, 31, 23, 59, 58, fraction_ns=250_000_000)


INPUT_TIMES = {"HELLO.BIN": (ACCESSED, WRITTEN)}


# The copy takes them as they are, to the nanosecond (to the second on
# Windows), so that make never finds it older than its input.
OUTPUT_TIMES = (ACCESSED, WRITTEN)


BIG_SIZE = 2**31 + 4 + 16


BIG_INPUT = {"BIG": Large(BIG_SIZE, head=bytes([0x00, 0x40, 0xFF, 0xFF, 0xA9]), tail=b"\x60")}


BIG_WARNINGS = (("BIG: warning: the header gives a length of 65535 but 2147483664 bytes follow: the file is longer "
                 "than its header says (padding, or data behind the program), and the copy keeps all 2147483664 "
                 "bytes; if the file has no header, give -h with its type and load address, as in -h +b -a0803\n")
                + past_the_top("BIG", BIG_SIZE - 4, "4000")
                + larger_than_prodos("BIG", BIG_SIZE - 4))


TEXT = b"AB\r\nC\nD"


PRODOS_TEXT = b"AB\rC\rD"


DOS_TEXT = bytes([0xC1, 0xC2, 0x8D, 0xC3, 0x8D, 0xC4])


HEADER_KEPT = lines("+a Aux Type 0000")


def apple_single(entries, version=2, count=None):
    """An AppleSingle file: `entries` is a list of (id, bytes), laid out in
    that order after the table; `count` overrides the entry count."""
    table_end = 26 + 12 * len(entries)
    table, body, offset = b"", b"", table_end
    for entry_id, data in entries:
        table += entry_id.to_bytes(4, "big") + offset.to_bytes(4, "big") + len(data).to_bytes(4, "big")
        body += data
        offset += len(data)
    count = len(entries) if count is None else count
    return (bytes([0, 5, 0x16, 0]) + version.to_bytes(2, "big") + bytes(2) + bytes(16) + count.to_bytes(2, "big")
            + table + body)


def prodos_info(file_type, aux_type, access=0xC3):
    return access.to_bytes(2, "big") + file_type.to_bytes(2, "big") + aux_type.to_bytes(4, "big")


PROGRAM = bytes([0xA2, 0xFF, 0x9A, 0x20, 0x58, 0xFC, 0x60])


RESOURCE = bytes(range(0x0A, 0x20))


BIN_INFO = prodos_info(0x06, 0x0803)


def wrapped_run(infile, output, info_line, aux, before=(), extra_outfiles=(), defaults=lines("+h  Strip Header!")):
    """What a run on an AppleSingle input writes."""
    return (lines(*before, f"Infile  : {infile}", info_line) + defaults + lines(f"+a Aux Type {aux}")
            + lines(f"Outfile : {output}", *[f"Outfile : {name}" for name in extra_outfiles], "Done!"))


WRAPPED_PAIR = apple_single([(11, BIN_INFO), (2, RESOURCE), (1, PROGRAM)])


OLD_DATA = b"old data fork\n"


OLD_RESOURCE = b"old resource fork\n"


def forks_of(directory):
    """The first byte of the data fork and of the resource fork in `directory`."""
    found = []
    for name in ("G#060803", "G#060803r"):
        with open(os.path.join(directory, name), "rb") as f:
            found.append(f.read(1))
    return found


def concurrent_runs(runs=2, rounds=40, as_nobody=False, work_mode=None):
    """A check: `runs` runs at once, each from its own input of the same
    name, `rounds` times (as nobody, in a work directory of `work_mode`, if
    asked); each round must end with both forks from one of them, and every
    run must succeed."""
    def check(root, command, environment):
        problems = []
        inputs = []
        for number in range(runs):
            input_dir = os.path.join(root, f"in{number}")
            os.makedirs(input_dir)
            fork = 0x11 * (number + 1)
            with open(os.path.join(input_dir, "G"), "wb") as f:
                f.write(apple_single([(11, BIN_INFO), (2, bytes([fork]) * 4096), (1, bytes([fork]) * 65536)]))
            inputs.append(os.path.join(input_dir, "G"))
        work = os.path.join(root, "work")
        os.makedirs(work)
        user = {"user": NOBODY_ID, "group": NOBODY_ID} if as_nobody else {}
        if as_nobody:
            os.chown(work, NOBODY_ID, NOBODY_ID)
        if work_mode is not None:
            os.chmod(work, work_mode)
        for round_number in range(rounds):
            # Held at a gate until all have started, then let go at once:
            # the end of a pipe they all read.
            gate_out, gate_in = os.pipe()
            started = [subprocess.Popen(["sh", "-c", 'read gate; exec "$@"', "sh"] + command[:-1] + [path], cwd=work,
                                        env=environment, stdin=gate_out, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, **user) for path in inputs]
            os.close(gate_out)
            os.close(gate_in)
            for run in started:
                _, stderr = run.communicate(timeout=120)
                if run.returncode != 0:
                    problems.append(f"round {round_number}: a run failed: {stderr!r}")
            data, resource = forks_of(work)
            if data != resource:
                problems.append(f"round {round_number}: the data fork of one run and the resource fork of another")
        leftovers = [name for name in os.listdir(work) if name.startswith("brimwell-")]
        if leftovers:
            problems.append(f"files left behind: {leftovers}")
        for number in range(runs):
            shutil.rmtree(os.path.join(root, f"in{number}"))
        shutil.rmtree(work)
        return problems
    return check


NOBODY_ID = 65534


def world_writable(root):
    os.chmod(root, 0o777)


WORLD_WRITABLE = Fixture(world_writable)


def unreadable_directory(root):
    os.chmod(root, 0o333)


UNREADABLE_DIRECTORY = Fixture(unreadable_directory)


PAIR_RUN = wrapped_run("G", "G#060803", "AppleSingle: FileType 06, Aux Type 0803", "0803",
                       extra_outfiles=["G#060803r"])


NEW_PAIR = {"G#060803": PROGRAM, "G#060803r": RESOURCE}


# A resource fork from before, beside a new copy that has none, is named:
# every reader of tags would pair the two.
NO_FORK = apple_single([(11, BIN_INFO), (1, PROGRAM)])


def resource_fork_warning(output):
    return (f"{output}r: warning: not written by this run, yet archivers will take it for the resource fork of "
            f"the new {output}; remove it unless it belongs to this copy\n")


def fill(directory, files):
    """Writes `files` into `directory` as new files (fusefat cannot truncate
    one it holds)."""
    os.makedirs(directory, exist_ok=True)
    for name, content in files.items():
        path = os.path.join(directory, name)
        if os.path.exists(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(content)


def contents_of(directory):
    found = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read()
    return found


def linux_calls(environment):
    """Whether the tool under test uses Linux's own calls: unnamed partial
    files (O_TMPFILE) linked to their names, renameat2 to move a file aside,
    /proc to tell what holds the turn."""
    return environment.get("BRIMWELL_E2E_PLATFORM") == "linux"


def traced_environment(environment):
    """`environment` for a run under strace: a sanitized build's leak check
    cannot run under ptrace and would abort every traced run at its exit."""
    traced = dict(environment)
    traced["ASAN_OPTIONS"] = ":".join(
        option for option in (environment.get("ASAN_OPTIONS", ""), "detect_leaks=0") if option)
    return traced


def calls_before_the_input_opens(syscall, command, work, environment):
    """How many calls of `syscall` (a strace set: names joined by commas, a
    "?" before one that the build may not have) a run of `command` in
    `work` makes before
    it opens its input G: those of the dynamic loader and of a sanitizer's
    runtime, which are not the tool's to handle."""
    log = os.path.join(work, "..", "strace.log")
    subprocess.run(["strace", "-f", "-o", log, "-e", f"trace=openat,open,{syscall}"] + command,
                   cwd=work, env=environment, capture_output=True, timeout=60, check=False)
    with open(log) as lines:
        calls = 0
        for line in lines:
            if re.search(r'\bopen(at)?\((AT_FDCWD, )?"G"', line):
                break
            if re.search(rf"\b({'|'.join(name.lstrip('?') for name in syscall.split(','))})\(", line):
                calls += 1
        else:
            raise AssertionError(f"no open of G seen under strace -e trace={syscall}")
    os.remove(log)
    return calls


def calls_counted(number, offset):
    """strace's `when` for the tool's call `number` (1, or a range "1..2"),
    past the `offset` calls that are not the tool's."""
    return "..".join(str(offset + int(part)) for part in str(number).split(".."))


def runs_under_strace(syscall, action, command, work, files, environment, calls=(1, 2, 3), landed_counter=None):
    """Runs `command` in `work`, laid out anew as `files` before each run,
    once for each number in `calls`: that call of `syscall` made by the tool
    itself (the first being 1; or a range, "1..2") meets strace's `action` (error=E..., or
    signal=...). Yields (number, the finished run, what `work` holds); the
    run's `signalled` says whether a signal reached it, and `reached`
    whether the run made that call at all. Fails (AssertionError) when no
    run made its call, so that a case never passes with no fault injected;
    a case that tries calls some layouts never make gives `landed_counter`,
    a list to which each landing is added, and checks it itself."""
    if shutil.which("strace") is None:
        raise Skip("needs strace")
    environment = traced_environment(environment)
    fill(work, files)
    offset = calls_before_the_input_opens(syscall, command, work, environment)
    shutil.rmtree(work)
    log = os.path.join(work, "..", f"strace-{os.path.basename(work)}.log")
    landed = False
    for number in calls:
        fill(work, files)
        traced = ["strace", "-f", "-o", log, "-e", f"trace={syscall}", "-e",
                  f"inject={syscall}:{action}:when={calls_counted(number, offset)}"] + command
        run = subprocess.run(traced, cwd=work, env=environment, capture_output=True, timeout=60)
        # Whether the run met the signal injected (it makes fewer calls
        # than some numbers tried); a wrapper's SIGCHLD is no such signal.
        with open(log) as f:
            traced_calls = f.read()
            injected = action.partition("signal=")[2].partition(":")[0]
            run.signalled = bool(injected) and re.search(rf"(?m)^(\d+ +)?--- SIG{injected} ", traced_calls) is not None
        # Whether the run made the call numbered, so that strace met it
        # there (a signal held off leaves no other mark in the log).
        names = "|".join(name.lstrip("?") for name in syscall.split(","))
        run.reached = len(re.findall(rf"(?m)^(\d+ +)?({names})\(", traced_calls)) >= int(
            calls_counted(number, offset).split("..")[0])
        os.remove(log)
        landed = landed or run.reached
        yield number, run, contents_of(work)
        shutil.rmtree(work)
    # A case whose fault lands nowhere tests nothing: it fails.
    if landed_counter is not None:
        landed_counter.append(landed)
    elif not landed:
        raise AssertionError(f"strace met none of the calls {list(calls)} of {syscall}: no fault was injected")


# The copy checked against the Apple II: each warning where it belongs,
# and the clean runs beside them silent.
def headered(address, length, fill=0xEA):
    """A program of `length` bytes behind a DOS header that fits it."""
    return bytes([address & 0xFF, address >> 8, length & 0xFF, length >> 8]) + bytes([fill]) * length


def dos_3_3_name_warning(input_name, stored, suggestion):
    return (f'{input_name}: warning: "{stored}" is not a DOS 3.3 name (1 to 30 characters, the first at @ or above, '
            f"no comma), so DOS 3.3 cannot name the file; rename the input, e.g. to {suggestion}\n")


DOS_TEXT_RUN = lines("+d FileType 04", "   No Header. Convert to DOS 3.3 Text!")


PICTURE = headered(0x2000, 8192, fill=0x00)


def text_run(option, name, notice):
    return lines(f"{option} FileType 04", notice, f"Infile  : {name}", "+a Aux Type 0000", f"Outfile : {name}#040000",
                 "Done!")


CAFE = "café “ok”\n".encode()


PRODOS_NOTICE = "   No Header. Convert to ProDOS Text!"


def no_turn_warning(directory, reason):
    return (f"{directory}: warning: no turn at placing files here could be had ({reason}), so runs at once could "
            "mix their files; this run checks its own once placed\n")


# Said once, on one line: the holder's command has no newline of its own.
WAITING = re.compile(r"^([^\n]*): waiting for the turn to place files here(?:, held by process \d+ \(([^)\n]*)\))?; "
                     r"the run waits as long as it is held \(Ctrl-C ends it\)\n$")


NOT_REGULAR = "brimwell-lock.tmp: not a regular file, so it cannot serve as the lock"


def judge_waiting_run(run, stderr, work, held_name, problems):
    if run.returncode != 0:
        problems.append(f"the waiting run failed: {stderr!r}")
    match = WAITING.match(stderr.decode(errors="replace").replace("\r\n", "\n"))
    if not match:
        problems.append(f"the waiting run did not say once that it waits, and for what: {stderr!r}")
    elif (work is not None and match.group(1) != work) or (held_name is not None and not (match.group(2) or "").startswith(held_name)):
        problems.append(f"the waiting run named {match.group(1)!r} and {match.group(2)!r}")


def start_turn_holder(work, environment, windows_directory=None):
    """Starts the helper that holds the turn in `work` (entered as
    `windows_directory`, under Wine, where that is given) until its standard
    input closes; returns it once it holds the turn."""
    holder = shlex.split(environment.get("BRIMWELL_TURN_HOLDER", ""))
    if not holder:
        raise Skip("needs the turn holder (--turn-holder)")
    if windows_directory is not None:
        helper = subprocess.run(["winepath", "-w", holder[-1]], capture_output=True, text=True,
                                check=True).stdout.strip()
        holder = holder[:-1] + ["cmd", "/c", f"cd /d {windows_directory} && {helper}"]
    process = subprocess.Popen(holder, cwd=work, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if process.stdout.readline().strip() != b"held":
        process.kill()
        raise AssertionError("the turn holder did not take the turn")
    return process


def run_behind_the_holder(holder, command, work, environment):
    """Runs `command` in `work` while `holder` holds the turn, until the run
    says that it waits (or ends), then lets the turn go; the run, its error
    stream, and a problem if it did not wait."""
    said = b""
    try:
        run = subprocess.Popen(command, cwd=work, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = run.stderr.readline()
        problems = [] if run.poll() is None else ["the run did not wait for the turn"]
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    _, stderr = run.communicate(timeout=60)
    return run, said + stderr, problems


# What the placement, the turn and the faults share.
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
    return Fixture(prepare, cleanup)


PAIR_OUT = lines("Infile  : G", "AppleSingle: FileType 06, Aux Type 0803", "+h  Strip Header!", "+a Aux Type 0803",
                 "Outfile : G#060803", "Outfile : G#060803r")


OLD_PAIR = {"G#060803": OLD_DATA, "G#060803r": OLD_RESOURCE}


IMMUTABLE_DATA = immutable("G#060803")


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


def pair_input(data, resource):
    return apple_single([(11, BIN_INFO), (2, resource), (1, data)])


def single_input(data):
    return apple_single([(11, BIN_INFO), (1, data)])
