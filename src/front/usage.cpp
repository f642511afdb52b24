// The banner and the usage screen.
#include "front/reporter.h"
#include "front/usage.h"

#ifndef BRIMWELL_VERSION
#error "the build defines BRIMWELL_VERSION from the project version"
#endif

// Sends fixed text to the reporter through write_line, one call a row, so rows appear in the order
// of the calls and of the array entries. Nothing is kept between calls. The usage screen and the
// long options are separate functions, so a caller can show the first without the second.
void write_banner(reporter& out)
{
    write_line(out, "Brimwell " BRIMWELL_VERSION " - Copyright (c) 2026 the Brimwell authors.");
    write_line(out, "Free software under the MIT License, with no warranty; see LICENSE.");
}

void print_usage(reporter& out)
{
    static constexpr const char* lines[] = {
        "Usage:  \"Brimwell [infile] (options -txx -axxxx -h +s +p +b +n +t +d)\"",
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
    };
    // The loop takes its length from the array, so adding or removing a row needs no count
    // changed.
    for (const char* line : lines)
        write_line(out, line);
}

void print_long_options(reporter& out)
{
    // The comma ends a row: without it, two neighbouring literals join into one row and the
    // compiler accepts it. Leading spaces inside a literal line up the continuation rows.
    static constexpr const char* lines[] = {
        "Long options:",
        "  --applesoft  tokenize an Applesoft BASIC listing into the stored program (FC),",
        "               and warn of each line the Apple II would stop on when it runs it",
        "  --strict     make every warning a failure: nothing is placed",
        "  --for=TOOL   write the copy as TOOL reads it: nulib2 or ciderpress (the",
        "               default: NAME#TTAAAA and NAME#TTAAAAr), cadius (the resource",
        "               fork as NAME#TTAAAA_ResourceFork.bin) or applecommander (one",
        "               AppleSingle file, NAME.as)",
        "  --help       this screen, alone",
        "  --version    the banner, alone",
        "Every option, message and warning: man brimwell",
    };
    for (const char* line : lines)
        write_line(out, line);
}
