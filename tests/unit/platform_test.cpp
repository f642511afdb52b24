#include "platform/platform.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

/// Sums what a view holds, touching every byte of it.
void add_up(std::span<const std::uint8_t> bytes, void* context)
{
    unsigned& sum = *static_cast<unsigned*>(context);
    for (std::uint8_t b : bytes)
        sum += b;
}

TEST(input_view, maps_from_the_position_to_the_end_and_moves_past)
{
    scratch_directory scratch;
    platform::file input;
    ASSERT_EQ(platform::open_for_reading(scratch.write("f", {1, 2, 3, 4, 5, 6}), input), 0);
    std::uint8_t first[2];
    ASSERT_EQ(platform::read_some(input, first), 2);
    platform::input_view view;
    int mapped = platform::map_input(input, 100, view);
    if (mapped == -2)
        GTEST_SKIP() << "this system does not map files";
    ASSERT_EQ(mapped, 0);
    EXPECT_EQ(bytes(view.bytes().begin(), view.bytes().end()), (bytes{3, 4, 5, 6}));
    unsigned sum = 0;
    EXPECT_EQ(platform::read_view(view, add_up, &sum), 0);
    EXPECT_EQ(sum, 18u);
    platform::input_view at_end;
    EXPECT_EQ(platform::map_input(input, 100, at_end), 0);
    EXPECT_TRUE(at_end.bytes().empty());
}

// Another process cutting the input short while it is read: the pages it
// lost fault when read, which must end the read with -3, not the process.
TEST(input_view, file_shortened_under_the_view_is_reported)
{
    scratch_directory scratch;
    std::string path = scratch.write("f", bytes(3 * 65536, 0x41));
    struct {
        std::uintmax_t new_size;
        const char* what;
    } cuts[] = {{0, "to nothing: every page faults"},
                {65536 + 10, "to part of the view"},
                {3 * 65536 - 100, "inside the last page, which reads as zeros without a fault"}};
    for (const auto& cut : cuts) {
        std::filesystem::resize_file(path, 3 * 65536);
        platform::file input;
        ASSERT_EQ(platform::open_for_reading(path, input), 0);
        platform::input_view view;
        int mapped = platform::map_input(input, 3 * 65536, view);
        if (mapped == -2)
            GTEST_SKIP() << "this system does not map files";
        ASSERT_EQ(mapped, 0);
        std::filesystem::resize_file(path, cut.new_size);
        unsigned sum = 0;
        EXPECT_EQ(platform::read_view(view, add_up, &sum), -3) << cut.what;
    }
}

} // namespace
