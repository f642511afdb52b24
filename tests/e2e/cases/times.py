"""The copy's times: taken from the input, exactly where the system keeps them, and what a
failure to set them says."""

from .support import *  # noqa: F401,F403


def times_of_either_fork_failing(root, command, environment):
    """The times of the data fork (the first utimensat) or of the resource
    fork alone (the second) cannot be set: the pair is placed, the copy's
    message says that the time stamping of that fork failed, and the error
    stream names it with the system's reason."""
    problems = []
    work = os.path.join(root, "strace")
    for number, run, left in runs_under_strace("utimensat", "error=EPERM", command, work, {"G": WRAPPED_PAIR},
                                               environment, calls=(1, 2)):
        fork = ("G#060803", "G#060803r")[number - 1]
        reason = f"{fork}: the input's times could not be set on it (Operation not permitted)\n".encode()
        said = f"Done!\nTimeStamping of {fork} failed!\n.".encode()
        if (not run.reached or run.returncode != 0 or not run.stdout.endswith(said)
                or run.stderr != reason or left != dict(NEW_PAIR, G=WRAPPED_PAIR)):
            problems.append(f"times of {fork} failing: exit {run.returncode}, {run.stdout[-60:]!r}, {run.stderr!r}, "
                            f"left {sorted(left)}")
    return problems


CASES = [
    Case("two_names_second_converted_with_its_times", ["A.BIN", "B.BIN"],
         files={"A.BIN": bytes([0, 0x20, 1, 0, 0xAA]), "B.BIN": bytes([0, 0x30, 1, 0, 0xBB])},
         times={"A.BIN": (ns(2010, 1, 1, 0, 0, 0), ns(2010, 1, 1, 0, 0, 0)), "B.BIN": INPUT_TIMES["HELLO.BIN"]},
         out=lines("Infile  : A.BIN") + converted("B.BIN", "B.BIN#063000", aux="3000"),
         after={"B.BIN#063000": bytes([0xBB])}, after_times={"B.BIN#063000": OUTPUT_TIMES},
         err="A.BIN: warning: passed over for B.BIN: the tool takes one input per run, the last one found; run it "
             "once for each file\n"),
    # File times: on POSIX every time is a real one and is carried over.
    Case("time_zero_is_carried_over", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (0, 0)}, out=converted("HELLO.BIN", "HELLO.BIN#060803"),
         after={"HELLO.BIN#060803": CODE}, after_times={"HELLO.BIN#060803": (0, 0)}, platforms=("posix",)),
    Case("times_to_the_nanosecond", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (ns(2026, 12, 23, 9, 0, 0, fraction_ns=1), ns(2026, 12, 23, 10, 0, 0, fraction_ns=999_999_999))},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         after_times={"HELLO.BIN#060803": (ns(2026, 12, 23, 9, 0, 0, fraction_ns=1),
                                           ns(2026, 12, 23, 10, 0, 0, fraction_ns=999_999_999))}),
    Case("times_before_1970_are_carried_over", ["HELLO.BIN"], files={"HELLO.BIN": HELLO},
         times={"HELLO.BIN": (ns(1969, 12, 31, 23, 59, 59), ns(1960, 6, 15, 12, 0, 0, fraction_ns=500_000_000))},
         out=converted("HELLO.BIN", "HELLO.BIN#060803"), after={"HELLO.BIN#060803": CODE},
         after_times={"HELLO.BIN#060803": (ns(1969, 12, 31, 23, 59, 59),
                                           ns(1960, 6, 15, 12, 0, 0, fraction_ns=500_000_000))},
         platforms=("posix",)),
    Script("times_of_the_resource_fork_alone_failing_are_reported", ["G"], script=times_of_either_fork_failing,
           process=NEEDS_ROOT, platforms=("posix",)),
]
