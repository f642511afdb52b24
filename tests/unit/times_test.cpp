#include "convert/times.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

std::int64_t write_time_of(const std::string& path)
{
    struct stat status{};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return static_cast<std::int64_t>(status.st_mtime);
}

TEST(set_file_times, missing_file_fails_with_minus_two)
{
    scratch_directory scratch;
    EXPECT_EQ(set_file_times(scratch.path("missing"), 981173106, 981173106), -2);
}

TEST(set_file_times, sets_both_times_to_the_second)
{
    scratch_directory scratch;
    std::string path = scratch.write("copy", {1, 2, 3});
    ASSERT_EQ(set_file_times(path, 946684798, 981173106), 0);
    struct stat status{};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_atime, 946684798);
    EXPECT_EQ(status.st_mtime, 981173106);
}

TEST(set_file_times, a_time_held_as_zero_is_refused_and_changes_nothing)
{
    scratch_directory scratch;
    std::string path = scratch.write("copy", {1});
    ASSERT_EQ(set_file_times(path, 946684798, 981173106), 0);
    EXPECT_EQ(set_file_times(path, -1, 1000000000), -2);
    EXPECT_EQ(set_file_times(path, 1000000000, -1), -2);
    EXPECT_EQ(write_time_of(path), 981173106);
}

} // namespace
