/*
 * Runs read_arguments over lists of options and checks the settings it leaves, the echo on
 * standard output and the warnings on standard error. The function apply does one pass with fresh
 * settings and two captured streams and returns all of it as one outcome. Tables of option_case
 * rows, grouped by what they probe, are compared field by field by a single parameterised test. A
 * last test makes its own call to show that the arguments themselves are left unchanged.
 */
#include "front/options.h"

#include <vector>

#include <gtest/gtest.h>

#include "front/settings.h"
#include "front/steps.h"
#include "test_files.h"

namespace {

/// The settings options can change, the echo they wrote and the warnings.
struct outcome {
    std::string file_type{};
    std::string aux_type{};
    // This default and the next are what untouched settings hold. The rows for ignored arguments
    // name only their warnings, so through the defaults they also check that no setting changed
    // and nothing was echoed.
    framing read_as = framing::dos_header;
    text_conversion text = text_conversion::none;
    std::string echo{};
    std::string warnings{};
};

/// The argument pass over `arguments`, all of them options.
outcome apply(const std::vector<std::string>& arguments)
{
    // Two separate captures, so that a warning landing in the echo, or an echo among the warnings,
    // fails the case.
    captured_console console;
    captured_console errors;
    run_settings settings;
    reporter out;
    out.console = console.stream();
    out.errors = errors.stream();
    // The program's name takes the first place, as in main, so the options start at index 1.
    std::vector<const char*> argv = {"brimwell"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // Expected for bad options too: they are warned about and the run goes on.
    EXPECT_EQ(read_arguments(settings, out, static_cast<int>(argv.size()), argv.data()), step_result::go_on);
    // Filled by position, so the order must stay that of the members of outcome.
    return {settings.file_type, settings.aux_type, settings.read_as, settings.text, console.text(), errors.text()};
}

struct option_case {
    std::vector<std::string> arguments;
    outcome expected;
};

class options_test : public testing::TestWithParam<option_case> {};

TEST_P(options_test, change_the_settings_and_echo_in_order)
{
    const option_case& c = GetParam();
    outcome got = apply(c.arguments);
    // Prints the whole argument list with a failure, since rows have no names of their own.
    std::string what = testing::PrintToString(c.arguments);
    EXPECT_EQ(got.file_type, c.expected.file_type) << what;
    EXPECT_EQ(got.aux_type, c.expected.aux_type) << what;
    EXPECT_EQ(got.read_as, c.expected.read_as) << what;
    EXPECT_EQ(got.text, c.expected.text) << what;
    EXPECT_EQ(got.echo, c.expected.echo) << what;
    EXPECT_EQ(got.warnings, c.expected.warnings) << what;
}

// Follows the FileType line in the echo of +t; the DOS 3.3 notice does the same for +d.
const std::string prodos_notice = "   No Header. Convert to ProDOS Text!\n";
const std::string dos_notice = "   No Header. Convert to DOS 3.3 Text!\n";
constexpr framing header = framing::dos_header;
constexpr framing headerless = framing::headerless;
constexpr framing whole = framing::whole_file;
constexpr text_conversion binary = text_conversion::none;

// Letters are taken in either case and echoed in lower case: -T0C stores and prints 0c. Some
// options set more than the type: +n also keeps the whole file, and +t and +d also choose
// headerless reading and a text conversion.
INSTANTIATE_TEST_SUITE_P(
    single, options_test,
    testing::Values(
        option_case{{"-T0C"}, {"0c", "", header, binary, "-t FileType 0c\n"}},
        option_case{{"-aFFFF"}, {"", "ffff", header, binary, "-a Aux Type ffff\n"}},
        option_case{{"-H"}, {"", "", whole, binary, "-h Do Not Strip Header!\n"}},
        option_case{{"+B"}, {"06", "", header, binary, "+b FileType 06\n"}},
        option_case{{"+s"}, {"ff", "", header, binary, "+s FileType ff\n"}},
        option_case{{"+p"}, {"f8", "", header, binary, "+p FileType f8\n"}},
        option_case{{"+n"}, {"f2", "", whole, binary, "+n FileType f2 (NON)\n   Header if any remains intact!\n"}},
        option_case{{"+t"}, {"04", "", headerless, text_conversion::prodos, "+t FileType 04\n" + prodos_notice}},
        option_case{{"+D"}, {"04", "", headerless, text_conversion::dos_3_3, "+d FileType 04\n" + dos_notice}}));

// Values are taken as given, lowercased as ASCII alone: the bytes next to
// A-Z and those of 0x80 and above stay, and what is not hex is named.
INSTANTIATE_TEST_SUITE_P(
    values, options_test,
    testing::Values(
        option_case{{"-tzz"}, {"zz", "", header, binary, "-t FileType zz\n",
                               "brimwell: warning: -tzz: zz is not hex, so archivers will not read it as a file type\n"}},
        option_case{{"-aq1!X"}, {"", "q1!x", header, binary, "-a Aux Type q1!x\n",
                                 "brimwell: warning: -aq1!X: q1!x is not hex, so archivers will not read it as an aux "
                                 "type\n"}},
        option_case{{"-a@[`{"}, {"", "@[`{", header, binary, "-a Aux Type @[`{\n",
                                 "brimwell: warning: -a@[`{: @[`{ is not hex, so archivers will not read it as an aux "
                                 "type\n"}},
        option_case{{"-t\xC4\x80"}, {"\xC4\x80", "", header, binary, "-t FileType \xC4\x80\n",
                                     "brimwell: warning: -t\xC4\x80: \xC4\x80 is not hex, so archivers will not read "
                                     "it as a file type\n"}},
        option_case{{"-AaBcD"}, {"", "abcd", header, binary, "-a Aux Type abcd\n"}}));

/// An aux type of `digit` and three zeros, and the warning it is owed.
option_case aux_type_of(char digit, bool hex)
{
    std::string value = std::string(1, digit) + "000";
    // Adds 32 to A-Z alone: 'F' (70) becomes 'f' (102), while '@' (64) and '`' (96), each just
    // below a range of letters, stay as they are.
    std::string lowered = std::string(1, static_cast<char>(digit >= 'A' && digit <= 'Z' ? digit + 32 : digit)) + "000";
    // The warning gives the argument as typed and then the lowered value: 'G' yields -aG000
    // followed by g000.
    std::string warning = hex ? "" : "brimwell: warning: -a" + value + ": " + lowered +
                                         " is not hex, so archivers will not read it as an aux type\n";
    // The value is stored and echoed even when it is not hex; the warning comes on top and does
    // not undo it.
    return {{"-a" + value}, {"", lowered, header, binary, "-a Aux Type " + lowered + "\n", warning}};
}

// Hex digits at each end of their ranges, and the characters just beside.
INSTANTIATE_TEST_SUITE_P(hex_digits, options_test,
                         testing::Values(aux_type_of('0', true), aux_type_of('9', true), aux_type_of('a', true),
                                         aux_type_of('f', true), aux_type_of('A', true), aux_type_of('F', true),
                                         aux_type_of('/', false), aux_type_of(':', false), aux_type_of('@', false),
                                         aux_type_of('g', false), aux_type_of('G', false), aux_type_of('`', false)));

// Each of these texts starts with a space because the rows put the argument, as typed, right
// before it.
const std::string not_an_option = " ignored: not an option (options: -txx -axxxx -h +s +p +b +n +t +d --applesoft --strict)\n";
// Goes with a -t of any wrong length, including one with no digits at all, in place of the general
// list of options.
const std::string file_type_advice = " ignored: a file type takes two hex digits right after it, as in -t06\n";
const std::string aux_type_advice = " ignored: an aux type takes four hex digits right after it, as in -a0803\n";

// Arguments at a wrong length or with an unknown letter change nothing and
// write nothing on standard output; a warning names each as typed.
INSTANTIATE_TEST_SUITE_P(
    ignored, options_test,
    testing::Values(option_case{{"-t6"}, {.warnings = "brimwell: warning: -t6" + file_type_advice}},
                    option_case{{"-T"}, {.warnings = "brimwell: warning: -T" + file_type_advice}},
                    option_case{{"-t066"}, {.warnings = "brimwell: warning: -t066" + file_type_advice}},
                    option_case{{"-a803"}, {.warnings = "brimwell: warning: -a803" + aux_type_advice}},
                    option_case{{"-a12345"}, {.warnings = "brimwell: warning: -a12345" + aux_type_advice}},
                    option_case{{"-hh"}, {.warnings = "brimwell: warning: -hh ignored: -h takes nothing after it\n"}},
                    option_case{{"-x"}, {.warnings = "brimwell: warning: -x" + not_an_option}},
                    option_case{{"-"}, {.warnings = "brimwell: warning: -" + not_an_option}},
                    // A name no directory the test runs in holds.
                    option_case{{"--help", "no such input"},
                                {.warnings = "brimwell: warning: --help passed over: it is taken only alone, as in "
                                             "brimwell --help\n"
                                             "no such input: warning: passed over: No such file or directory\n"}},
                    option_case{{"--helpx"}, {.warnings = "brimwell: warning: --helpx" + not_an_option}},
                    option_case{{"+bx"}, {.warnings = "brimwell: warning: +bx" + not_an_option}},
                    option_case{{"+"}, {.warnings = "brimwell: warning: +" + not_an_option}},
                    option_case{{"+H"}, {.warnings = "brimwell: warning: +H" + not_an_option}},
                    option_case{{"+" + std::string(5000, 'b')},
                                {.warnings = "brimwell: warning: +" + std::string(5000, 'b') + not_an_option}}));

// Options act in the order given, and a later one replaces only what it sets itself. So +n then +b
// ends with type 06 and still keeps the whole file, and +d then +b keeps the DOS 3.3 conversion.
// The text conversion is the exception to the last one winning: +d holds over +t in either order.
// The echo keeps a line for each option, even one overridden later.
INSTANTIATE_TEST_SUITE_P(
    combined, options_test,
    testing::Values(
        option_case{{"+s", "-t0c", "+p"}, {"f8", "", header, binary, "+s FileType ff\n-t FileType 0c\n+p FileType f8\n"}},
        option_case{{"-a1234", "-a5678"}, {"", "5678", header, binary, "-a Aux Type 1234\n-a Aux Type 5678\n"}},
        option_case{{"+n", "+b"}, {"06", "", whole, binary,
                                   "+n FileType f2 (NON)\n   Header if any remains intact!\n+b FileType 06\n"}},
        option_case{{"+t", "-h"}, {"04", "", whole, text_conversion::prodos,
                                   "+t FileType 04\n" + prodos_notice + "-h Do Not Strip Header!\n"}},
        option_case{{"+d", "+t"}, {"04", "", headerless, text_conversion::dos_3_3,
                                   "+d FileType 04\n" + dos_notice + "+t FileType 04\n" + prodos_notice}},
        option_case{{"+t", "+d"}, {"04", "", headerless, text_conversion::dos_3_3,
                                   "+t FileType 04\n" + prodos_notice + "+d FileType 04\n" + dos_notice}},
        option_case{{"+d", "+b"}, {"06", "", headerless, text_conversion::dos_3_3,
                                   "+d FileType 04\n" + dos_notice + "+b FileType 06\n"}},
        option_case{{"-h", "-h"}, {"", "", whole, binary, "-h Do Not Strip Header!\n-h Do Not Strip Header!\n"}}));

TEST(read_arguments, works_on_copies_and_leaves_the_arguments_as_typed)
{
    captured_console console;
    run_settings settings;
    reporter out;
    out.console = console.stream();
    // Upper case in both, so lowering done in place would show up in these strings, whose own
    // characters argv points at.
    std::string dash = "-T0C", plus = "+S";
    std::vector<const char*> argv = {"brimwell", dash.c_str(), plus.c_str()};
    ASSERT_EQ(read_arguments(settings, out, static_cast<int>(argv.size()), argv.data()), step_result::go_on);
    EXPECT_EQ(dash, "-T0C");
    EXPECT_EQ(plus, "+S");
    // -T0C set 0c first and +S replaced it, which shows that both arguments were acted on while
    // their text stayed as typed.
    EXPECT_EQ(settings.file_type, "ff");
}

} // namespace
