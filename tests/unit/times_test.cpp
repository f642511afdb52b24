/*
 * Sets times on an open partial output, places it under its final name and reads the times back by
 * path. Content is written first, because a write would move the modification time again.
 */
#include "convert/times.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

TEST(set_file_times, sets_both_times_of_the_open_copy_to_the_second)
{
    scratch_directory scratch;
    platform::partial_output copy;
    ASSERT_EQ(platform::create_partial(copy), 0);
    ASSERT_EQ(platform::write_all(copy.content(), bytes{1, 2, 3}), 0);
    ASSERT_EQ(set_file_times(copy.content(), 946684798, 981173106), 0);
    // Closing and naming the copy must not move them again.
    ASSERT_EQ(platform::place_partial(copy, scratch.path("copy")), 0);
    struct stat status{};
    ASSERT_EQ(stat(scratch.path("copy").c_str(), &status), 0);
    // The two values differ, so swapped arguments would be noticed.
    EXPECT_EQ(status.st_atime, 946684798);
    EXPECT_EQ(status.st_mtime, 981173106);
}

TEST(set_file_times, a_file_that_is_not_open_fails_with_minus_two)
{
    platform::file closed;
    EXPECT_EQ(set_file_times(closed, 981173106, 981173106), -2);
}

} // namespace
