#include "platform/platform.h"

#include <cerrno>

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/internal.h"
#include "test_files.h"

namespace {

TEST(set_times, sets_both_times_of_the_open_copy)
{
    scratch_directory scratch;
    platform::file no_input;
    platform::partial_output copy;
    ASSERT_EQ(platform::create_partial(copy, no_input), 0);
    ASSERT_EQ(platform::write_all(copy.content(), bytes{1, 2, 3}), 0);
    ASSERT_EQ(platform::set_times(copy.content(), {946684798, 0}, {981173106, 0}), 0);
    // Closing and naming the copy must not move them again.
    ASSERT_EQ(platform::place_partial(copy, scratch.path("copy")), 0);
    platform::found_file found;
    ASSERT_EQ(platform::look_up(scratch.path("copy"), found), platform::lookup_result::found);
    EXPECT_EQ(found.access_time.seconds, 946684798);
    EXPECT_EQ(found.write_time.seconds, 981173106);
}

TEST(set_times, a_file_that_is_not_open_fails)
{
    platform::file closed;
    EXPECT_EQ(platform::set_times(closed, {981173106, 0}, {981173106, 0}), -1);
}

/// A partial output holding `content`, complete and ready to be placed.
void make_partial(platform::partial_output& partial, const bytes& content)
{
    platform::file no_input;
    ASSERT_EQ(platform::create_partial(partial, no_input), 0);
    ASSERT_EQ(platform::write_all(partial.content(), content), 0);
}

/// The partial files of this process in the current directory (other
/// tests may be running beside this one).
std::size_t partial_files_left()
{
    const std::string ours = "brimwell-partial-" + std::to_string(platform::current_process()) + "-";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with(ours))
            ++count;
    return count;
}

struct pair_case {
    const char* what;
    bool old_first;   ///< the first name holds an old file
    bool old_second;  ///< the second name holds an old file
    int blocked;      ///< which name is in a directory that is missing (1, 2), 3: a directory holds the second
    int result;
};

class place_pair_test : public testing::TestWithParam<pair_case> {};

TEST_P(place_pair_test, places_both_or_leaves_both_as_they_were)
{
    const pair_case& c = GetParam();
    scratch_directory scratch;
    const std::string first = scratch.path(c.blocked == 1 ? "missing/G#060803r" : "G#060803r");
    const std::string second = scratch.path(c.blocked == 2 ? "missing/G#060803" : "G#060803");
    if (c.old_first)
        scratch.write("G#060803r", {'o', 'l', 'd', 'r'});
    if (c.old_second)
        scratch.write("G#060803", {'o', 'l', 'd'});
    if (c.blocked == 3)
        std::filesystem::create_directory(second);
    std::size_t partials_before = partial_files_left();
    {
        platform::partial_output resource, data;
        make_partial(resource, {'n', 'e', 'w', 'r'});
        make_partial(data, {'n', 'e', 'w'});
        EXPECT_EQ(platform::place_pair(resource, first, data, second), c.result) << c.what;
    }
    EXPECT_EQ(partial_files_left(), partials_before) << c.what << ": partial files left behind";
    auto expect_file = [&](const char* name, bool old, bytes old_content, bytes new_content) {
        if (c.result == 0)
            EXPECT_EQ(scratch.read(name), new_content) << c.what << ": " << name;
        else if (old)
            EXPECT_EQ(scratch.read(name), old_content) << c.what << ": " << name;
        else
            EXPECT_FALSE(std::filesystem::exists(scratch.path(name))) << c.what << ": " << name;
    };
    expect_file("G#060803r", c.old_first, {'o', 'l', 'd', 'r'}, {'n', 'e', 'w', 'r'});
    if (c.blocked == 3)
        EXPECT_TRUE(std::filesystem::is_directory(second)) << c.what;
    else
        expect_file("G#060803", c.old_second, {'o', 'l', 'd'}, {'n', 'e', 'w'});
}

INSTANTIATE_TEST_SUITE_P(
    cases, place_pair_test,
    testing::Values(pair_case{"two new names", false, false, 0, 0},
                    pair_case{"an old pair replaced", true, true, 0, 0},
                    pair_case{"an old first put back when the second cannot be placed", true, false, 2, -2},
                    pair_case{"a new first taken back when the second fails", false, false, 2, -2},
                    pair_case{"nothing placed when the first fails", false, true, 1, -1},
                    pair_case{"a directory in the second place is never moved", true, false, 3, -2}));

TEST(partial_names, a_name_past_what_the_handlers_hold_is_refused)
{
    // Every partial file must be one a handler can remove, so a name past
    // the slots is refused rather than left unknown.
    int slots[platform::partial_name_slot_count];
    for (int& slot : slots) {
        slot = platform::show_partial_name("brimwell-partial-test.tmp");
        ASSERT_GE(slot, 0);
    }
    errno = 0;
    EXPECT_EQ(platform::show_partial_name("one too many"), -1);
    EXPECT_EQ(errno, EMFILE);
    int removed = 0;
    platform::remove_shown_names([&removed](const char*) { ++removed; });
    EXPECT_EQ(removed, platform::partial_name_slot_count);
    // What a handler took stays taken; only what it left is free again.
    for (int& slot : slots)
        platform::hide_partial_name(slot);
    EXPECT_EQ(platform::show_partial_name("after the handler"), -1);
    // Free again for the tests that follow in this process.
    for (platform::partial_name_slot& slot : platform::partial_name_slots)
        slot.state = platform::partial_name_slot::free;
}

} // namespace
