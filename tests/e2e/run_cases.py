#!/usr/bin/env python3
"""Runs the end-to-end cases (the package cases/, a module per behaviour) against a built
brimwell.

Each case gets a scratch directory of its own, laid out as the case says; the
tool runs there (through --launcher, such as an emulator for a cross-built
.exe) and the runner compares standard output byte for byte, the whole error
stream, the exit status, and every file left in the directory. A script (a
behaviour of more than one run) gets the directory and the command, and runs
the tool itself.

  run_cases.py --list [--platform P]          names of the cases for P
  run_cases.py --tool EXE --case NAME [...]   runs one case
  run_cases.py --tool EXE [...]               runs them all
"""

import argparse
import atexit
import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# No __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as case_table  # noqa: E402
from cases import Dir, Fifo, Hardlink, Large, Script, Skip, Symlink  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from skip_log import note_skip  # noqa: E402


def banner(version):
    return (f"Brimwell {version} - Copyright (c) 2026 the Brimwell authors.\n"
            "Free software under the MIT License, with no warranty; see LICENSE.\n").encode()


def lay_out(root, files, times, modes):
    """Creates the case's files below root, in the order given."""
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Dir):
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, Symlink):
            os.symlink(content.target, path)
        elif isinstance(content, Hardlink):
            os.link(os.path.join(root, content.target), path)
        elif isinstance(content, Fifo):
            os.mkfifo(path)
        elif isinstance(content, Large):
            with open(path, "wb") as f:
                f.write(content.head)
                f.seek(content.size - len(content.tail))
                f.write(content.tail)
        else:
            with open(path, "wb") as f:
                f.write(content)
    for name, (access_ns, write_ns) in times.items():
        os.utime(os.path.join(root, name), ns=(access_ns, write_ns), follow_symlinks=False)
    for name, mode in modes.items():
        os.chmod(os.path.join(root, name), mode)


def snapshot(root):
    """Every entry below root: name -> bytes, Dir, Symlink or Large (for big
    files, of which only the ends are read)."""
    found = {}
    for directory, subdirs, names in os.walk(root):
        for name in subdirs + names:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if os.path.islink(path):
                found[relative] = Symlink(os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = Dir()
            elif not os.path.isfile(path):
                found[relative] = Fifo()
            elif os.path.getsize(path) > Large.threshold:
                size = os.path.getsize(path)
                with open(path, "rb") as f:
                    head = f.read(Large.ends)
                    f.seek(size - Large.ends)
                    tail = f.read()
                found[relative] = Large(size, head, tail)
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


def expected_tree(case):
    """The files a case sets up, changed as its `after` says (None: gone)."""
    tree = {}
    for name, content in case.files.items():
        parts = name.split("/")
        for depth in range(1, len(parts)):
            tree.setdefault("/".join(parts[:depth]), Dir())
        tree[name] = content
    for name, content in case.files.items():
        if isinstance(content, Hardlink):
            tree[name] = tree[content.target]
    for name, content in case.after.items():
        if content is None:
            tree.pop(name, None)
        else:
            tree[name] = content
    return tree


def same_entry(expected, actual):
    if isinstance(expected, Large) and isinstance(actual, Large):
        return (expected.size == actual.size and actual.head.startswith(expected.head[:Large.ends])
                and actual.tail.endswith(expected.tail[-Large.ends:]))
    return type(expected) is type(actual) and expected == actual


def describe(content):
    if isinstance(content, bytes):
        return content.hex(" ") if len(content) <= 64 else f"{len(content)} bytes"
    return repr(content)


def compare_error_stream(expected, stderr):
    """The whole error stream against what the case expects: None for an
    empty one; a text, line for line; or a list with an item per line, a
    text or a compiled pattern (for a system's own wording), which must
    match that whole line."""
    if expected is None:
        return [f"error stream should be empty, got {stderr!r}"] if stderr else []
    got = stderr.decode("utf-8", errors="replace")
    if isinstance(expected, str):
        return [] if got == expected else [f"error stream differs\n--- expected\n{expected!r}\n--- got\n{got!r}"]
    lines = got.splitlines(keepends=True)
    problems = []
    if len(lines) != len(expected):
        problems.append(f"error stream has {len(lines)} lines, expected {len(expected)}: {got!r}")
    for number, (want, line) in enumerate(zip(expected, lines), 1):
        matched = want.fullmatch(line.rstrip("\n")) if hasattr(want, "fullmatch") else want == line
        if not matched:
            problems.append(f"error stream line {number}: expected {getattr(want, 'pattern', want)!r}, got {line!r}")
    return problems


def prepare_child(process):
    """What the case changes in the tool's process before it starts."""
    def apply():
        # The dispositions a shell gives a foreground command: the tool
        # itself must keep these signals from costing a file.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGXFSZ, signal.SIGPIPE):
            signal.signal(number, signal.SIG_DFL)
        if process.file_size_limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (process.file_size_limit, process.file_size_limit))
        if process.open_files_limit:
            resource.setrlimit(resource.RLIMIT_NOFILE, (process.open_files_limit, process.open_files_limit))
        if process.umask is not None:
            os.umask(process.umask)
        if process.as_nobody:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        for number in process.ignored_signals:
            signal.signal(number, signal.SIG_IGN)
        for descriptor in process.closed:
            os.close(descriptor)
    return apply if os.name == "posix" else None


def wait_for_output_open(process, root, deadline):
    """Waits until the tool holds a file open for writing in root (its
    partial output), so that a signal sent then lands mid-copy."""
    fds = f"/proc/{process.pid}/fd"
    while time.monotonic() < deadline and process.poll() is None:
        try:
            for fd in os.listdir(fds):
                target = os.readlink(os.path.join(fds, fd))
                if not target.startswith(root + "/"):
                    continue
                with open(f"/proc/{process.pid}/fdinfo/{fd}") as info:
                    flags = int(next(line for line in info if line.startswith("flags:")).split()[1], 8)
                if flags & os.O_ACCMODE != os.O_RDONLY:
                    return True
        except (FileNotFoundError, ProcessLookupError):
            pass
        time.sleep(0.001)
    return False


def run_tool(process, command, root, environment):
    """Runs the tool; returns (stdout, stderr, exit status, problems). A
    negative status is death by that signal."""
    stdout_target = subprocess.PIPE
    if process.stdout_device:
        stdout_target = open(process.stdout_device, "wb")
    elif process.stdout_reader_gone:
        reading_end, stdout_target = os.pipe()
        os.close(reading_end)
    try:
        stderr_target = subprocess.STDOUT if process.streams_merged else subprocess.PIPE
        tool = subprocess.Popen(command, cwd=root, stdin=subprocess.DEVNULL, stdout=stdout_target,
                                stderr=stderr_target, env=environment, preexec_fn=prepare_child(process))
        problems = []
        if process.signal:
            if wait_for_output_open(tool, root, time.monotonic() + 60):
                tool.send_signal(process.signal)
            else:
                problems.append("the tool never opened its output, so no signal was sent mid-copy")
        stdout, stderr = tool.communicate(timeout=300)
    finally:
        if process.stdout_device:
            stdout_target.close()
        elif process.stdout_reader_gone:
            os.close(stdout_target)
    return stdout or b"", stderr or b"", tool.returncode, problems


SKIPPED = 77
# Under the build tree, which the project ignores, never beside the sources.
DEFAULT_SCRATCH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               "build", "e2e-scratch")
NOBODY = 65534


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def can_run(case):
    """Whether this machine can set up what the case needs: None, or why not."""
    process = case.process
    if process.hide_fd_links and not (is_root() and shutil.which("unshare")):
        return "needs root and unshare"
    if (process.as_nobody or process.needs_root) and not is_root():
        return "needs root"
    return None


def runs_on(case, platform):
    """Whether `case` is for `platform`; a Linux build is a POSIX one too."""
    return platform in case.platforms or (platform == "linux" and "posix" in case.platforms)


def run_case(case, options):
    """The case's problems, or a Skip when this machine cannot set it up."""
    if case.process.as_nobody or case.process.others_reach:
        # A directory of the system's own, which the other user can reach
        # whatever the build directory's modes.
        root = tempfile.mkdtemp(prefix=f"brimwell-{case.name}-")
    else:
        root = os.path.join(options.scratch, case.name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
    try:
        if not isinstance(case, Script):
            lay_out(root, case.files, case.times, case.modes)
        if case.fixture:
            case.fixture.prepare(root)
        return check_case(case, options, root)
    except Skip as skip:
        shutil.rmtree(root, ignore_errors=True)
        return skip
    finally:
        if case.fixture and case.fixture.cleanup:
            case.fixture.cleanup(root)


def tool_command(case, options):
    """The command that runs the tool with the case's arguments, as the case's process needs."""
    command = shlex.split(options.launcher) + [options.tool] + case.args
    if case.process.hide_fd_links:
        # A mount namespace of its own in which the tool's /proc/self/fd is
        # empty: it cannot name an unnamed file there and must use a named
        # partial file.
        command = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs none /proc/$$/fd && exec "$@"', "sh"] + command
    return command


def check_case(case, options, root):
    command = tool_command(case, options)
    environment = dict(os.environ, WINEDEBUG="-all", BRIMWELL_E2E_PLATFORM=options.platform)
    # For the scripts that hold the turn themselves, run as the tool is.
    environment["BRIMWELL_TURN_HOLDER"] = shlex.join(
        shlex.split(options.launcher) + [os.path.abspath(options.turn_holder)]) if options.turn_holder else ""
    environment["BRIMWELL_FAILING_ALLOCATOR"] = shlex.join(os.path.abspath(path) for path in options.failing_allocator)
    if isinstance(case, Script):
        problems = case.script(root, command, environment)
        if not problems:
            shutil.rmtree(root, ignore_errors=True)
        return problems
    process = case.process
    stdout, stderr, returncode, problems = run_tool(process, command, root, environment)
    if options.fold_crlf:
        stdout = stdout.replace(b"\r\n", b"\n")
        stderr = stderr.replace(b"\r\n", b"\n")

    if 1 in process.closed or process.stdout_device or process.stdout_reader_gone:
        expected_stdout = b""
    else:
        expected_stdout = banner(options.version) + case.out.encode("utf-8")
    dies = process.signal and process.signal not in process.ignored_signals
    # Whatever was buffered when a signal came is lost with the process.
    if not dies and stdout != expected_stdout:
        problems.append(f"standard output differs\n--- expected\n{expected_stdout!r}\n--- got\n{stdout!r}")
    problems += compare_error_stream(case.err(root) if callable(case.err) else case.err, stderr)
    expected_status = -process.signal if dies else case.status
    status_checked = not dies or process.signal_status_checked
    if status_checked and returncode != expected_status:
        problems.append(f"exit status {returncode}, expected {expected_status}")

    # Times first: reading the files for the comparison moves access times.
    for name, expected_times in case.after_times.items():
        path = os.path.join(root, name)
        if options.platform == "windows":
            # The Windows runtime keeps whole seconds.
            expected_times = tuple(time_ns // 10**9 * 10**9 for time_ns in expected_times)
        if os.path.exists(path):
            status = os.stat(path)
            got = (status.st_atime_ns, status.st_mtime_ns)
            if got != expected_times:
                problems.append(f"{name!r} has times {got} ns, expected {expected_times} ns")
    expected, actual = expected_tree(case), snapshot(root)
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            problems.append(f"missing file {name!r}")
        elif name not in expected:
            problems.append(f"unexpected file {name!r}: {describe(actual[name])}")
        elif not same_entry(expected[name], actual[name]):
            problems.append(f"{name!r} holds {describe(actual[name])}, expected {describe(expected[name])}")
    if case.check:
        problems.extend(case.check(root))

    if not problems:
        shutil.rmtree(root, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", help="the brimwell executable")
    parser.add_argument("--launcher", default="", help="command that runs the tool, e.g. wine")
    parser.add_argument("--fold-crlf", action="store_true", help="compare CR LF line ends as LF")
    parser.add_argument("--platform", default="linux", choices=["linux", "posix", "windows"],
                        help="linux: POSIX with Linux's own calls (unnamed files, renameat2, /proc); posix: without")
    parser.add_argument("--version", default="1.0.0", help="version the banner names")
    parser.add_argument("--scratch", default=DEFAULT_SCRATCH,
                        help="directory for the cases' directories (default: build/e2e-scratch in the source tree)")
    parser.add_argument("--turn-holder", default="",
                        help="the helper that holds the turn at placing files (cases that need it skip without)")
    parser.add_argument("--failing-allocator", action="append", default=[],
                        help="twice: the tool linked dynamically, then an allocator to put before the C library's "
                             "that fails the allocation asked for (cases that need them skip without)")
    parser.add_argument("--case", action="append", help="run only this case (repeatable)")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    options = parser.parse_args()

    selected = [c for c in case_table.CASES if runs_on(c, options.platform)]
    if options.list:
        print("\n".join(c.name for c in selected))
        return 0
    if options.case:
        wanted = set(options.case)
        selected = [c for c in selected if c.name in wanted]
        unknown = wanted - {c.name for c in selected}
        if unknown:
            print(f"no such case for {options.platform}: {', '.join(sorted(unknown))}", file=sys.stderr)
            return 2
    if not options.tool:
        parser.error("--tool is required to run cases")
    options.tool = os.path.abspath(options.tool)
    options.scratch = os.path.abspath(options.scratch)
    if is_root():
        # The cases run as nobody must reach the tool wherever the clone
        # stands (a home folder of mode 0700, say): they run a copy.
        reachable = tempfile.mkdtemp(prefix="brimwell-tools-")
        os.chmod(reachable, 0o755)
        atexit.register(shutil.rmtree, reachable, ignore_errors=True)
        for name in ("tool", "turn_holder"):
            path = getattr(options, name)
            if path:
                copy = os.path.join(reachable, os.path.basename(path))
                shutil.copy2(os.path.abspath(path), copy)
                os.chmod(copy, 0o755)
                setattr(options, name, copy)

    failed = skipped = 0
    for case in selected:
        problems = can_run(case)
        if problems is None:
            problems = run_case(case, options)
        if isinstance(problems, (str, Skip)):
            skipped += 1
            print(f"skip {case.name}: {problems}")
            note_skip(f"e2e.{case.name}", str(problems))
            continue
        if problems:
            failed += 1
            print(f"FAIL {case.name}: {case.args}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print(f"ok   {case.name}")
    print(f"{len(selected) - failed - skipped} passed, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    return SKIPPED if skipped == len(selected) else 0


if __name__ == "__main__":
    sys.exit(main())
