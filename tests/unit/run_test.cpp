/*
 * Drives one input through the steps of a run, from examining it to the final report, with times
 * that cannot be set. The steps share the settings, contents and copies and must run in this
 * order, as each uses what earlier ones filled in. The failure shows only in the messages, while
 * the copy stays in place.
 */
#include "front/settings.h"
#include "front/steps.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

TEST(run_steps, times_that_cannot_be_set_leave_a_complete_copy_and_say_so)
{
    scratch_directory scratch;
    captured_console console;
    run_settings settings;
    captured_console errors;
    reporter out;
    out.console = console.stream();
    out.errors = errors.stream();
    // A 4-byte header, low bytes first, then the data: address 0x0803, length 2. The address
    // becomes the aux type in the output's name.
    settings.input_name = scratch.write("HELLO", {0x03, 0x08, 0x02, 0x00, 0xEA, 0x60});
    settings.output_name = scratch.path("HELLO");
    // A time no system takes: before 1970 for the Windows runtime, and an
    // impossible fraction of a second for POSIX.
    settings.access_time = {-1, 2'000'000'000};
    settings.write_time = settings.access_time;

    platform::file input;
    input_contents contents;
    int open_error = 0;
    ASSERT_EQ(examine_input(settings, out, input, contents, open_error), step_result::go_on);
    ASSERT_EQ(open_error, 0);
    supply_defaults(settings, out, contents);
    ASSERT_EQ(check_content(settings, out, contents), step_result::go_on);
    choose_aux_type(settings, out, contents);
    tagged_copies copies;
    ASSERT_EQ(write_copies(settings, out, input, contents, copies), step_result::go_on);
    ASSERT_EQ(place_copies(settings, out, copies), step_result::go_on);
    report_done(settings, out, copies);

    const std::string output = scratch.path("HELLO#060803");
    EXPECT_EQ(console.text(), "+b FileType 06\n+h  Strip Header!\n+a Aux Type 0803\nOutfile : " + output +
                                  "\nDone!\nTimeStamping of " + output + " failed!\n.");
    // Only the start is compared, as the reason in brackets depends on the system.
    EXPECT_EQ(errors.text().rfind(output + ": the input's times could not be set on it (", 0), 0u) << errors.text();
    EXPECT_EQ(scratch.read("HELLO#060803"), (bytes{0xEA, 0x60}));
}

} // namespace
