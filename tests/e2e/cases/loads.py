"""A program and the files it loads, checked together: an Applesoft program whose DOS commands
BRUN, BLOAD, RUN or EXEC a copy that stands beside it, tagged in either order, program first or
the file it loads first."""

from .support import *  # noqa: F401,F403


def bin_at(address, length, fill=0x60):
    """A headered BIN of `length` bytes that loads at `address`."""
    return bytes([address & 0xFF, address >> 8, length & 0xFF, length >> 8]) + bytes([fill]) * length


def load_warning(program, line, command, copy, first, last, over):
    """The words of a warning on a load of a BIN over what the program keeps."""
    return f"{program} line {line} ({command}) loads {copy} into ${first:04X}-${last:04X}, over {over}"


OVER_PROGRAM = ("the program itself (${:04X}-${:04X}): the program is overwritten, and what it does after the load is "
                "undefined; build the BIN to load clear of it, above its end and its variables")
OVER_VARIABLES = ("where Applesoft keeps the program's simple variables once it has made them (${:04X}-${:04X}, 7 bytes "
                  "a name from the program's end up): each overwrites the other; build the BIN to load clear of them")
OVER_ARRAYS = ("where Applesoft keeps the program's arrays (${:04X}-${:04X} at the least, after its simple variables): "
               "each overwrites the other; build the BIN to load clear of them")
OVER_STRINGS = ("where Applesoft keeps the strings the program builds (downward from HIMEM, $9600, the first at $95FF): "
                "the load overwrites them; build the BIN to end well below HIMEM")

STARTUP = b'10 PRINT CHR$(4);"BRUN HELLO.BIN"\n'


def loads_in_both_orders(listing, loaded, warning, both_orders):
    """Tags the program `listing` (STARTUP, with --applesoft) and each file
    of `loaded` (name -> (options, content)) in a directory of copies, the
    loaded files first, then (`both_orders`: a BIN's run looks for the
    programs that load it) the program first: the run that comes last says
    `warning` (the words after "warning: ", or None for nothing) under its
    own input's name, and those before it say nothing."""
    def script(root, command, environment):
        problems = []
        tool = command[:-1]
        runs = {"STARTUP": ["--applesoft", "STARTUP"]}
        runs.update({name: [*options, name] for name, (options, _) in loaded.items()})
        files = dict({"STARTUP": listing}, **{name: content for name, (_, content) in loaded.items()})
        orders = [list(loaded) + ["STARTUP"]] + [["STARTUP"] + list(loaded)] * both_orders
        for order in orders:
            work = os.path.join(root, "then-".join(order))
            fill(work, files)
            for position, name in enumerate(order):
                run = subprocess.run(tool + runs[name], cwd=work, env=environment, capture_output=True, timeout=60)
                said = run.stderr.decode(errors="replace").replace("\r\n", "\n")
                last = position == len(order) - 1
                expected = f"{name}: warning: {warning}\n" if warning is not None and last else ""
                if run.returncode != 0 or said != expected:
                    problems.append(f"{' then '.join(order)}: the run of {name}: exit {run.returncode}, "
                                    f"said {said!r}, expected {expected!r}")
        return problems
    return script


def load_case(name, listing, loaded, warning=None, both_orders=True):
    return Script(name, ["STARTUP"], script=loads_in_both_orders(listing, loaded, warning, both_orders),
                  warnings=() if warning is None else (warning,))


HELLO_AT_6000 = bin_at(0x6000, 0x24)


CASES = [
    # The README's STARTUP and HELLO.BIN at $0803: the BIN loads over the
    # program that BRUNs it. Built for $6000, it loads clear of it.
    load_case("brun_over_the_program_that_runs_it_warned", STARTUP, {"HELLO.BIN": ([], HELLO)},
              load_warning("STARTUP#fc0801", 10, "BRUN HELLO.BIN", "HELLO.BIN#060803", 0x0803, 0x0A02,
                           OVER_PROGRAM.format(0x0801, 0x081D))),
    load_case("brun_clear_of_the_program_says_nothing", STARTUP, {"HELLO.BIN": ([], HELLO_AT_6000)}),
    # ProDOS names match whatever their case.
    load_case("brun_of_a_name_in_another_case_is_the_same_file", b'10 PRINT CHR$(4);"BRUN hello.bin"\n',
              {"HELLO.BIN": ([], HELLO)},
              load_warning("STARTUP#fc0801", 10, "BRUN hello.bin", "HELLO.BIN#060803", 0x0803, 0x0A02,
                           OVER_PROGRAM.format(0x0801, 0x081D))),
    # A BIN just below HIMEM meets the strings a program keeps there, when
    # it keeps one (CHR$ into D$), and nothing when it keeps none.
    load_case("bin_below_himem_over_a_kept_string_warned", b'10 D$ = CHR$(4)\n20 PRINT D$;"BRUN TOP"\n',
              {"TOP": ([], bin_at(0x9500, 0x100))},
              load_warning("STARTUP#fc0801", 20, "BRUN TOP", "TOP#069500", 0x9500, 0x95FF, OVER_STRINGS)),
    load_case("bin_below_himem_beside_no_kept_string_says_nothing", b'10 PRINT CHR$(4);"BRUN TOP"\n',
              {"TOP": ([], bin_at(0x9500, 0x100))}),
    # ,A moves the load: onto the program, or off it.
    load_case("address_option_moving_a_load_onto_the_program_warned", b'10 PRINT CHR$(4);"BLOAD HI,A$0803"\n',
              {"HI": ([], HELLO_AT_6000)},
              load_warning("STARTUP#fc0801", 10, "BLOAD HI,A$0803", "HI#066000", 0x0803, 0x0826,
                           OVER_PROGRAM.format(0x0801, 0x081E))),
    load_case("address_option_moving_a_load_off_the_program_says_nothing",
              b'10 PRINT CHR$(4);"BRUN HELLO.BIN,A$6000"\n', {"HELLO.BIN": ([], HELLO)}),
    # Simple variables from the program's end up, 7 bytes each; arrays
    # after them, a DIM of constants by its size.
    load_case("bin_over_the_simple_variables_warned", b'10 A=1:B=2:C=3\n20 PRINT CHR$(4);"BRUN V"\n',
              {"V": ([], bin_at(0x0830, 0x10))},
              load_warning("STARTUP#fc0801", 20, "BRUN V", "V#060830", 0x0830, 0x083F,
                           OVER_VARIABLES.format(0x0826, 0x083A))),
    load_case("bin_over_the_arrays_warned", b'10 DIM A(10)\n20 PRINT CHR$(4);"BLOAD R"\n',
              {"R": ([], bin_at(0x0840, 0x10))},
              load_warning("STARTUP#fc0801", 20, "BLOAD R", "R#060840", 0x0840, 0x084F,
                           OVER_ARRAYS.format(0x0822, 0x085F))),
    # A name built as the program runs cannot be known; a name with no
    # copy beside is another step's.
    load_case("name_built_at_run_time_says_nothing", b'10 F$ = "HELLO.BIN": PRINT CHR$(4);"BRUN ";F$\n',
              {"HELLO.BIN": ([], HELLO)}),
    load_case("name_without_a_copy_beside_says_nothing", b'10 PRINT CHR$(4);"BRUN ELSEWHERE"\n',
              {"HELLO.BIN": ([], HELLO)}),
    # BRUN of a text: BASIC.SYSTEM refuses it (said on the program's run; a
    # text's run looks for no program).
    load_case("brun_of_a_text_warned", b'10 PRINT CHR$(4);"BRUN NOTES"\n', {"NOTES": (["+t"], b"SOME NOTES\n")},
              "STARTUP#fc0801 line 10 (BRUN NOTES) names NOTES#040000, typed 04, where BRUN takes only a BIN (06) "
              "or a SYS (FF): BASIC.SYSTEM stops with FILE TYPE MISMATCH; tag the copy as the command needs, or "
              "name another", both_orders=False),
]
