#include "front/options.h"

#include <vector>

#include <gtest/gtest.h>

#include "front/brimwell.h"
#include "test_files.h"

namespace {

/// The settings options can change, and the echo they wrote.
struct outcome {
    std::string file_type;
    std::string aux_type;
    bool strip_header = true;
    bool text_mode = false;
    std::uint8_t high_bit = 0x00;
    std::string echo;
};

outcome apply(const std::vector<std::string>& arguments)
{
    captured_console console;
    run_settings settings;
    settings.console = console.stream();
    for (std::string work : arguments) {
        if (work.starts_with('-'))
            apply_dash_option(settings, work);
        else
            apply_plus_option(settings, work);
    }
    return {settings.file_type, settings.aux_type, settings.strip_header, settings.text_mode, settings.high_bit,
            console.text()};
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
    std::string what = testing::PrintToString(c.arguments);
    EXPECT_EQ(got.file_type, c.expected.file_type) << what;
    EXPECT_EQ(got.aux_type, c.expected.aux_type) << what;
    EXPECT_EQ(got.strip_header, c.expected.strip_header) << what;
    EXPECT_EQ(got.text_mode, c.expected.text_mode) << what;
    EXPECT_EQ(got.high_bit, c.expected.high_bit) << what;
    EXPECT_EQ(got.echo, c.expected.echo) << what;
}

const std::string prodos_notice = "   No Header. Convert to ProDOS Text!\n";
const std::string dos_notice = "   No Header. Convert to DOS 3.3 Text!\n";

INSTANTIATE_TEST_SUITE_P(
    single, options_test,
    testing::Values(
        option_case{{"-T0C"}, {"0c", "", true, false, 0, "-t FileType 0c\n"}},
        option_case{{"-tzz"}, {"zz", "", true, false, 0, "-t FileType zz\n"}},
        option_case{{"-aFFFF"}, {"", "ffff", true, false, 0, "-a Aux Type ffff\n"}},
        option_case{{"-aq1!x"}, {"", "q1!x", true, false, 0, "-a Aux Type q1!x\n"}},
        option_case{{"-H"}, {"", "", false, false, 0, "-h Do Not Strip Header!\n"}},
        option_case{{"+B"}, {"06", "", true, false, 0, "+b FileType 06\n"}},
        option_case{{"+s"}, {"ff", "", true, false, 0, "+s FileType ff\n"}},
        option_case{{"+p"}, {"f8", "", true, false, 0, "+p FileType f8\n"}},
        option_case{{"+n"}, {"f2", "", false, false, 0, "+n FileType f2 (NON)\n   Header if any remains intact!\n"}},
        option_case{{"+t"}, {"04", "", false, true, 0x00, "+t FileType 04\n" + prodos_notice}},
        option_case{{"+D"}, {"04", "", false, true, 0x80, "+d FileType 04\n" + dos_notice}}));

// Arguments at a wrong length or with an unknown letter are ignored silently.
INSTANTIATE_TEST_SUITE_P(ignored, options_test,
                         testing::Values(option_case{{"-t6"}, {}}, option_case{{"-t066"}, {}},
                                         option_case{{"-a12"}, {}}, option_case{{"-a12345"}, {}},
                                         option_case{{"-hh"}, {}}, option_case{{"-x"}, {}},
                                         option_case{{"-"}, {}}, option_case{{"+bx"}, {}},
                                         option_case{{"+"}, {}}, option_case{{"+h"}, {}},
                                         option_case{{std::string(5000, '-')}, {}},
                                         option_case{{"+" + std::string(5000, 'b')}, {}}));

INSTANTIATE_TEST_SUITE_P(
    combined, options_test,
    testing::Values(
        option_case{{"+s", "-t0c", "+p"}, {"f8", "", true, false, 0, "+s FileType ff\n-t FileType 0c\n+p FileType f8\n"}},
        option_case{{"-a1234", "-a5678"}, {"", "5678", true, false, 0, "-a Aux Type 1234\n-a Aux Type 5678\n"}},
        option_case{{"+n", "+b"}, {"06", "", false, false, 0,
                                   "+n FileType f2 (NON)\n   Header if any remains intact!\n+b FileType 06\n"}},
        option_case{{"+d", "+t"}, {"04", "", false, true, 0x80, "+d FileType 04\n" + dos_notice + "+t FileType 04\n" + prodos_notice}},
        option_case{{"+t", "+d"}, {"04", "", false, true, 0x80, "+t FileType 04\n" + prodos_notice + "+d FileType 04\n" + dos_notice}},
        option_case{{"+d", "+b"}, {"06", "", false, true, 0x80, "+d FileType 04\n" + dos_notice + "+b FileType 06\n"}},
        option_case{{"-h", "-h"}, {"", "", false, false, 0, "-h Do Not Strip Header!\n-h Do Not Strip Header!\n"}}));

TEST(lowercase_in_place, folds_ascii_letters_only)
{
    std::string text = "AbZ@[`{\xC4\x80-T0C";
    EXPECT_EQ(lowercase_in_place(text), 13u);
    EXPECT_EQ(text, "abz@[`{\xC4\x80-t0c");
}

TEST(read_arguments, works_on_copies_and_leaves_the_arguments_as_typed)
{
    captured_console console;
    run_settings settings;
    settings.console = console.stream();
    std::string dash = "-T0C", plus = "+S";
    std::vector<const char*> argv = {"brimwell", dash.c_str(), plus.c_str()};
    ASSERT_EQ(read_arguments(settings, static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(dash, "-T0C");
    EXPECT_EQ(plus, "+S");
    EXPECT_EQ(settings.file_type, "ff");
}

} // namespace
